#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace quillet {

/// The hand-over point between system-audio capture and its readers: mono
/// 44.1 kHz samples, the newest `maxBuffered` kept. The writer never waits;
/// a reader always gets exactly what it asks for, zero-filled when short.
class SystemAudioBuffer
{
public:
    SystemAudioBuffer(double seconds, double sampleRate);

    /// Queues samples, dropping the oldest beyond the capacity.
    void append(const float *samples, size_t count);
    void append(const std::vector<float> &samples) { append(samples.data(), samples.size()); }
    /// Takes the `count` oldest samples, padded with zeros; empty when `count` < 1.
    [[nodiscard]] std::vector<float> read(int64_t count);
    /// The same into `out` (resized to `count`), for readers that reuse their storage.
    void read(int64_t count, std::vector<float> &out);
    /// Drops every queued sample.
    void clear();

    [[nodiscard]] int64_t maxBuffered() const { return m_maxBuffered; }
    [[nodiscard]] size_t queued() const;

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples; // m_mutex
    const int64_t m_maxBuffered;
};

} // namespace quillet
