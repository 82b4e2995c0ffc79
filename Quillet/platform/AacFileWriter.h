#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quillet::platform {

/// Writes mono 44.1 kHz float samples to an AAC ".m4a" file. While recording
/// the file is fragmented MP4 (a fragment about every second, flushed to disk),
/// so a crash keeps all but the last second; `finish` rewrites it as a plain
/// file with its index first and the encoder's priming trimmed.
///
/// `append` only queues samples under a mutex and may be called from an audio
/// thread; encoding and writing happen on the writer's own thread. The encoder
/// lives in the media module; destroying a writer finishes it if needed.
class AacFileWriter
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int bitRate = 96000;
    /// The most audio `append` holds while the disk does not take it; more
    /// fails the recording as a write failure, so a stalled disk cannot
    /// fill the memory.
    static constexpr int maxQueuedSeconds = 30;

    /// Creates the file (which must not exist) and starts the writer thread.
    /// Null with a message when the media module is unavailable or the file can't be made.
    static std::unique_ptr<AacFileWriter> create(const QString &path, QString *error);
    virtual ~AacFileWriter() = default;
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    /// Runs on the writer thread each time samples reached the file, with their count.
    virtual void setWrittenHandler(std::function<void(int64_t frames)> handler) = 0;
    /// Queues samples for encoding. Thread-safe, never waits for the encoder.
    /// Once writing failed, samples are dropped.
    virtual void append(const float *samples, size_t count) = 0;
    /// Encodes everything queued, closes the file and rewrites it as a plain
    /// ".m4a". Returns false (with a message) when the file could not be
    /// completed; after a failed write the file is cut back to its last
    /// whole fragment, so what reached the disk stays playable, and removed
    /// when no fragment is whole.
    virtual bool finish(QString *error = nullptr) = 0;

    /// Stops writing and deletes the file (a start that did not happen).
    virtual void discard() = 0;

    [[nodiscard]] QString path() const { return m_path; }
    /// The first write failure as the user reads it ("Quillet couldn't
    /// write the recording: the disk is full."), empty while writing works.
    /// Thread-safe.
    [[nodiscard]] virtual QString writeError() const = 0;

protected:
    explicit AacFileWriter(QString path)
        : m_path(std::move(path))
    { }

private:
    QString m_path;
};

} // namespace quillet::platform
