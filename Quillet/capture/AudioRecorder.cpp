#include "capture/AudioRecorder.h"

#include "platform/AacFileWriter.h"
#include "platform/AudioInputs.h"
#include "platform/Background.h"
#include "capture/CaptureTap.h"
#include "capture/DiscardedRecordings.h"
#include "platform/PrivateFiles.h"
#include "core/Preferences.h"
#include "capture/SystemAudioCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QUuid>

Q_LOGGING_CATEGORY(lcRecorder, "com.quillet.macos.audioRecorder")

namespace quillet {

/// One running recording: the input, what converts and mixes its blocks, and
/// the file they go to. Torn down input first, so no callback outlives it.
struct AudioRecorder::Engine
{
    std::unique_ptr<platform::MicrophoneInput> input;
    std::shared_ptr<platform::AacFileWriter> writer;
    std::shared_ptr<LevelBox> level = std::make_shared<LevelBox>();
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    std::shared_ptr<CaptureTap> tap;
    std::unique_ptr<SystemAudioCapture> systemAudio;
    bool mixed = false;

    bool startInput(QString *error)
    {
        return input->start(
            [tap = tap](int stream, const platform::AudioBlock &block) { tap->process(stream, block); }, error);
    }

    /// Stops and joins the input, then completes the file.
    void close(bool keepFile)
    {
        stopInput();
        if (writer) {
            if (keepFile) {
                QString error;
                if (!writer->finish(&error))
                    qCWarning(lcRecorder) << "the recording file could not be completed:" << error;
            } else {
                writer->discard();
            }
        }
        tap.reset();
        stopSystemAudio();
    }

    /// What a stop does on the interface thread: nothing reaches the file afterwards.
    void stopInput()
    {
        if (input) {
            input->disconnect();
            input->stop();
        }
    }
    void stopSystemAudio()
    {
        if (systemAudio) {
            systemAudio->disconnect();
            systemAudio->stop();
        }
    }
};

namespace {

const QString recorderError = QStringLiteral("Couldn't start the recorder.");

} // namespace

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
        m_engine->close(true);
}

