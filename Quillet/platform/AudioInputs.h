#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillet::platform {

/// Seconds on the monotonic clock that inputs stamp their blocks with.
[[nodiscard]] inline double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// One block of interleaved 32-bit float samples as the sound server delivered it.
struct AudioBlock
{
    const float *samples = nullptr;
    int frames = 0;
    int channels = 0;
    int sampleRate = 0;
    /// When the block's first frame was captured, in `monotonicSeconds`; the
    /// block may be handed on much later. None when the input cannot tell.
    std::optional<double> capturedAt = std::nullopt;
};

/// Receives the blocks of one input on the audio thread. `stream` names the
/// server stream the block came from; a new stream (a restart, or another
/// stream of the same application) has a new number, so per-stream state such
/// as a resampler is never carried from one stream to the next.
using AudioBlockHandler = std::function<void(int stream, const AudioBlock &block)>;

/// The microphone: the sound server's current default input.
class MicrophoneInput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MicrophoneInput() override = default;

    /// Starts capturing the current default input. `handler` runs on the audio
    /// thread and must only convert samples and hand them on.
    virtual bool start(AudioBlockHandler handler, QString *error) = 0;
    /// Stops capturing; once it returns the handler never runs again.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;

Q_SIGNALS:
    /// The server's default input changed (delivered on the object's thread).
    void defaultInputChanged();
    /// The server ended or failed the running input stream.
    void inputStopped();
};

/// What a per-application capture needs to know about one playing stream.
struct PlaybackStreamFacts
{
    uint32_t index = 0;
    pid_t processId = 0;
    QString binary;
    QString applicationName;
};

/// Decides which playing streams belong to the captured application.
class ApplicationStreamMatcher
{
public:
    virtual ~ApplicationStreamMatcher() = default;
    [[nodiscard]] virtual bool matches(const PlaybackStreamFacts &stream) const = 0;
    /// Whether the captured application still runs (checked when its last stream ends).
    [[nodiscard]] virtual bool applicationRunning() const = 0;
};

/// Sound that other applications play: everything sent to the default output,
/// or one application's own streams only.
class SystemAudioSource : public QObject
{
    Q_OBJECT
public:
    enum class StartError { None, ServerRefused, NoOutput, Failed };

    using QObject::QObject;
    ~SystemAudioSource() override = default;

    /// Everything other processes play to the default output; what this
    /// process plays itself is left out.
    virtual StartError startWholeOutput(AudioBlockHandler handler, QString *message) = 0;
    /// The matched application's streams only, including streams it opens later.
    virtual StartError startApplication(
        std::shared_ptr<const ApplicationStreamMatcher> matcher, AudioBlockHandler handler, QString *message)
        = 0;
    /// Stops; once it returns the handler never runs again.
    virtual void stop() = 0;
    /// How many of the sound server's streams it holds, followed or ended and
    /// not yet let go (tests).
    [[nodiscard]] virtual int heldStreamCount() const { return 0; }

Q_SIGNALS:
    /// The capture ended by itself (the application quit, or the server dropped it).
    void ended();
};

/// The Linux implementations, over libpulse. The microphone follows the
/// server's default input, or always opens `source` when one is named.
std::unique_ptr<MicrophoneInput> makePulseMicrophoneInput(const QString &source = {});
std::unique_ptr<SystemAudioSource> makePulseSystemAudioSource();

} // namespace quillet::platform
