/*
 * Handles small files synchronously on the calling thread, each operation first passing through
 * one process-wide delay that tests can set. Writes go to a temporary file that replaces the
 * target only at commit.
 */
#include "platform/RecordFiles.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <thread>

namespace quillet::platform {

namespace {

std::atomic<std::chrono::milliseconds::rep> diskDelayMs {0};

void waitForDisk()
{
    if (const auto ms = diskDelayMs.load(std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

bool writePrivateRecord(const QString &path, const QByteArray &bytes, QString *error)
{
    waitForDisk();
    QSaveFile file(path);
    // The mode is narrowed while the temporary file is still empty, so no byte lies under a wider
    // one. A failing step ends the chain before the commit, and an earlier record stays.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateFileMode) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool removeRecord(const QString &path)
{
    waitForDisk();
    // Removal also fails for a file that never existed, hence the second check.
    return QFile::remove(path) || !QFile::exists(path);
}

std::optional<QByteArray> readRecord(const QString &path, qint64 limit, bool *oversized)
{
    waitForDisk();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Exactly `limit` bytes still pass. `*oversized` is never cleared here, so the caller must
    // start it at false.
    if (file.size() > limit) {
        if (oversized)
            *oversized = true;
        return std::nullopt;
    }
    return file.readAll();
}

bool fileExists(const QString &path)
{
    waitForDisk();
    return QFile::exists(path);
}

void setRecordDiskDelay(std::chrono::milliseconds delay)
{
    diskDelayMs.store(delay.count(), std::memory_order_relaxed);
}

} // namespace quillet::platform
