#pragma once

#include "platform/AacFileWriter.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::media {

/// The AAC writer on libavcodec's `aac` encoder and libavformat's mp4 muxer.
class FfmpegAacFileWriter final : public platform::AacFileWriter
{
public:
    static std::unique_ptr<AacFileWriter> create(const QString &path, QString *error);
    /// Finishes the file if `finish` was not called.
    ~FfmpegAacFileWriter() override;

    void setWrittenHandler(std::function<void(int64_t frames)> handler) override;
    void append(const float *samples, size_t count) override;
    bool finish(QString *error = nullptr) override;
    void discard() override;
    [[nodiscard]] QString writeError() const override;

private:
    struct Encoder;
    explicit FfmpegAacFileWriter(QString path);
    static constexpr size_t maxQueuedSamples = size_t(maxQueuedSeconds) * size_t(sampleRate);

    void run();
    void stopThread();
    bool encodeAvailable(bool final);
    /// Keeps the first failure for `writeError`.
    void noteFailure(const QString &message);

    std::unique_ptr<Encoder> m_encoder;
    std::function<void(int64_t)> m_written;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<float> m_pending; // m_mutex
    bool m_stopping = false; // m_mutex
    QString m_error; // m_mutex
    std::thread m_thread;
    bool m_outputFailed = false; // the writer thread's, then finish's
    bool m_finished = false;
};

/// Rewrites a fragmented AAC file as a plain MP4 at `output` without
/// re-encoding: index first, and an edit list that hides `primingSamples`.
bool remuxToPlainMp4(
    const QString &input, const QString &output, int primingSamples, QString *error, bool keepReadablePart = false);

/// Rewrites a fragmented recording whose writer never finished as a plain
/// file in place; a damaged last fragment is dropped.
bool finishInterruptedRecording(const QString &path, QString *error);

} // namespace quillet::media
