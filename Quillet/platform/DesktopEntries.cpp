/*
 * Turns a desktop-entry id into a display name and icon: the id is checked, looked up as a
 * .desktop file in the applications folders, and its main group read through readMainGroup.
 */
#include "platform/DesktopEntries.h"

#include "platform/DesktopEntry.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace quillet::platform {

std::optional<DesktopEntry> findDesktopEntry(const QString &desktopEntryId)
{
    // The id names a file: nothing that could leave the applications folders.
    if (desktopEntryId.isEmpty() || desktopEntryId.contains(QLatin1Char('/'))
        || desktopEntryId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString path
        = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopEntryId + QStringLiteral(".desktop"));
    if (path.isEmpty() || !QFileInfo(path).isReadable())
        return std::nullopt;
    const QHash<QString, QString> group = desktopentry::readMainGroup(path);
    // A file without a main group still gives an entry, named by its id and with no icon.
    DesktopEntry entry {group.value(QStringLiteral("Name")), group.value(QStringLiteral("Icon"))};
    if (entry.name.isEmpty())
        entry.name = desktopEntryId;
    return entry;
}

} // namespace quillet::platform
