#pragma once

// How far the resident memory of this process grows while a step runs:
//
//     ResidentPeak peak;
//     QCoro::waitFor(page.downloadAudio());
//     QVERIFY(peak.stop() < 32 * 1024 * 1024);
//
// The memory is read from /proc/self/statm on a thread of its own every
// couple of milliseconds, so a peak is seen whatever the step's thread does.

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count of the bytes it has handed out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <unistd.h>

namespace quillet::test {

/// The resident memory of this process in bytes; -1 when it cannot be read.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : -1;
}

/// The bytes this process's heap holds for live allocations, in every
/// thread's arena and in blocks mapped on their own. Unlike the resident
/// memory, it does not depend on where the allocator left its free room, so
/// it tells whether what a step keeps grows.
inline qint64 heapInUseBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes the place of the C library's, whose
    // figures then stay at nothing: it counts what it handed out itself.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

/// The highest resident memory seen from its making until stop().
class ResidentPeak
{
public:
    ResidentPeak()
        : m_start(residentBytes())
        , m_peak(m_start)
        , m_sampler([this] {
            while (!m_done.load()) {
                const qint64 now = residentBytes();
                qint64 seen = m_peak.load();
                while (now > seen && !m_peak.compare_exchange_weak(seen, now)) { }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    { }
    ~ResidentPeak() { stop(); }
    ResidentPeak(const ResidentPeak &) = delete;
    ResidentPeak &operator=(const ResidentPeak &) = delete;

    /// Stops sampling; how far the peak rose above the memory at the start.
    qint64 stop()
    {
        if (m_sampler.joinable()) {
            m_done = true;
            m_sampler.join();
        }
        return std::max<qint64>(m_peak.load(), residentBytes()) - m_start;
    }

private:
    const qint64 m_start;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_done {false};
    std::thread m_sampler;
};

} // namespace quillet::test
