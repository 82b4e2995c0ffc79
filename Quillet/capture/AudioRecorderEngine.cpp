#include "capture/AudioRecorderEngine.h"

#include "platform/Background.h"
#include "capture/DiscardedRecordings.h"
#include "platform/PrivateFiles.h"

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

// The recorder's engine: opened on a worker, reopened when its input stalls
// or changes, watched while it records, and finished on a worker.

namespace quillet {

namespace {

const QString recorderError = QStringLiteral("Couldn't start the recorder.");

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
    engine->discardFile = discarder();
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
        co_await finishEngine(std::move(engine), {}, false);
        co_return std::unique_ptr<Engine>();
    }
    co_return engine;
}

QCoro::Task<QString> AudioRecorder::finishEngine(
    std::unique_ptr<Engine> engine, QFuture<void> rebuilding, bool keepFile)
{
    // Touches nothing of the recorder past this start: it may be gone before this ends.
    engine->detach();
    // A reopen at work on the input ends first; what it opened is stopped
    // with the rest. Letting the server's streams go waits on the server, and
    // completing the file encodes what is queued and rewrites the whole
    // recording (seconds for a long one): none of it on the interface thread.
    auto error = std::make_shared<QString>();
    auto complete = [engine = engine.get(), rebuilding, keepFile, error]() mutable {
        rebuilding.waitForFinished();
        *error = engine->complete(keepFile);
    };
    QFuture<void> completing = QtConcurrent::run(std::move(complete));
    keepFileWork(completing);
    co_await qCoro(completing).waitForFinished();
    engine->tap.reset();
    if (engine->systemAudio)
        co_await engine->systemAudio->stopInBackground();
    co_return *error;
}

QString AudioRecorder::finishEngineNow(std::unique_ptr<Engine> engine, bool keepFile)
{
    engine->detach();
    waitForRebuild();
    const QString error = engine->complete(keepFile);
    engine->tap.reset();
    if (engine->systemAudio)
        engine->systemAudio->stop();
    return error;
}

void AudioRecorder::keepFileWork(QFuture<void> work)
{
    m_fileWork.removeIf([](const QFuture<void> &done) { return done.isFinished(); });
    m_fileWork.append(std::move(work));
}

void AudioRecorder::waitForRebuild()
{
    if (m_rebuilding.isRunning())
        m_rebuilding.waitForFinished();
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

} // namespace quillet
