/*
 * Carries audio bytes from one producer thread to a sink on a writer thread, through a fixed ring.
 * Head and tail are running byte positions, so their difference is what still waits. Jobs queue
 * under the lock, stamped with the head at posting, and the writer runs each once the sink has had
 * the bytes before it. Every change ends in a wake-up, which the writer sleeps on between passes.
 */
#include "live/BackupWriter.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

Q_LOGGING_CATEGORY(lcBackupWriter, "com.quillet.macos.liveBackup.writer")

namespace quillet {

BackupWriter::BackupWriter(qint64 capacity, Sink sink)
    : m_capacity(quint64(std::max<qint64>(capacity, 1)))
    , m_ring(new char[m_capacity])
    , m_sink(std::move(sink))
{
    m_thread = std::thread([this] { run(); });
}

BackupWriter::~BackupWriter()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    wake();
    m_thread.join();
}

bool BackupWriter::push(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    const quint64 head = m_head.load(std::memory_order_relaxed);
    const quint64 tail = m_tail.load(std::memory_order_acquire);
    // With capacity 10, head 23 and tail 17, 6 bytes wait and 4 are free, so a block of 5 is
    // dropped.
    if (quint64(size) > m_capacity - (head - tail)) {
        // Part of a block would split a sample or a frame: all of it goes.
        m_dropped.fetch_add(size, std::memory_order_relaxed);
        wake();
        return false;
    }
    const quint64 at = head % m_capacity;
    // A block may run over the ring's end: at position 18 of capacity 10, 4 bytes go to 8–9 and
    // then 0–1.
    const quint64 first = std::min(quint64(size), m_capacity - at);
    std::memcpy(m_ring.get() + at, data, first);
    std::memcpy(m_ring.get(), data + first, quint64(size) - first);
    // The release makes the copied bytes visible to the writer before the new head is.
    m_head.store(head + quint64(size), std::memory_order_release);
    wake();
    return true;
}

void BackupWriter::post(std::function<void()> job)
{
    {
        // The head is read under the lock: the writer, which bounds its
        // writes by the first queued job, then never runs past a job's place.
        std::lock_guard lock(m_lock);
        m_jobs.push_back({m_head.load(std::memory_order_acquire), std::move(job)});
    }
    wake();
}

// Called from a job or the sink, this would block the writer on itself.
void BackupWriter::waitForIdle()
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&done] { done.set_value(); });
    finished.wait();
}

bool BackupWriter::waitForIdle(std::chrono::milliseconds bound)
{
    // Shared: the job may run after this has given up waiting.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done] { done->set_value(); });
    return finished.wait_for(bound) == std::future_status::ready;
}

void BackupWriter::wake()
{
    m_wakeups.fetch_add(1, std::memory_order_release);
    m_wakeups.notify_one();
}

void BackupWriter::writeUpTo(quint64 head)
{
    quint64 tail = m_tail.load(std::memory_order_relaxed);
    while (tail < head) {
        const quint64 at = tail % m_capacity;
        const quint64 size = std::min(head - tail, m_capacity - at);
        m_sink(m_ring.get() + at, qint64(size));
        tail += size;
        // Moved only after the sink returns, since the producer may overwrite the space at once.
        m_tail.store(tail, std::memory_order_release);
    }
}

void BackupWriter::run()
{
    for (;;) {
        // Read before the jobs and the head: a wake-up after this changes the count, and the wait
        // below returns at once.
        const quint32 seen = m_wakeups.load(std::memory_order_acquire);
        std::deque<Job> jobs;
        bool stopping = false;
        {
            std::lock_guard lock(m_lock);
            jobs.swap(m_jobs);
            stopping = m_stopping;
        }
        for (Job &job : jobs) {
            writeUpTo(job.after);
            job.run();
        }
        quint64 head = m_head.load(std::memory_order_acquire);
        {
            std::lock_guard lock(m_lock);
            if (!m_jobs.empty())
                head = std::min(head, m_jobs.front().after);
        }
        writeUpTo(head);
        const qint64 dropped = m_dropped.load(std::memory_order_relaxed);
        if (dropped > m_reportedDropped) {
            qCWarning(lcBackupWriter).noquote()
                << QStringLiteral("the live backup fell behind and left out %1 bytes of audio so far").arg(dropped);
            m_reportedDropped = dropped;
        }
        // Checked last, so the jobs and bytes queued before the stop are through.
        if (stopping)
            return;
        if (jobs.empty())
            m_wakeups.wait(seen, std::memory_order_acquire);
    }
}

} // namespace quillet
