#include "service/DownloadFile.h"

#include "platform/Background.h"
#include "service/ScratchFolder.h"

#include <QFile>
#include <QNetworkReply>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <coroutine>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

// Resumes its coroutine once `reply` has something new: bytes to read (when
// `takeWaiting`, bytes already waiting count too) or its end.
class ReplyProgress
{
public:
    ReplyProgress(QNetworkReply *reply, bool takeWaiting)
        : m_reply(reply)
        , m_takeWaiting(takeWaiting)
    { }

    [[nodiscard]] bool await_ready() const
    {
        return m_reply->isFinished() || (m_takeWaiting && m_reply->bytesAvailable() > 0);
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto resume = [this, awaiting] {
            QObject::disconnect(m_readyRead);
            QObject::disconnect(m_finished);
            awaiting.resume();
        };
        m_readyRead = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, resume);
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
    }

    void await_resume() const { }

private:
    QNetworkReply *m_reply;
    bool m_takeWaiting;
    QMetaObject::Connection m_readyRead;
    QMetaObject::Connection m_finished;
};

bool isSuccess(QNetworkReply *reply)
{
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return code >= 200 && code <= 299;
}

} // namespace

QCoro::Task<std::shared_ptr<DownloadFile>> DownloadFile::create()
{
    auto make = []() -> std::shared_ptr<DownloadFile> {
        const QString folder = ScratchFolder::path();
        if (folder.isEmpty())
            return nullptr;
        const QString path = folder + QStringLiteral("/download-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral(".part");
        // Created new, never opened through a name someone else put there,
        // and private whatever the umask.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        std::shared_ptr<DownloadFile> file(new DownloadFile);
        file->m_path = path;
        file->m_fd = fd;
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
    m_fd = -1;
}

std::optional<QString> DownloadFile::append(const QByteArray &block)
{
    const char *at = block.constData();
    qsizetype left = block.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? qt_error_string(errno) : QStringLiteral("Nothing could be written.");
        at += written;
        left -= written;
    }
    m_size += block.size();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DownloadFile::receive(QNetworkReply *reply)
{
    // Written blocks hold the file: it outlives its owners until the last one is down.
    const std::shared_ptr<DownloadFile> self = shared_from_this();
    for (;;) {
        const bool success = isSuccess(reply);
        // A failed answer's body is read by its own reader as it comes; only
        // a new signal or the end is awaited then.
        co_await ReplyProgress(reply, success);
        if (isSuccess(reply) && reply->bytesAvailable() > 0) {
            // Only what has arrived: read() takes room for as much as it is asked.
            auto write = [self, block = reply->read(std::min(blockBytes, reply->bytesAvailable()))] {
                return self->append(block);
            };
            const std::optional<QString> failed = co_await inBackground(std::move(write));
            if (failed) {
                reply->abort();
                co_return failed;
            }
            continue;
        }
        if (reply->isFinished())
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> DownloadFile::moveTo(
    std::shared_ptr<DownloadFile> file, QString destination, platform::FileMover mover)
{
    if (!file)
        co_return QStringLiteral("Nothing was downloaded.");
    auto move = [file, destination = std::move(destination), mover = std::move(mover)]() -> std::optional<QString> {
        file->close();
        std::optional<QString> failed
            = mover ? mover(file->m_path, destination) : platform::moveFileIntoPlace(file->m_path, destination);
        if (!failed)
            file->m_moved = true;
        return failed;
    };
    co_return co_await inBackground(std::move(move));
}

void DownloadFile::discard(std::shared_ptr<DownloadFile> file)
{
    if (!file)
        return;
    // Removing a long file can take a moment: not on the caller's thread.
    QThreadPool::globalInstance()->start([file = std::move(file)]() mutable { file.reset(); });
}

} // namespace quillet
