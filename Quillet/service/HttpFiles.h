#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillet {
class DownloadFile;
}

namespace quillet::http {

// Asks the engine to go on with a paused exchange; callable from any thread.
using Resume = std::function<void()>;

// The file of an upload's body, opened and read ahead on a thread of its own,
// so a file that stalls (a network home, a USB stick) stalls only its own
// exchange, never the engine's thread that moves every other one.
class FileFeed
{
public:
    // Opens `path` and reads it ahead; `resume` is called on the feed's
    // thread once the file is open or has failed to, and whenever more is
    // ready.
    static std::shared_ptr<FileFeed> start(QString path, Resume resume);
    ~FileFeed();

    // Whether the file is open; nullopt while it is still being opened.
    [[nodiscard]] std::optional<bool> opened() const;
    [[nodiscard]] qint64 size() const;
    // Takes up to `room` bytes of what was read ahead: 0 when none is ready
    // yet, -1 when the file let us down.
    qint64 take(char *out, qint64 room);
    // Whether the whole file was read and it is still the one opened, at the
    // size it had then; nullopt while that is not known yet.
    [[nodiscard]] std::optional<bool> whole() const;
    // Lets the feed's thread go.
    void stop();

private:
    struct State;
    explicit FileFeed(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// Where a download's body goes: written into its file on a thread of its own.
class FileSink
{
public:
    static std::shared_ptr<FileSink> start(std::shared_ptr<DownloadFile> file, Resume resume);
    ~FileSink();

    // Queues `size` bytes at `data`; false when too much is still waiting
    // (the exchange pauses until `resume`).
    bool give(const char *data, qsizetype size);
    [[nodiscard]] bool failed() const;
    // Once everything given is written (or failed), `done` is called on the
    // sink's thread with whether all of it is in the file.
    void close(std::function<void(bool written)> done);
    // Lets the sink's thread go: what waits is dropped.
    void stop();

private:
    struct State;
    explicit FileSink(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace quillet::http
