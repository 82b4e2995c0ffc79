#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>

namespace quillet {

/// Collects the converted wire audio of one live recording: smooths the level,
/// counts the bytes for the capture watchdog, hands every block to the backup
/// and cuts chunks of at least `chunkBytes` for the outbox. `ingest` runs on
/// the audio thread; callbacks run after the lock is released, backup first.
class AudioPipe
{
public:
    using Callback = std::function<void(const QByteArray &)>;

    AudioPipe(int chunkBytes, Callback onChunk, Callback onBackup);

    /// Accepts one converted block with its level (0…1).
    void ingest(const QByteArray &block, double level);
    /// Takes the bytes not yet cut into a chunk.
    [[nodiscard]] QByteArray drain();
    [[nodiscard]] qint64 totalBytesIngested() const;
    [[nodiscard]] double smoothedLevel() const;
    void setPaused(bool paused);
    /// Replaces both callbacks at once, so the audio thread sees the old pair or the new pair.
    void setCallbacks(Callback onChunk, Callback onBackup);

private:
    mutable std::mutex m_lock;
    QByteArray m_buffer;
    double m_smoothedLevel = 0;
    qint64 m_totalBytesIngested = 0;
    const int m_chunkBytes;
    Callback m_onChunk;
    Callback m_onBackup;
    bool m_paused = false;
};

namespace wire {
constexpr int sampleRate = 16000;
constexpr int chunkBytes = 96000;
/// Level of a block of 16-bit samples: min(1, √(rms ÷ 7000)); 0 for no samples.
[[nodiscard]] double level(const qint16 *samples, qsizetype count);
/// Float samples (±1) to 16-bit little-endian bytes, clamped.
[[nodiscard]] QByteArray toPcm16(const float *samples, qsizetype count);
} // namespace wire

} // namespace quillet
