#include "DesktopEntries.h"

#include <QFile>
#include <QStandardPaths>

namespace quillet::platform {

std::optional<QString> installedApplicationName(const QString &desktopEntryId)
{
    if (desktopEntryId.isEmpty() || desktopEntryId.contains(QLatin1Char('/')) || desktopEntryId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                desktopEntryId + QStringLiteral(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Name=")))
            return line.mid(5).trimmed();
    }
    return desktopEntryId;
}

} // namespace quillet::platform
