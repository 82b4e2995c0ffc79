#include "service/ScratchFolder.h"

#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcScratch, "com.quillet.macos.scratch")

namespace quillet {

namespace {
// Taken while static objects are made, before any upload of this process.
const QDateTime processStarted = QDateTime::currentDateTimeUtc();
} // namespace

QString ScratchFolder::path()
{
    // The cache folder of ours and the one inside it, private whatever the umask.
    const QString ours
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Quillet");
    const QString folder = ours + QStringLiteral("/Transfers");
    if (!makePrivateFolder(ours) || !makePrivateFolder(folder))
        return {};
    return folder;
}

int ScratchFolder::removeLeftovers()
{
    const QString folder = path();
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        if (file.lastModified().toUTC() >= processStarted)
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcScratch) << "removed" << removed << "copies left by an earlier run";
    return removed;
}

} // namespace quillet
