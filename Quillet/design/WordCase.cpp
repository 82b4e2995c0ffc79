/*
 * Orders and recases strings by whole code points, so a character stored as a surrogate pair
 * counts as one.
 */
#include "design/WordCase.h"

#include <QList>

#include <algorithm>

namespace quillet {

bool codePointLess(const QString &a, const QString &b)
{
    // NFC makes "e" plus a combining acute equal to "é"; as UCS-4, U+1F600 sorts after U+FF5E,
    // though its first unit, 0xD83D, is smaller.
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.cbegin(), ua.cend(), ub.cbegin(), ub.cend());
}

QString capitalizedWords(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    // Whole code points, so letters outside the basic plane change case too.
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : text.at(i).unicode();
        i += QChar::requiresSurrogates(c) ? 2 : 1;
        if (QChar::isSpace(c)) {
            wordStart = true;
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        // The first character after white space uses up the word start, letter or not: "3RD bUS"
        // gives "3rd Bus".
        const char32_t mapped = wordStart ? QChar::toTitleCase(c) : QChar::toLower(c);
        out.append(QString::fromUcs4(&mapped, 1));
        wordStart = false;
    }
    return out;
}

} // namespace quillet
