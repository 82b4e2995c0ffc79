#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet {

/// Collects the converted wire audio of one live recording: smooths the level,
/// counts the bytes for the capture watchdog, hands every block to the backup
/// and cuts chunks of at least `chunkBytes` for the outbox. `ingest` runs on
/// the audio thread; callbacks run after the lock is released, backup first.
/// What the callbacks hold (a backup, an outbox) is never let go on the audio
/// thread: replaced callbacks are kept until `releaseRetired` or the pipe's
/// end, both on the thread that owns the pipe.
class AudioPipe
{
public:
    using Callback = std::function<void(const QByteArray &)>;

    AudioPipe(int chunkBytes, Callback onChunk, Callback onBackup);
    ~AudioPipe();

    /// Accepts one converted block with its level (0…1).
    void ingest(const QByteArray &block, double level);
    /// Takes the bytes not yet cut into a chunk.
    [[nodiscard]] QByteArray drain();
    [[nodiscard]] qint64 totalBytesIngested() const;
    [[nodiscard]] double smoothedLevel() const;
    void setPaused(bool paused);
    /// Replaces both callbacks at once, so the audio thread sees the old pair or the new pair.
    void setCallbacks(Callback onChunk, Callback onBackup);
    /// Lets go of replaced callbacks the audio thread no longer runs; call
    /// from the owning thread now and then (setCallbacks does it too).
    void releaseRetired();

private:
    struct Callbacks
    {
        Callback onChunk;
        Callback onBackup;
    };

    mutable std::mutex m_lock;
    QByteArray m_buffer;
    double m_smoothedLevel = 0;
    qint64 m_totalBytesIngested = 0;
    const int m_chunkBytes;
    // The audio thread takes a reference under the lock; whoever drops the
    // last reference runs the destructors of what the callbacks captured.
    std::shared_ptr<const Callbacks> m_callbacks;
    std::vector<std::shared_ptr<const Callbacks>> m_retired;
    bool m_paused = false;
};

namespace wire {
constexpr int sampleRate = 16000;
constexpr int chunkBytes = 96000;
/// Level of a block of 16-bit samples: min(1, √(rms ÷ 7000)); 0 for no samples.
[[nodiscard]] double level(const qint16 *samples, qsizetype count);
/// Float samples (±1) to 16-bit little-endian bytes, clamped, into `out`
/// (resized; its storage is reused when it is large enough and not shared).
void toPcm16(const float *samples, qsizetype count, QByteArray &out);
} // namespace wire

} // namespace quillet
