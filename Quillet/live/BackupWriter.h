#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillet {

/// Carries audio from the audio thread to a file: `push` copies a block into
/// a ring laid out once and wakes one writer thread, which hands the bytes to
/// the sink in order. The audio thread never waits, never allocates and never
/// runs a destructor here. A block that does not fit (the sink is behind) is
/// dropped whole, so what the sink gets stays whole blocks of whole samples;
/// the dropped bytes are counted and logged.
class BackupWriter
{
public:
    /// Runs on the writer thread with the next bytes, in order.
    using Sink = std::function<void(const char *data, qint64 size)>;

    BackupWriter(qint64 capacity, Sink sink);
    /// Lets the writer finish what was pushed and posted, then ends it.
    ~BackupWriter();
    BackupWriter(const BackupWriter &) = delete;
    BackupWriter &operator=(const BackupWriter &) = delete;

    /// From the one producer thread: copies the block or drops it whole.
    bool push(const char *data, qint64 size);
    /// Runs `job` on the writer thread once every byte pushed before this
    /// call is through the sink; bytes pushed later go after it.
    void post(std::function<void()> job);
    /// Blocks until what was pushed and posted so far is done.
    void waitForIdle();
    /// Waits at most `bound` for the jobs and blocks queued so far; whether they are done.
    bool waitForIdle(std::chrono::milliseconds bound);
    [[nodiscard]] qint64 droppedBytes() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Job
    {
        quint64 after; // the ring's head when the job was posted
        std::function<void()> run;
    };
    void run();
    void writeUpTo(quint64 head);
    void wake();

    const quint64 m_capacity;
    std::unique_ptr<char[]> m_ring;
    Sink m_sink;
    // Positions count every byte ever pushed; the ring index is the position
    // modulo the capacity. The producer alone moves the head, the writer the tail.
    std::atomic<quint64> m_head = 0;
    std::atomic<quint64> m_tail = 0;
    std::atomic<qint64> m_dropped = 0;
    qint64 m_reportedDropped = 0; // the writer's
    std::atomic<quint32> m_wakeups = 0;

    std::mutex m_lock;
    std::deque<Job> m_jobs; // m_lock
    bool m_stopping = false; // m_lock
    std::thread m_thread;
};

} // namespace quillet
