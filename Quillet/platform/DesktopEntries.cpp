#include "DesktopEntries.h"

#include <QFile>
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
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && entry.name.isEmpty() && line.startsWith(QLatin1String("Name=")))
            entry.name = line.mid(5).trimmed();
        else if (inMainGroup && entry.icon.isEmpty() && line.startsWith(QLatin1String("Icon=")))
            entry.icon = line.mid(5).trimmed();
    }
    if (entry.name.isEmpty())
        entry.name = desktopEntryId;
    return entry;
}

} // namespace quillet::platform
