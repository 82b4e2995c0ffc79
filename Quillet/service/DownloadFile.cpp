/*
 * Keeps a download in a scratch file until it is moved to its destination or removed. create()
 * hands out the open file, append() fills it, and moveTo() closes it before the mover runs, so
 * appending must be over by then. The destructor unlinks whatever m_moved does not mark as
 * delivered. No lock guards the descriptor or that flag, so these calls must follow one another.
 */
#include "service/DownloadFile.h"

#include "platform/Background.h"
#include "service/ScratchFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

QCoro::Task<std::shared_ptr<DownloadFile>> DownloadFile::create()
{
    auto make = []() -> std::shared_ptr<DownloadFile> {
        const QString folder = ScratchFolder::path();
        if (folder.isEmpty())
            return nullptr;
        // Named with this process's id: another copy's sweep leaves it alone while this one runs.
        const QString path = folder + QStringLiteral("/download-") + QString::number(QCoreApplication::applicationPid())
            + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
        // Created new, never opened through a name someone else put there,
        // and private whatever the umask.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        std::shared_ptr<DownloadFile> file(new DownloadFile);
        // With path and descriptor set, the early return below cleans up through the destructor.
        file->m_path = path;
        file->m_fd = fd;
        // A umask can only take bits away: 0277 would have left 0400 here.
        if (::fchmod(fd, 0600) != 0)
            return nullptr;
        return file;
    };
    co_return co_await inBackground(std::move(make));
}

DownloadFile::~DownloadFile()
{
    close();
    if (!m_moved && !m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

void DownloadFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // moveTo() closes before the destructor does; without the reset, the second call could close a
    // reused descriptor number.
    m_fd = -1;
}

std::optional<QString> DownloadFile::append(const char *data, qsizetype size)
{
    const char *at = data;
    qsizetype left = size;
    // A write may be partial: 4 of 10 bytes taken leaves 6 for the next round. A size of zero
    // succeeds without writing.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? qt_error_string(errno) : QStringLiteral("Nothing could be written.");
        at += written;
        left -= written;
    }
    m_size += size;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DownloadFile::moveTo(
    std::shared_ptr<DownloadFile> file, QString destination, platform::FileMover mover)
{
    if (!file)
        co_return QStringLiteral("Nothing was downloaded.");
    // The captured pointer keeps the destructor from unlinking the file during the move.
    auto move = [file, destination = std::move(destination), mover = std::move(mover)]() -> std::optional<QString> {
        file->close();
        std::optional<QString> failed
            = mover ? mover(file->m_path, destination) : platform::moveFileIntoPlace(file->m_path, destination);
        // After a failure the flag stays false, so moveTo() can be tried again.
        if (!failed)
            file->m_moved = true;
        return failed;
    };
    co_return co_await inBackground(std::move(move));
}

// While other owners remain, this drops just one reference.
void DownloadFile::discard(std::shared_ptr<DownloadFile> file)
{
    if (!file)
        return;
    // Removing a long file can take a moment: not on the caller's thread.
    QThreadPool::globalInstance()->start([file = std::move(file)]() mutable { file.reset(); });
}

} // namespace quillet
