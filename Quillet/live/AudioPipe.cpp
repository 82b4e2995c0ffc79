#include "AudioPipe.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace quillet {

AudioPipe::AudioPipe(int chunkBytes, Callback onChunk, Callback onBackup)
    : m_chunkBytes(chunkBytes)
    , m_onChunk(std::move(onChunk))
    , m_onBackup(std::move(onBackup))
{ }

void AudioPipe::ingest(const QByteArray &block, double level)
{
    QByteArray chunk;
    Callback onChunk;
    Callback onBackup;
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
            chunk = m_buffer;
            m_buffer.clear();
        }
        onChunk = m_onChunk;
        onBackup = m_onBackup;
    }
    if (onBackup)
        onBackup(block);
    if (!chunk.isEmpty() && onChunk)
        onChunk(chunk);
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
    std::lock_guard lock(m_lock);
    m_onChunk = std::move(onChunk);
    m_onBackup = std::move(onBackup);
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

QByteArray toPcm16(const float *samples, qsizetype count)
{
    QByteArray out(count * 2, Qt::Uninitialized);
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (qsizetype i = 0; i < count; ++i) {
        const float s = std::clamp(samples[i], -1.0f, 1.0f);
        const auto v = qint16(std::lrint(s * (s < 0 ? 32768.0f : 32767.0f)));
        qToLittleEndian<qint16>(v, dst + 2 * i);
    }
    return out;
}

} // namespace wire

} // namespace quillet
