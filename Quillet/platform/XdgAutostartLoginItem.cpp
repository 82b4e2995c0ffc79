/*
 * Turns starting at login on and off by writing and deleting one desktop entry in the user's
 * autostart folder. The file is the only state: `isEnabled` parses it afresh on each call, and
 * `enable` and `disable` ask it first, so repeating either changes nothing. A failure returns
 * false with a message in `error`; on success `error` is left as it was.
 */
#include "platform/XdgAutostartLoginItem.h"

#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillet {

// The default program is read from QCoreApplication, which must exist by then.
XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, QString configHome)
    : m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
    , m_configHome(configHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                        : std::move(configHome))
{ }

QString XdgAutostartLoginItem::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/quillet.desktop");
}

// The desktop skips an entry that is hidden or switched off, and the user's
// session settings write entries of that kind, so those read as off.
bool XdgAutostartLoginItem::isEnabled() const
{
    const QHash<QString, QString> entry = desktopentry::readMainGroup(entryPath());
    if (entry.value(QStringLiteral("Type")) != u"Application" || entry.value(QStringLiteral("Exec")).isEmpty())
        return false;
    // A missing key reads as an empty string, so an entry with only Type and Exec counts as on.
    return entry.value(QStringLiteral("Hidden")) != u"true"
        && entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

bool XdgAutostartLoginItem::enable(QString &error)
{
    if (isEnabled())
        return true;
    const QString folder = QFileInfo(entryPath()).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Couldn't create the folder %1.").arg(folder);
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Quillet\n"
                                        "Comment=Record and transcribe conversations\n"
                                        "Exec=%1\n"
                                        "Icon=quillet\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopentry::execLine(m_program));
    // QSaveFile replaces the entry only at commit(), so a failed write leaves an earlier one
    // intact.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        // The two-string arg() fills both places in one pass, so a "%2" inside the path is not
        // taken for a placeholder.
        error = QStringLiteral("Couldn't write %1: %2").arg(entryPath(), file.errorString());
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::disable(QString &error)
{
    // A hidden or switched-off entry stays on disk: it already reads as off.
    if (!isEnabled())
        return true;
    QFile file(entryPath());
    if (!file.remove()) {
        error = QStringLiteral("Couldn't remove %1: %2").arg(entryPath(), file.errorString());
        return false;
    }
    return true;
}

} // namespace quillet
