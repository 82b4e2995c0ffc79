#include "capture/AudioRecorderEngine.h"

#include "capture/DiscardedRecordings.h"
#include "core/Preferences.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

Q_LOGGING_CATEGORY(lcRecorder, "com.quillet.macos.audioRecorder")

namespace quillet {

QString AudioRecorder::resumeFailedNotice()
{
    return QStringLiteral("Couldn’t resume recording — the microphone may have been disconnected or taken by "
                          "another app. Stop and save to keep what’s recorded so far.");
}

QString AudioRecorder::giveUpNotice()
{
    return QStringLiteral("Microphone capture stopped — check that it isn't in use by another app or a "
                          "disconnected device. Stop and save to keep what's recorded so far.");
}

QString AudioRecorder::systemAudioStoppedNotice()
{
    return QStringLiteral("System audio capture stopped unexpectedly — still recording your microphone.");
}

QString AudioRecorder::systemAudioFallbackNotice()
{
    return QStringLiteral("Couldn't capture system audio — recording your microphone only.");
}

AudioRecorder::Environment AudioRecorder::linuxEnvironment(Preferences *preferences)
{
    Environment env;
    env.preferences = preferences;
    env.recordingsFolder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillet/Recordings");
    env.makeMicrophone = [] { return platform::makePulseMicrophoneInput(); };
    env.makeSystemAudioCapture = [] { return std::make_unique<SystemAudioCapture>(); };
    env.microphoneAccess = [] { return true; };
    // The clock the sound server's blocks are stamped with, so a pause falls
    // between the right samples.
    env.clock = &platform::monotonicSeconds;
    return env;
}

AudioRecorder::AudioRecorder(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    m_displayTimer.setInterval(int(displayInterval * 1000));
    m_watchdogTimer.setInterval(int(watchdogInterval * 1000));
    connect(&m_displayTimer, &QTimer::timeout, this, &AudioRecorder::timerTick);
    connect(&m_watchdogTimer, &QTimer::timeout, this, &AudioRecorder::watchdogTick);
}

AudioRecorder::~AudioRecorder()
{
    m_displayTimer.stop();
    m_watchdogTimer.stop();
    waitForRebuild();
    if (m_engine)
        finishEngineNow(std::move(m_engine), true);
    // A cancel's or a stop's work on the files ends before the folder is let go of.
    for (QFuture<void> &work : m_fileWork)
        work.waitForFinished();
}

int64_t AudioRecorder::framesWritten() const
{
    return m_engine ? m_engine->level->framesWritten() : 0;
}

SystemAudioCapture *AudioRecorder::systemAudio() const
{
    return m_engine ? m_engine->systemAudio.get() : nullptr;
}

QCoro::Task<void> AudioRecorder::start()
{
    if (m_state == State::Recording || m_state == State::Stopping || m_isStarting)
        co_return;
    // A recording that failed and was never stopped keeps what it wrote.
    if (m_engine)
        tearDown(true);
    // A stop or cancel after this start must never reach an older recording's file.
    m_currentFile.clear();
    m_writeFailure.clear();
    m_isStarting = true;
    if (m_env.microphoneAccess && !m_env.microphoneAccess()) {
        setState(State::Denied);
        m_isStarting = false;
        co_return;
    }
    setPaused(false);
    m_pausedAt.reset();
    setMicCaptureNotice({});

    const auto chosen = m_env.preferences ? captureSettings::chosenTarget(*m_env.preferences) : std::nullopt;
    QPointer<AudioRecorder> self(this);
    bool mixed = false;
    if (chosen) {
        std::optional<QString> notice;
        try {
            co_await startWithSystemAudio(*chosen);
            mixed = true;
        } catch (const CaptureError &error) {
            notice = error.description();
        } catch (const std::exception &) {
            notice = systemAudioFallbackNotice();
        }
        if (!self)
            co_return;
        if (notice)
            setSystemAudioNotice(*notice);
    }
    if (!mixed)
        co_await startMicrophoneOnly();
    if (self)
        m_isStarting = false;
}

QCoro::Task<bool> AudioRecorder::startMicrophoneOnly()
{
    QPointer<AudioRecorder> self(this);
    QString error;
    auto engine = co_await makeEngine(nullptr, &error);
    if (!self)
        co_return false;
    if (!engine) {
        m_errorMessage = error;
        setState(State::Error);
        co_return false;
    }
    began(std::move(engine));
    co_return true;
}

QCoro::Task<void> AudioRecorder::startWithSystemAudio(AudioCaptureTarget target)
{
    QPointer<AudioRecorder> self(this);
    std::unique_ptr<SystemAudioCapture> capture = m_env.makeSystemAudioCapture();
    co_await capture->startInBackground(target); // a CaptureError leaves everything as it was
    // Letting the stream go waits on the sound server: on a worker.
    if (!self) {
        co_await capture->stopInBackground();
        co_return;
    }
    QString error;
    auto engine = co_await makeEngine(capture->buffer(), &error);
    if (!self || !engine) {
        co_await capture->stopInBackground();
        if (!self)
            co_return;
        throw AudioRecorderError();
    }
    engine->systemAudio = std::move(capture);
    SystemAudioCapture *sys = engine->systemAudio.get();
    began(std::move(engine));
    setSystemAudioActive(true);
    setSystemAudioNotice({});
    // Only changes arrive through the signal, so the value at subscription is never acted on.
    connect(sys, &SystemAudioCapture::isCapturingChanged, this, [this](bool capturing) {
        if (!capturing)
            systemAudioStoppedUnexpectedly();
    });
    connect(sys, &SystemAudioCapture::hasConfirmedAudioChanged, this, &AudioRecorder::setHasConfirmedSystemAudio);
    setHasConfirmedSystemAudio(sys->hasConfirmedAudio());
}

void AudioRecorder::began(std::unique_ptr<Engine> engine)
{
    m_engine = std::move(engine);
    m_currentFile = m_engine->writer->path();
    m_startTime = now();
    setElapsed(0);
    setSystemAudioActive(false);
    setHasConfirmedSystemAudio(false);
    setMicCaptureNotice({});
    m_liveness = CaptureLivenessMonitor {};
    m_liveness.lastProgressAt = now();
    m_lastPower = -160.0;
    setState(State::Recording);

    platform::MicrophoneInput *input = m_engine->input.get();
    connect(input, &platform::MicrophoneInput::defaultInputChanged, this, [this] {
        if (m_state == State::Recording && m_engine)
            startRebuild();
    });
    // The input is asked whether it runs only while no rebuild works on it.
    connect(input, &platform::MicrophoneInput::inputStopped, this, [this] {
        if (m_state == State::Recording && m_engine && !m_isRecovering && !m_engine->input->isRunning())
            startRebuild();
    });
    if (m_env.automaticTimers) {
        m_displayTimer.start();
        m_watchdogTimer.start();
    }
}

void AudioRecorder::tearDown(bool keepFile)
{
    m_watchdogTimer.stop();
    // The engine ends on its own: a reopen still at work on it (several
    // waits on the sound server) and the file's completion keep to workers.
    if (m_engine)
        QCoro::connect(finishEngine(std::move(m_engine), m_rebuilding, keepFile), this, [](const QString &) {});
    setPaused(false);
    m_pausedAt.reset();
    setSystemAudioActive(false);
    setHasConfirmedSystemAudio(false);
    m_liveness = CaptureLivenessMonitor {};
    m_isRecovering = false;
}

void AudioRecorder::stopTimers()
{
    m_displayTimer.stop();
    m_watchdogTimer.stop();
    m_startTime.reset();
}

void AudioRecorder::pause()
{
    if (m_state != State::Recording || m_isPaused)
        return;
    setPaused(true);
    m_pausedAt = now();
    setLevel(0);
    if (m_engine)
        m_engine->gate->pause(*m_pausedAt);
}

void AudioRecorder::resume()
{
    if (m_state != State::Recording || !m_isPaused)
        return;
    // The input is asked whether it runs only while no rebuild works on it.
    if (m_isRecovering || (m_engine && !m_engine->input->isRunning())) {
        QCoro::connect(reopenAndResume(), this, [] {});
        return;
    }
    resumeNow();
}

QCoro::Task<void> AudioRecorder::reopenAndResume()
{
    QPointer<AudioRecorder> self(this);
    if (m_rebuilding.isRunning()) {
        QFuture<void> rebuilding = m_rebuilding;
        co_await qCoro(rebuilding).waitForFinished();
        if (!self)
            co_return;
    }
    if (m_state != State::Recording || !m_isPaused || !m_engine)
        co_return;
    bool reopened = m_engine->input->isRunning();
    if (!reopened && !m_isRecovering)
        reopened = co_await rebuildEngine();
    if (!self || m_state != State::Recording || !m_isPaused)
        co_return;
    if (!reopened) {
        // Still paused: the time since the pause stays out of the recording.
        setMicCaptureNotice(resumeFailedNotice());
        co_return;
    }
    resumeNow();
}

void AudioRecorder::resumeNow()
{
    setPaused(false);
    const double t = now();
    if (m_pausedAt && m_startTime)
        *m_startTime += t - *m_pausedAt;
    m_pausedAt.reset();
    m_liveness.lastFrames = m_engine ? m_engine->level->framesCaptured() : 0;
    m_liveness.lastProgressAt = t;
    m_liveness.rebuildAttempts = 0;
    if (m_engine)
        m_engine->gate->resume(t);
}

bool AudioRecorder::canStop() const
{
    return m_state == State::Recording || (m_state == State::Error && !m_currentFile.isEmpty());
}

std::unique_ptr<AudioRecorder::Engine> AudioRecorder::endForStop()
{
    timerTick();
    stopTimers();
    std::unique_ptr<Engine> engine = std::move(m_engine);
    tearDown(true);
    return engine;
}

std::optional<QString> AudioRecorder::stopped(QString file, const QString &error)
{
    // A file whose writing failed before any audio reached it is gone.
    if (!error.isEmpty() && !file.isEmpty() && !QFileInfo::exists(file))
        file.clear();
    if (file.isEmpty()) {
        if (m_state == State::Stopping)
            setState(State::Idle);
        return std::nullopt;
    }
    m_finishedFile = file;
    setState(State::Finished);
    return file;
}

std::optional<QString> AudioRecorder::stopNow()
{
    if (!canStop())
        return std::nullopt;
    const QString file = m_currentFile;
    std::unique_ptr<Engine> engine = endForStop();
    const QString error = engine ? finishEngineNow(std::move(engine), true) : QString();
    return stopped(file, error);
}

QCoro::Task<std::optional<QString>> AudioRecorder::stop()
{
    if (!canStop())
        co_return std::nullopt;
    const QString file = m_currentFile;
    std::unique_ptr<Engine> engine = endForStop();
    QString error;
    if (engine) {
        setState(State::Stopping);
        QPointer<AudioRecorder> self(this);
        error = co_await finishEngine(std::move(engine), m_rebuilding, true);
        // Gone, or a cancel or a new start meanwhile has moved on: the file is still this stop's.
        if (!self || m_state != State::Stopping) {
            const bool gone = !error.isEmpty() && !QFileInfo::exists(file);
            co_return file.isEmpty() || gone ? std::nullopt : std::optional<QString>(file);
        }
    }
    co_return stopped(file, error);
}

void AudioRecorder::cancel()
{
    stopTimers();
    // A running recording's file goes with its engine, on a worker; the file
    // of one that has already ended (stopped, or failing) on a worker too.
    if (!m_engine && !m_currentFile.isEmpty()) {
        auto discarding = [discard = discarder(), file = m_currentFile] {
            if (!discard(file))
                qCWarning(lcRecorder) << "couldn't delete the cancelled recording" << file;
        };
        keepFileWork(QtConcurrent::run(std::move(discarding)));
    }
    tearDown(false);
    clearPublished(false);
}

std::function<bool(const QString &)> AudioRecorder::discarder() const
{
    if (m_env.discardRecording)
        return m_env.discardRecording;
    return [](const QString &path) { return discardedRecordings::discard(path); };
}

void AudioRecorder::reset()
{
    clearPublished(true);
}

void AudioRecorder::clearPublished(bool clearSystemAudioNotice)
{
    m_currentFile.clear();
    m_writeFailure.clear();
    setElapsed(0);
    setLevel(0);
    setPaused(false);
    m_pausedAt.reset();
    setSystemAudioActive(false);
    setHasConfirmedSystemAudio(false);
    if (clearSystemAudioNotice)
        setSystemAudioNotice({});
    setMicCaptureNotice({});
    setState(State::Idle);
}

void AudioRecorder::systemAudioStoppedUnexpectedly()
{
    if (m_state != State::Recording)
        return;
    setSystemAudioActive(false);
    setHasConfirmedSystemAudio(false);
    setSystemAudioNotice(systemAudioStoppedNotice());
}

void AudioRecorder::setState(State state)
{
    // Finished and error states carry a payload, so a repeat still announces itself.
    m_state = state;
    Q_EMIT stateChanged();
}

#define QUILLET_SETTER(name, member, type, signal)                                                                     \
    void AudioRecorder::name(type value)                                                                               \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }
QUILLET_SETTER(setPaused, m_isPaused, bool, isPausedChanged)
QUILLET_SETTER(setElapsed, m_elapsed, double, elapsedChanged)
QUILLET_SETTER(setLevel, m_level, double, levelChanged)
QUILLET_SETTER(setSystemAudioActive, m_isSystemAudioActive, bool, isSystemAudioActiveChanged)
QUILLET_SETTER(setHasConfirmedSystemAudio, m_hasConfirmedSystemAudio, bool, hasConfirmedSystemAudioChanged)
QUILLET_SETTER(setSystemAudioNotice, m_systemAudioNotice, const QString &, systemAudioNoticeChanged)
QUILLET_SETTER(setMicCaptureNotice, m_micCaptureNotice, const QString &, micCaptureNoticeChanged)
#undef QUILLET_SETTER

} // namespace quillet
