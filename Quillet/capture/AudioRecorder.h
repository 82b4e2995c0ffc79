#pragma once

#include "capture/AudioCaptureTarget.h"
#include "capture/CaptureLivenessMonitor.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class Preferences;
class SystemAudioCapture;
class SystemAudioBuffer;
class LevelBox;
class PauseGate;
class CaptureTap;

namespace platform {
class MicrophoneInput;
class AacFileWriter;
} // namespace platform

/// A mixed start that could not set itself up ("Couldn't set up the recorder.").
class AudioRecorderError : public std::exception
{
public:
    [[nodiscard]] static QString setupFailedText() { return QStringLiteral("Couldn't set up the recorder."); }
    [[nodiscard]] const char *what() const noexcept override { return "Couldn't set up the recorder."; }
};

/// The local file recorder: the microphone, alone or mixed with one
/// application's sound, to an AAC ".m4a" in the recordings folder, with pause,
/// a level meter and a watchdog that rebuilds a stalled input. Main thread.
class AudioRecorder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The quick recorder owns the file recorder.")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString finishedFile READ finishedFile NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool isSystemAudioActive READ isSystemAudioActive NOTIFY isSystemAudioActiveChanged)
    Q_PROPERTY(bool hasConfirmedSystemAudio READ hasConfirmedSystemAudio NOTIFY hasConfirmedSystemAudioChanged)
    Q_PROPERTY(QString systemAudioNotice READ systemAudioNotice NOTIFY systemAudioNoticeChanged)
    Q_PROPERTY(QString micCaptureNotice READ micCaptureNotice NOTIFY micCaptureNoticeChanged)
public:
    /// `Stopping`: the input has stopped and the file is being completed.
    enum class State { Idle, Recording, Finished, Error, Denied, Stopping };
    Q_ENUM(State)

    static constexpr double displayInterval = 0.05;
    static constexpr double watchdogInterval = 1.0;

    /// What the recorder works with; the Linux defaults come from `linuxEnvironment`.
    struct Environment
    {
        Preferences *preferences = nullptr;
        QString recordingsFolder;
        std::function<std::unique_ptr<platform::MicrophoneInput>()> makeMicrophone;
        std::function<std::unique_ptr<SystemAudioCapture>()> makeSystemAudioCapture;
        /// Microphone access; the desktop has no prompt, so this reports granted.
        std::function<bool()> microphoneAccess;
        /// Seconds on a monotonic clock: the one the microphone stamps its blocks
        /// with, since pauses are judged against those stamps.
        std::function<double()> clock;
        /// The file writer; `AacFileWriter::create` when unset.
        std::function<std::unique_ptr<platform::AacFileWriter>(const QString &path, QString *error)> makeWriter;
        /// Off in tests that drive `timerTick` and `watchdogTick` themselves.
        bool automaticTimers = true;
        /// Recordings nobody keeps (a self-test's): each file is marked as
        /// discarded from its start, so that no upload pass ever takes it.
        bool disposable = false;
        /// Deletes a recording nobody keeps, its upload record and then its
        /// mark (runs on a worker); `discardedRecordings::discard` when unset.
        std::function<bool(const QString &path)> discardRecording;
    };
    /// The sound server, the real clock and "<data>/Quillet/Recordings".
    static Environment linuxEnvironment(Preferences *preferences);

    explicit AudioRecorder(Environment environment, QObject *parent = nullptr);
    /// Stops the input and completes the file of a running recording.
    ~AudioRecorder() override;

    /// Begins a recording; when it returns, `state` (and `systemAudioNotice`) hold the outcome.
    QCoro::Task<void> start();
    void pause();
    void resume();
    /// Ends the recording and returns its file (none when there is none). The
    /// file is completed off the interface thread; `state` is `Stopping` meanwhile.
    QCoro::Task<std::optional<QString>> stop();
    /// The same, with the file completed before it returns (at quit).
    std::optional<QString> stopNow();
    /// Ends the recording and deletes its file and its upload record on a
    /// worker; should the delete fail, the file stays marked as discarded.
    void cancel();
    /// Back to idle after a finished or failed recording; deletes nothing.
    void reset();

    /// The display refresh (every 50 ms while recording).
    void timerTick();
    /// The stall check (every second while recording).
    void watchdogTick();
    /// Whether the input is being reopened on a worker (after a stall, a
    /// change of default input, or a resume that found it gone).
    [[nodiscard]] bool isRebuilding() const { return m_isRecovering; }

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] QString finishedFile() const { return m_state == State::Finished ? m_finishedFile : QString(); }
    [[nodiscard]] QString errorMessage() const { return m_state == State::Error ? m_errorMessage : QString(); }
    [[nodiscard]] bool isPaused() const { return m_isPaused; }
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    [[nodiscard]] double level() const { return m_level; }
    [[nodiscard]] bool isSystemAudioActive() const { return m_isSystemAudioActive; }
    [[nodiscard]] bool hasConfirmedSystemAudio() const { return m_hasConfirmedSystemAudio; }
    [[nodiscard]] QString systemAudioNotice() const { return m_systemAudioNotice; }
    [[nodiscard]] QString micCaptureNotice() const { return m_micCaptureNotice; }
    /// The file of the running or last recording.
    [[nodiscard]] QString currentFile() const { return m_currentFile; }
    /// Why the file of the running or last recording took no more audio
    /// ("Quillet couldn't write the recording: the disk is full."); empty
    /// when it took all. Kept past `stop()` until the next start or reset.
    [[nodiscard]] QString writeFailure() const { return m_writeFailure; }
    [[nodiscard]] const CaptureLivenessMonitor &liveness() const { return m_liveness; }
    /// Frames that reached the file in this recording.
    [[nodiscard]] int64_t framesWritten() const;
    /// The system-audio capture of a running mixed recording.
    [[nodiscard]] SystemAudioCapture *systemAudio() const;

    static QString resumeFailedNotice();
    static QString giveUpNotice();
    static QString systemAudioStoppedNotice();
    static QString systemAudioFallbackNotice();

