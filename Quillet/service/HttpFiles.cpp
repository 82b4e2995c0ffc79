#include "service/HttpFiles.h"

#include "service/DownloadFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::http {

namespace {

// Pieces large enough to keep the per-call cost out of the way of a fast
// link, and few enough ahead (or behind) to keep memory small.
constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kAhead = 4 * kPiece;
constexpr qint64 kBehind = 4 * kPiece;

// Files whose opening has not returned yet. A file on a mount that hangs
// holds its opener for good: an upload of it tried again fails at once
// rather than leave one more thread behind on each try.
std::mutex g_openingLock;
std::set<QString> g_opening; // under g_openingLock

int openOnce(const QString &path)
{
    {
        const std::lock_guard lock(g_openingLock);
        if (!g_opening.insert(path).second)
            return -1;
    }
    // O_NONBLOCK: a pipe or a device opens without waiting for a writer and
    // is then refused as no regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    {
        const std::lock_guard lock(g_openingLock);
        g_opening.erase(path);
    }
    return fd;
}

} // namespace

struct FileFeed::State
{
    QString path;
    Resume resume;
    mutable std::mutex mutex;
    std::condition_variable room;
    std::deque<QByteArray> ready;
    qsizetype readyAt = 0; // taken of ready.front()
    qint64 readyBytes = 0;
    std::optional<bool> open; // nullopt until opening has ended
    qint64 size = 0;
    bool failed = false;
    std::optional<bool> whole;
    bool stopping = false;

    // The announced length holds only while the file is the one opened, at
    // the size it had then: one replaced, removed, grown or cut would send a
    // body that is not the one announced.
    static bool unchanged(int fd, const QString &path, const struct stat &opened)
    {
        struct stat now
        {
        };
        struct stat named
        {
        };
        return ::fstat(fd, &now) == 0 && now.st_size == opened.st_size
            && ::stat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && named.st_size == opened.st_size;
    }

    void run()
    {
        const int fd = openOnce(path);
        struct stat stats
        {
        };
        const bool ok = fd >= 0 && ::fstat(fd, &stats) == 0 && S_ISREG(stats.st_mode);
        {
            const std::lock_guard lock(mutex);
            open = ok;
            size = ok ? stats.st_size : 0;
        }
        resume();
        if (!ok) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        qint64 read = 0;
        bool letDown = false;
        while (read < stats.st_size) {
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [this] { return stopping || readyBytes < kAhead; });
                if (stopping)
                    break;
            }
            QByteArray piece(qsizetype(qMin(kPiece, stats.st_size - read)), Qt::Uninitialized);
            const ssize_t got = ::read(fd, piece.data(), size_t(piece.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                letDown = true;
                break;
            }
            piece.truncate(got);
            read += got;
            {
                const std::lock_guard lock(mutex);
                readyBytes += got;
                ready.push_back(std::move(piece));
            }
            resume();
        }
        const bool same = !letDown && read == stats.st_size && unchanged(fd, path, stats);
        ::close(fd);
        {
            const std::lock_guard lock(mutex);
            if (stopping)
                return;
            failed = failed || letDown;
            whole = same;
        }
        resume();
    }
};

FileFeed::FileFeed(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

FileFeed::~FileFeed()
{
    stop();
}

std::shared_ptr<FileFeed> FileFeed::start(QString path, Resume resume)
{
    auto state = std::make_shared<State>();
    state->path = std::move(path);
    state->resume = std::move(resume);
    std::thread([state] { state->run(); }).detach();
    return std::shared_ptr<FileFeed>(new FileFeed(state));
}

std::optional<bool> FileFeed::opened() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

qint64 FileFeed::size() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->size;
}

qint64 FileFeed::take(char *out, qint64 room)
{
    State &s = *m_state;
    qint64 done = 0;
    {
        const std::lock_guard lock(s.mutex);
        if (s.failed)
            return -1;
        while (done < room && !s.ready.empty()) {
            const QByteArray &front = s.ready.front();
            const qint64 n = qMin(room - done, qint64(front.size() - s.readyAt));
            std::memcpy(out + done, front.constData() + s.readyAt, size_t(n));
            done += n;
            s.readyAt += qsizetype(n);
            if (s.readyAt == front.size()) {
                s.ready.pop_front();
                s.readyAt = 0;
            }
        }
        s.readyBytes -= done;
    }
    if (done > 0)
        s.room.notify_one();
    return done;
}

std::optional<bool> FileFeed::whole() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->whole;
}

void FileFeed::stop()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->ready.clear();
    }
    m_state->room.notify_one();
}

struct FileSink::State
{
    std::shared_ptr<DownloadFile> file;
    Resume resume;
    std::mutex mutex;
    std::condition_variable work;
    std::deque<QByteArray> waiting;
    qint64 waitingBytes = 0;
    bool paused = false; // a piece was refused: resume once there is room
    bool failed = false;
    bool stopping = false;
    std::function<void(bool)> done;

    void run()
    {
        for (;;) {
            QByteArray piece;
            std::function<void(bool)> finished;
            {
                std::unique_lock lock(mutex);
                // After a failed write nothing more is written: only the end is waited for.
                work.wait(lock, [this] { return stopping || done || (!failed && !waiting.empty()); });
                if (stopping)
                    return;
                if (waiting.empty() || failed) {
                    finished = std::move(done);
                } else {
                    piece = std::move(waiting.front());
                    waiting.pop_front();
                }
            }
            if (finished) {
                bool written = false;
                {
                    const std::lock_guard lock(mutex);
                    written = !failed;
                }
                finished(written);
                return;
            }
            const bool wrote = !file->append(piece.constData(), piece.size());
            bool wake = false;
            {
                const std::lock_guard lock(mutex);
                waitingBytes -= piece.size();
                if (!wrote) {
                    failed = true;
                    waiting.clear();
                    waitingBytes = 0;
                }
                // The engine hears of a failure at once, to end the exchange
                // rather than wait for the next piece of the answer.
                if ((paused && waitingBytes < kBehind / 2) || !wrote) {
                    paused = false;
                    wake = true;
                }
            }
            if (wake)
                resume();
        }
    }
};

FileSink::FileSink(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

FileSink::~FileSink()
{
    const std::lock_guard lock(m_state->mutex);
    if (!m_state->done) {
        m_state->stopping = true;
        m_state->work.notify_one();
    }
}

std::shared_ptr<FileSink> FileSink::start(std::shared_ptr<DownloadFile> file, Resume resume)
{
    auto state = std::make_shared<State>();
    state->file = std::move(file);
    state->resume = std::move(resume);
    std::thread([state] { state->run(); }).detach();
    return std::shared_ptr<FileSink>(new FileSink(state));
}

bool FileSink::give(const char *data, qsizetype size)
{
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->failed)
            return true; // dropped: the exchange ends on its failure
        if (m_state->waitingBytes >= kBehind) {
            m_state->paused = true;
            return false;
        }
        m_state->waiting.emplace_back(data, size);
        m_state->waitingBytes += size;
    }
    m_state->work.notify_one();
    return true;
}

bool FileSink::failed() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->failed;
}

void FileSink::close(std::function<void(bool written)> done)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->done = std::move(done);
    }
    m_state->work.notify_one();
}

void FileSink::stop()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->waiting.clear();
    }
    m_state->work.notify_one();
}

} // namespace quillet::http
