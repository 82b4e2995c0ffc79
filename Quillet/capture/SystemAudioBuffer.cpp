/*
 * Keeps a bounded queue in a mutex-guarded vector with the oldest sample in front, which is where
 * append trims and read takes.
 */
#include "capture/SystemAudioBuffer.h"

#include <algorithm>

namespace quillet {

SystemAudioBuffer::SystemAudioBuffer(double seconds, double sampleRate)
    : m_maxBuffered(int64_t(seconds * sampleRate))
{ }

void SystemAudioBuffer::append(const float *samples, size_t count)
{
    std::lock_guard lock(m_mutex);
    m_samples.insert(m_samples.end(), samples, samples + count);
    if (int64_t(m_samples.size()) > m_maxBuffered)
        m_samples.erase(m_samples.begin(), m_samples.end() - ptrdiff_t(m_maxBuffered));
}

std::vector<float> SystemAudioBuffer::read(int64_t count)
{
    std::vector<float> result;
    read(count, result);
    return result;
}

void SystemAudioBuffer::read(int64_t count, std::vector<float> &out)
{
    out.clear();
    if (count < 1)
        return;
    // Filled with zeros before the lock is taken, so sizing the output never holds up the writer.
    // Whatever the queue cannot cover stays silent: asking for 5 with 3 queued gives those 3, then
    // 2 zeros.
    out.resize(size_t(count), 0.0f);
    std::lock_guard lock(m_mutex);
    const size_t n = std::min(size_t(count), m_samples.size());
    std::copy_n(m_samples.begin(), n, out.begin());
    m_samples.erase(m_samples.begin(), m_samples.begin() + ptrdiff_t(n));
}

void SystemAudioBuffer::clear()
{
    std::lock_guard lock(m_mutex);
    m_samples.clear();
}

size_t SystemAudioBuffer::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_samples.size();
}

} // namespace quillet