Q_SIGNALS:
    void stateChanged();
    void isPausedChanged();
    void elapsedChanged();
    void levelChanged();
    void isSystemAudioActiveChanged();
    void hasConfirmedSystemAudioChanged();
    void systemAudioNoticeChanged();
    void micCaptureNoticeChanged();
    /// The input was torn down and reopened (a stall or a change of default input).
    void engineRebuilt();

private:
    struct Engine;
    QCoro::Task<bool> startMicrophoneOnly();
    QCoro::Task<void> startWithSystemAudio(AudioCaptureTarget target);
    /// The engine with its input started (on a worker); none on failure, with `error`.
    QCoro::Task<std::unique_ptr<Engine>> makeEngine(std::shared_ptr<SystemAudioBuffer> system, QString *error);
    void began(std::unique_ptr<Engine> engine);
    /// Lets the engine go without waiting here: `finishEngine` ends it.
    void tearDown(bool keepFile);
    /// How an engine ends: after any reopen at work on it, its input is
    /// stopped and its file completed (or discarded) on a worker; the file's
    /// error, if any. Needs nothing of the recorder past its start: the
    /// recorder, if it goes first, waits only for the worker.
    QCoro::Task<QString> finishEngine(std::unique_ptr<Engine> engine, QFuture<void> rebuilding, bool keepFile);
    /// The same, waiting here (at quit).
    QString finishEngineNow(std::unique_ptr<Engine> engine, bool keepFile);
    /// Whether there is a recording for `stop` to end.
    [[nodiscard]] bool canStop() const;
    /// Ends the running recording's timers and publishing; its engine, for the stop to finish.
    std::unique_ptr<Engine> endForStop();
    /// Publishes the outcome of a stop: `Finished` with the file, or none
    /// when the file is gone.
    std::optional<QString> stopped(QString file, const QString &error);
    void clearPublished(bool clearSystemAudioNotice);
    /// Stops the input and opens it again on a worker; whether it runs again.
    QCoro::Task<bool> rebuildEngine();
    /// A rebuild that nobody awaits (the watchdog, the server's reports).
    void startRebuild();
    /// Resumes once the input that went away during the pause is back.
    QCoro::Task<void> reopenAndResume();
    void resumeNow();
    /// Lets a rebuild on a worker end before its engine goes (waits; bounded by the server's time-outs).
    void waitForRebuild();
    /// The file takes no more: the recording ends in `Error` with `message`;
    /// its file stays for `stop()`.
    void failWriting(const QString &message);
    /// Fails the recording when its file reports a write failure; whether it still runs.
    bool checkWriting();
    void stopTimers();
    [[nodiscard]] std::function<bool(const QString &)> discarder() const;
    /// Work on a worker that writes or deletes this recorder's files: the
    /// recorder waits for it when it goes, so none outlives it.
    void keepFileWork(QFuture<void> work);
    void systemAudioStoppedUnexpectedly();
    double now() const { return m_env.clock(); }

    void setState(State state);
    void setPaused(bool paused);
    void setElapsed(double elapsed);
    void setLevel(double level);
    void setSystemAudioActive(bool active);
    void setHasConfirmedSystemAudio(bool confirmed);
    void setSystemAudioNotice(const QString &notice);
    void setMicCaptureNotice(const QString &notice);

    Environment m_env;
    State m_state = State::Idle;
    QString m_finishedFile;
    QString m_errorMessage;
    bool m_isPaused = false;
    double m_elapsed = 0;
    double m_level = 0;
    bool m_isSystemAudioActive = false;
    bool m_hasConfirmedSystemAudio = false;
    QString m_systemAudioNotice;
    QString m_micCaptureNotice;

    QTimer m_displayTimer;
    QTimer m_watchdogTimer;
    std::optional<double> m_startTime; // moved forward by every pause
    std::optional<double> m_pausedAt;
    QString m_currentFile;
    QString m_writeFailure;
    std::unique_ptr<Engine> m_engine;
    CaptureLivenessMonitor m_liveness;
    bool m_isRecovering = false;
    quint64 m_rebuildSerial = 0; // counts rebuilds, so each ends only its own
    QFuture<void> m_rebuilding; // the worker of a running rebuild
    QList<QFuture<void>> m_fileWork; // see keepFileWork
    bool m_isStarting = false;
    double m_lastPower = -160.0;
};

} // namespace quillet
