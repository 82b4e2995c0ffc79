#pragma once

#include "content/AudioPlayback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quillet {

namespace platform {
class AudioDecoder;
class AudioOutput;
} // namespace platform

/// Plays audio on a thread of its own: decoded and stretched to the rate by
/// the media module, written to an output stream of the sound server. The
/// position is what was written minus what the server still holds.
///
/// An engine that idles may let its decoder and output stream go (see
/// `releaseWhenIdle`), so the media libraries can be unmapped; the next play
/// opens them again at the position and rate it had, on the same thread.
class SoundServerPlayback : public AudioPlayback
{
    Q_OBJECT
public:
    using DecoderFactory = std::function<std::unique_ptr<platform::AudioDecoder>(
        const QString &url, const std::atomic<bool> *cancel, QString *error)>;
    using OutputFactory = std::function<std::unique_ptr<platform::AudioOutput>()>;
    /// Readies what a speed other than 1 needs (loads the tempo module) and
    /// returns what keeps it ready, which the engine lets go with its decoder;
    /// runs on a thread of its own while the audio plays on at the old speed.
    using TempoPreparer = std::function<std::shared_ptr<const void>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Decodes with the media module and plays to the default sink.
    explicit SoundServerPlayback(QObject *parent = nullptr);
    SoundServerPlayback(DecoderFactory decoders, OutputFactory outputs, QObject *parent = nullptr);
    SoundServerPlayback(
        DecoderFactory decoders, OutputFactory outputs, TempoPreparer prepareTempo, QObject *parent = nullptr);
    ~SoundServerPlayback() override;

    /// Lets the decoder and the output stream go once the audio is ready and
    /// not playing: at once when it never played, else `afterPause` after it
    /// stopped (paused or at the end), as `clock` tells. Call before `open`.
    void releaseWhenIdle(std::chrono::milliseconds afterPause, Clock clock = &std::chrono::steady_clock::now);

    void open(const QUrl &url) override;
    void play(double rate) override;
    void pause() override;
    void setRate(double rate) override;
    void seek(double seconds) override;
    [[nodiscard]] double position() const override;
    [[nodiscard]] double itemDuration() const override;
    QCoro::Task<void> shutDown() override;

private:
    void requestStop();
    void run(QString url);
    bool playUntilIdle(const QString &url, bool reopening);
    bool resumeAt(platform::AudioDecoder &decoder, QString *error);
    [[nodiscard]] bool idleLongEnough(
        bool played, std::optional<std::chrono::steady_clock::time_point> &idleSince) const;
    void reportFailure(const QString &message);
    void reportRateFailure(const QString &message, double refused, double playing);
    void reportRateApplied(double rate);
    void settleRateLocked(double playing);
    void wakeLocked();
    [[nodiscard]] double positionLocked() const;

    DecoderFactory m_decoders;
    OutputFactory m_outputs;
    TempoPreparer m_prepareTempo;
    std::thread m_thread;
    std::atomic<bool> m_cancel = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    platform::AudioOutput *m_output = nullptr;
    bool m_stop = false;
    bool m_playing = false;
    double m_rate = 1.0;
    bool m_rateChanged = false;
    // Whether the first speed other than 1 may be applied without waiting,
    // and what keeps the tempo module loaded for it.
    bool m_tempoPrepared = false;
    std::shared_ptr<const void> m_tempoHold;
    std::optional<std::chrono::milliseconds> m_releaseAfterPause;
    Clock m_clock;
    std::optional<double> m_pendingSeek;
    // The stretch of output since the last seek or rate change: where in the
    // media it began, at which tempo, and how many samples were written; and
    // the tempo of what was written before it and may still be queued (0
    // after a seek, which drops it).
    double m_segmentStart = 0;
    double m_segmentTempo = 1.0;
    double m_queuedTempo = 0;
    qint64 m_segmentFrames = 0;
    double m_latency = 0;
    double m_duration = 0;
};

} // namespace quillet
