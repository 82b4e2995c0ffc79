/*
 * Writes and reads the text of desktop entry files. Writing has two layers: quoteExecArgument
 * quotes a single argument, and execLine passes the joined line through escapeValue, the escaping
 * of a string value. Reading is done by readMainGroup alone, which undoes neither layer.
 */
#include "platform/DesktopEntry.h"

#include <QFile>

namespace quillet::desktopentry {

QString quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be written as a pair of quotes, or it would vanish from the line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);

    QString out;
    if (needsQuotes)
        out += u'"';
    for (const QChar c : argument) {
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\' + QString(c);
        else
            out += c;
    }
    if (needsQuotes)
        out += u'"';
    return out;
}

QString execLine(const QString &program, const QStringList &arguments)
{
    QString line = quoteExecArgument(program);
    for (const QString &argument : arguments)
        line += u' ' + argument;
    // Value escaping goes over the quoting, so this order matters: the program a$b is first quoted
    // as "a\$b", then its backslash is doubled, giving "a\\$b" in the file.
    return escapeValue(line);
}

QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QHash<QString, QString> readMainGroup(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> values;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header turns collecting off again, so keys of later groups stay out.
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        // Only the first equals sign splits the line: Exec=a b=c gives the value a b=c. A line
        // without one (-1) or with nothing before it (0) is skipped.
        const qsizetype eq = line.indexOf(u'=');
        // A key given twice keeps its first value.
        if (inMain && eq > 0 && !values.contains(line.left(eq).trimmed()))
            values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

} // namespace quillet::desktopentry