void AudioRecorder::waitForRebuild()
{
    if (m_rebuilding.isRunning())
        m_rebuilding.waitForFinished();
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

namespace {
QString newRecordingPath(const QString &folder)
{
    makePrivateFolder(folder);
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}
} // namespace

QCoro::Task<std::unique_ptr<AudioRecorder::Engine>> AudioRecorder::makeEngine(
    std::shared_ptr<SystemAudioBuffer> system, QString *error)
{
    auto engine = std::make_unique<Engine>();
    engine->mixed = system != nullptr;
    engine->input = m_env.makeMicrophone();
    // Making the file (its folder, the encoder, the first bytes) waits on the
    // disk, and reaching the sound server and making the stream on the server
    // (each wait bounded): on a worker, while the engine stays in this frame.
    struct Opened
    {
        bool ok = false;
        QString writerError;
        QString inputError;
    };
    const bool disposable = m_env.disposable;
    auto opening = [started = engine.get(), system = std::move(system), folder = m_env.recordingsFolder,
                       makeWriter = m_env.makeWriter, disposable] {
        Opened opened;
        const QString path = newRecordingPath(folder);
        // Marked before its first byte, so that no crash leaves it to be uploaded.
        if (disposable && !discardedRecordings::mark(path)) {
            opened.writerError = recorderError;
            return opened;
        }
        auto writer = makeWriter ? makeWriter(path, &opened.writerError)
                                 : platform::AacFileWriter::create(path, &opened.writerError);
        if (!writer)
            return opened;
        started->writer = std::move(writer);
        started->writer->setWrittenHandler(
            [level = started->level](int64_t frames) { level->addFramesWritten(frames); });
        started->tap = std::make_shared<CaptureTap>(system, started->gate, started->level,
            [writer = started->writer, level = started->level](const float *samples, size_t count) {
                writer->append(samples, count);
                level->addFramesCaptured(int64_t(count));
            });
        opened.ok = started->startInput(&opened.inputError);
        return opened;
    };
    QPointer<AudioRecorder> self(this);
    const Opened opened = co_await inBackground(std::move(opening));
    if (!engine->writer) {
        if (error)
            *error = opened.writerError;
        co_return std::unique_ptr<Engine>();
    }
    if (!self || !opened.ok) {
        if (!opened.ok) {
            qCWarning(lcRecorder) << "couldn't open the microphone:" << opened.inputError;
            if (error)
                *error = recorderError;
        }
        // Nothing was recorded: the empty file of this attempt goes, with
        // the input let go of, both on a worker.
        const QString path = engine->writer->path();
        co_await finishEngine(std::move(engine), {}, false);
        if (disposable)
            discardedRecordings::discard(path);
        co_return std::unique_ptr<Engine>();
    }
    co_return engine;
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

QCoro::Task<QString> AudioRecorder::finishEngine(
    std::unique_ptr<Engine> engine, QFuture<void> rebuilding, bool keepFile)
{
    // Touches nothing of the recorder: it may be gone before this ends.
    if (engine->input)
        engine->input->disconnect();
    if (engine->systemAudio)
        engine->systemAudio->disconnect();
    // A reopen at work on the input ends first; what it opened is stopped below.
    if (rebuilding.isRunning())
        co_await qCoro(rebuilding).waitForFinished();
    // Letting the server's streams go waits on the server, and completing
    // the file encodes what is queued and rewrites the whole recording
    // (seconds for a long one): none of it on the interface thread.
    auto complete = [input = engine->input.get(), writer = engine->writer, keepFile] {
        if (input)
            input->stop();
        if (!writer)
            return QString();
        if (!keepFile) {
            writer->discard();
            return QString();
        }
        QString message;
        return writer->finish(&message) ? QString() : message;
    };
    const QString error = co_await inBackground(std::move(complete));
    if (!error.isEmpty())
        qCWarning(lcRecorder).noquote() << "the recording file could not be completed:" << error;
    engine->tap.reset();
    if (engine->systemAudio)
        co_await engine->systemAudio->stopInBackground();
    co_return error;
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

std::optional<QString> AudioRecorder::stopNow()
{
    if (!(m_state == State::Recording || (m_state == State::Error && !m_currentFile.isEmpty())))
        return std::nullopt;
    timerTick();
    stopTimers();
    const QString file = m_currentFile;
    std::unique_ptr<Engine> engine = std::move(m_engine);
    tearDown(true);
    if (engine) {
        waitForRebuild();
        engine->close(true);
    }
    // A file whose writing failed before any audio reached it is gone.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return std::nullopt;
    m_finishedFile = file;
    setState(State::Finished);
    return file;
}

QCoro::Task<std::optional<QString>> AudioRecorder::stop()
{
    if (!(m_state == State::Recording || (m_state == State::Error && !m_currentFile.isEmpty())))
        co_return std::nullopt;
    timerTick();
    stopTimers();
    QString file = m_currentFile;
    std::unique_ptr<Engine> engine = std::move(m_engine);
    tearDown(true);
    if (engine) {
        setState(State::Stopping);
        QPointer<AudioRecorder> self(this);
        const QString error = co_await finishEngine(std::move(engine), m_rebuilding, true);
        // A file whose writing failed before any audio reached it is gone.
        if (!error.isEmpty() && !file.isEmpty() && !QFileInfo::exists(file))
            file.clear();
        if (!self)
            co_return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
        // A cancel or a new start meanwhile has moved on; the file is still this stop's.
        if (m_state != State::Stopping)
            co_return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    }
    if (file.isEmpty()) {
        if (m_state == State::Stopping)
            setState(State::Idle);
        co_return std::nullopt;
    }
    m_finishedFile = file;
    setState(State::Finished);
    co_return file;
}

void AudioRecorder::cancel()
{
    stopTimers();
    tearDown(false);
    if (!m_currentFile.isEmpty() && !discardedRecordings::discard(m_currentFile))
        qCWarning(lcRecorder) << "couldn't delete the cancelled recording" << m_currentFile;
    clearPublished(false);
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

void AudioRecorder::failWriting(const QString &message)
{
    qCWarning(lcRecorder).noquote() << message;
    stopTimers();
    // Nothing the input reports now is a reason to reopen it; the writer
    // takes no more, and `stop()` completes the file off this thread.
    if (m_engine)
        m_engine->input->disconnect(this);
    setMicCaptureNotice({});
    m_writeFailure = message;
    m_errorMessage = message;
    setState(State::Error);
}

bool AudioRecorder::checkWriting()
{
    if (m_state != State::Recording || !m_engine)
        return true;
    const QString writeError = m_engine->writer->writeError();
    if (writeError.isEmpty())
        return true;
    failWriting(writeError);
    return false;
}

void AudioRecorder::timerTick()
{
    if (!m_startTime || m_isPaused)
        return;
    setElapsed(now() - *m_startTime);
    if (!m_engine || !checkWriting())
        return;
    if (m_engine->mixed) {
        setLevel(m_engine->level->value());
        return;
    }
    if (const auto power = m_engine->level->takeAveragePower())
        m_lastPower = *power;
    setLevel(0.7 * m_level + 0.3 * mix::meterFromPower(m_lastPower));
}

void AudioRecorder::watchdogTick()
{
    if (m_state != State::Recording || !m_engine || !checkWriting())
        return;
    // A rebuild still at work (a slow input can take the sound server
    // seconds) is the attempt under way: it is judged once it has run.
    if (m_isRecovering)
        return;
    // Judged by what the input hands to the file: a disk that is behind is
    // no reason to reopen the microphone.
    switch (m_liveness.evaluate(m_engine->level->framesCaptured(), m_isPaused, now())) {
    case CaptureLivenessMonitor::Verdict::Progressing:
        setMicCaptureNotice({});
        break;
    case CaptureLivenessMonitor::Verdict::Paused:
    case CaptureLivenessMonitor::Verdict::Waiting:
        break;
    case CaptureLivenessMonitor::Verdict::Rebuild:
        startRebuild();
        break;
    case CaptureLivenessMonitor::Verdict::GiveUp:
        if (m_micCaptureNotice.isEmpty())
            setMicCaptureNotice(giveUpNotice());
        break;
    }
}

void AudioRecorder::startRebuild()
{
    QCoro::connect(rebuildEngine(), this, [](bool) {});
}

QCoro::Task<bool> AudioRecorder::rebuildEngine()
{
    if (m_state != State::Recording || m_isRecovering || !m_engine)
        co_return false;
    m_isRecovering = true;
    const quint64 rebuild = ++m_rebuildSerial;
    // Closing the stream and reaching the server for a new one wait on the
    // server (each wait bounded): on the same kind of worker as a start.
    // Whatever ends the engine meanwhile waits for this worker first.
    struct Opened
    {
        bool ok = false;
        QString error;
    };
    Engine *engine = m_engine.get();
    auto reopen = [engine] {
        engine->input->stop();
        Opened opened;
        opened.ok = engine->startInput(&opened.error);
        return opened;
    };
    QFuture<Opened> running = QtConcurrent::run(std::move(reopen));
    m_rebuilding = QFuture<void>(running);
    QPointer<AudioRecorder> self(this);
    co_await qCoro(running).waitForFinished();
    const Opened opened = running.result();
    if (!self)
        co_return false;
    // Ended, whatever became of the recording; a later rebuild of a later
    // recording is not this one's to end.
    if (m_rebuildSerial == rebuild)
        m_isRecovering = false;
    // The recording ended or moved on: nothing here is this rebuild's.
    if (m_engine.get() != engine || m_state != State::Recording)
        co_return false;
    if (opened.ok) {
        m_liveness.lastFrames = m_engine->level->framesCaptured();
        m_liveness.lastProgressAt = now();
    } else {
        qCWarning(lcRecorder) << "couldn't reopen the microphone:" << opened.error;
    }
    Q_EMIT engineRebuilt();
    co_return opened.ok;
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
