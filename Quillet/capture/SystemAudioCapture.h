#pragma once

#include "capture/AudioCaptureTarget.h"
#include "platform/AudioInputs.h"
#include "capture/SystemAudioBuffer.h"

#include <QFuture>
#include <QObject>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

namespace platform {
class ApplicationIdentityResolver;
}

/// Captures the sound other applications play, from one application or from
/// everything sent to the default output, into `buffer()` as mono 44.1 kHz
/// samples (3 s kept). Made per use; main thread.
class SystemAudioCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(bool hasConfirmedAudio READ hasConfirmedAudio NOTIFY hasConfirmedAudioChanged)
public:
    /// Samples louder than this confirm that audible sound arrives.
    static constexpr float confirmationThreshold = 0.0008f;

    struct Environment
    {
        std::function<std::unique_ptr<platform::SystemAudioSource>()> makeSource;
        std::shared_ptr<platform::ApplicationIdentityResolver> resolver;
        /// Reads what naming processes needs (the window list) before a start;
        /// streams are matched inside the sound server's lock, where nothing may wait.
        std::function<void()> prepare;
        /// Whether system audio may be captured at all (granted unless the server refuses).
        std::function<bool()> accessGranted;
    };
    /// The sound server and /proc.
    static Environment linuxEnvironment();

    explicit SystemAudioCapture(QObject *parent = nullptr);
    explicit SystemAudioCapture(Environment environment, QObject *parent = nullptr);
    ~SystemAudioCapture() override;

    /// Captures one application's streams, its child processes' and later ones.
    /// Returns at once when a capture runs. Throws `CaptureError`.
    void start(const AudioCaptureTarget &target);
    /// Captures everything other processes play to the default output (this
    /// process's own playback left out). Throws `CaptureError`.
    void startDefaultOutput();
    /// `start` (with a target) or `startDefaultOutput` (without), with the
    /// processes named and the sound server reached on workers, so the
    /// interface thread keeps turning. Throws `CaptureError`.
    QCoro::Task<void> startInBackground(std::optional<AudioCaptureTarget> target);
    /// Ends the capture and empties the buffer; once it returns no sample arrives.
    void stop();
    /// `stop`, with the sound server's side on a worker: the capture reads as
    /// stopped and the buffer is empty at once, and when the task ends no
    /// sample arrives.
    QCoro::Task<void> stopInBackground();

    [[nodiscard]] bool isCapturing() const { return m_isCapturing; }
    [[nodiscard]] bool hasConfirmedAudio() const { return m_hasConfirmedAudio; }
    [[nodiscard]] const std::shared_ptr<SystemAudioBuffer> &buffer() const { return m_buffer; }

    /// The applications that can be captured, from the window list and the
    /// installed known meeting applications. Throws `CaptureError` (permission).
    static QList<AudioCaptureTarget> listCaptureTargets();

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void hasConfirmedAudioChanged(bool hasConfirmedAudio);

private:
    class Combiner;
    void checkAccess() const;
    /// Names the target's processes and loads the media module; any thread. Throws `CaptureError`.
    static std::shared_ptr<const platform::ApplicationStreamMatcher> resolve(
        const Environment &env, const std::optional<AudioCaptureTarget> &target);
    /// Makes the source and the combiner; returns the blocking stream start, for any thread.
    std::function<platform::SystemAudioSource::StartError(QString *)> beginStream(
        std::shared_ptr<const platform::ApplicationStreamMatcher> matcher, bool application);
    /// Takes the outcome of the stream start; throws `CaptureError` on failure.
    void finishStream(platform::SystemAudioSource::StartError error, const QString &message);
    void waitForOpening();
    void handleBlock(Combiner &combiner, int stream, const platform::AudioBlock &block);
    void setCapturing(bool capturing);
    void setConfirmed(bool confirmed);
    void sourceEnded();
    /// Stops the source and lets it and the combiner go on a worker (and,
    /// with `emptyBuffer`, empties the buffer after); becomes `m_opening`.
    QFuture<void> letGo(bool emptyBuffer);

    Environment m_env;
    std::shared_ptr<SystemAudioBuffer> m_buffer;
    std::unique_ptr<platform::SystemAudioSource> m_source; // present while started
    std::unique_ptr<Combiner> m_combiner; // audio thread while started
    std::atomic<bool> m_confirmedAlready {false};
    /// The stream start of `startInBackground`, or the stream stop of
    /// `stopInBackground`, while it runs on a worker.
    QFuture<void> m_opening;
    bool m_resolving = false;
    bool m_endedWhileOpening = false;
    bool m_isCapturing = false;
    bool m_hasConfirmedAudio = false;
};

} // namespace quillet
