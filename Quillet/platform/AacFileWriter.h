#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::platform {

/// Writes mono 44.1 kHz float samples to an AAC ".m4a" file. While recording
/// the file is fragmented MP4 (a fragment about every second, flushed to disk),
/// so a crash keeps all but the last second; `finish` rewrites it as a plain
/// file with its index first and the encoder's priming trimmed.
///
/// `append` only queues samples under a mutex and may be called from an audio
/// thread; encoding and writing happen on the writer's own thread.
class AacFileWriter
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int bitRate = 96000;

    /// Creates the file (which must not exist) and starts the writer thread.
    static std::unique_ptr<AacFileWriter> create(const QString &path, QString *error);
    /// Finishes the file if `finish` was not called.
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    /// Runs on the writer thread each time samples reached the file, with their count.
    void setWrittenHandler(std::function<void(int64_t frames)> handler);
    /// Queues samples for encoding. Thread-safe, never waits for the encoder.
    void append(const float *samples, size_t count);
    /// Encodes everything queued, closes the file and rewrites it as a plain
    /// ".m4a". Returns false (with a message) when the file could not be
    /// completed; what was written stays on disk.
    bool finish(QString *error = nullptr);

    /// Stops writing and deletes the file (a start that did not happen).
    void discard();

    [[nodiscard]] QString path() const { return m_path; }
    /// The first write error, empty while writing works. Thread-safe.
    [[nodiscard]] QString writeError() const;

private:
    struct Encoder;
    explicit AacFileWriter(QString path);
    void run();
    void stopThread();
    bool encodeAvailable(bool final);

    QString m_path;
    std::unique_ptr<Encoder> m_encoder;
    std::function<void(int64_t)> m_written;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<float> m_pending; // m_mutex
    bool m_stopping = false; // m_mutex
    QString m_error; // m_mutex
    std::thread m_thread;
    bool m_finished = false;
};

/// Rewrites a fragmented AAC file as a plain MP4 at `output` without
/// re-encoding: index first, and an edit list that hides `primingSamples`.
bool remuxToPlainMp4(const QString &input, const QString &output, int primingSamples, QString *error);

} // namespace quillet::platform
