#include "live/AudioPipe.h"

#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <utility>
#include <cmath>

namespace quillet {

AudioPipe::AudioPipe(int chunkBytes, Callback onChunk, Callback onBackup)
    : m_chunkBytes(chunkBytes)
    , m_callbacks(std::make_shared<const Callbacks>(Callbacks {std::move(onChunk), std::move(onBackup)}))
{
    m_buffer.reserve(chunkBytes);
}

AudioPipe::~AudioPipe() = default;

void AudioPipe::ingest(const QByteArray &block, double level)
{
    QByteArray chunk;
    std::shared_ptr<const Callbacks> callbacks;
    {
        std::lock_guard lock(m_lock);
        if (m_paused) {
            m_smoothedLevel *= 0.85;
            return;
        }
        m_smoothedLevel = m_smoothedLevel * 0.55 + level * 0.45;
        m_totalBytesIngested += block.size();
        m_buffer += block;
        if (m_buffer.size() >= m_chunkBytes) {
            // The chunk leaves with its bytes; the next one is laid out once
            // at full size instead of growing block by block.
            chunk = std::exchange(m_buffer, QByteArray());
            m_buffer.reserve(m_chunkBytes + block.size());
        }
        callbacks = m_callbacks;
    }
    if (callbacks->onBackup)
        callbacks->onBackup(block);
    if (!chunk.isEmpty() && callbacks->onChunk)
        callbacks->onChunk(chunk);
    // Let go under the lock: `releaseRetired` then sees either this reference
    // or none, and a pair it frees was done with here before it looked.
    std::lock_guard lock(m_lock);
    callbacks.reset();
}

QByteArray AudioPipe::drain()
{
    std::lock_guard lock(m_lock);
    QByteArray rest = m_buffer;
    m_buffer.clear();
    return rest;
}

qint64 AudioPipe::totalBytesIngested() const
{
    std::lock_guard lock(m_lock);
    return m_totalBytesIngested;
}

double AudioPipe::smoothedLevel() const
{
    std::lock_guard lock(m_lock);
    return m_smoothedLevel;
}

void AudioPipe::setPaused(bool paused)
{
    std::lock_guard lock(m_lock);
    m_paused = paused;
}

void AudioPipe::setCallbacks(Callback onChunk, Callback onBackup)
{
    auto next = std::make_shared<const Callbacks>(Callbacks {std::move(onChunk), std::move(onBackup)});
    {
        std::lock_guard lock(m_lock);
        // The audio thread may be running the old pair right now: keep it
        // until that call is over, so its last owner is never that thread.
        m_retired.push_back(std::exchange(m_callbacks, std::move(next)));
    }
    releaseRetired();
}

void AudioPipe::releaseRetired()
{
    std::vector<std::shared_ptr<const Callbacks>> done;
    {
        std::lock_guard lock(m_lock);
        // A retired pair is no longer handed out, so a count of one under the
        // lock means no audio callback holds it and none can take it again.
        const auto idle = std::stable_partition(m_retired.begin(), m_retired.end(),
            [](const std::shared_ptr<const Callbacks> &c) { return c.use_count() > 1; });
        std::move(idle, m_retired.end(), std::back_inserter(done));
        m_retired.erase(idle, m_retired.end());
    }
    // `done` ends here, on this thread, outside the lock.
}

namespace wire {

double level(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::min(1.0, std::sqrt(std::sqrt(sum / double(count)) / 7000.0));
}

void toPcm16(const float *samples, qsizetype count, QByteArray &out)
{
    out.resize(count * 2);
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (qsizetype i = 0; i < count; ++i) {
        const float s = std::clamp(samples[i], -1.0f, 1.0f);
        const auto v = qint16(std::lrint(s * (s < 0 ? 32768.0f : 32767.0f)));
        qToLittleEndian<qint16>(v, dst + 2 * i);
    }
}

} // namespace wire

} // namespace quillet
