#include "service/ScratchFolder.h"

#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <limits>

Q_LOGGING_CATEGORY(lcScratch, "com.quillet.macos.scratch")

namespace quillet {

namespace {
// Taken while static objects are made, before any upload of this process.
const QDateTime processStarted = QDateTime::currentDateTimeUtc();

// A file named "<kind>-<process id>-…" belongs to that process while it runs
// (another copy of the app, whose download waits for its dialog).
bool ownedByAnotherRunningProcess(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() < 3)
        return false;
    bool isNumber = false;
    const qint64 pid = parts.at(1).toLongLong(&isNumber);
    if (!isNumber || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == QCoreApplication::applicationPid())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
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
        if (file.lastModified().toUTC() >= processStarted || ownedByAnotherRunningProcess(file.fileName()))
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcScratch) << "removed" << removed << "copies left by an earlier run";
    return removed;
}

} // namespace quillet
