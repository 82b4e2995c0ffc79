// LiveAudioStreamer's side of the input: the pipe its audio goes through, the
// engine started and stopped on a worker, the timers that publish elapsed
// time and level, and the hooks of the capture watchdog.
#include "live/LiveAudioStreamer.h"

#include "platform/AudioInputs.h"
#include "live/AudioPipe.h"
#include "live/LiveTap.h"
#include "live/LocalRecordingBackup.h"
#include "capture/SystemAudioCapture.h"

#include "quilletkit/ChunkOutbox.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

using quilletkit::ChunkOutbox;

namespace {

const QString kCaptureDead = QStringLiteral(
    "Recording stopped — no audio was being captured. Check that your microphone isn’t in use by another app or a "
    "disconnected device, then start again.");

} // namespace

// ---- the input ----

void LiveAudioStreamer::setPipeCallbacks(const std::shared_ptr<LocalRecordingBackup> &backup)
{
    if (!m_audioPipe)
        return;
    // Held strongly: a weak reference locked on the audio thread could turn
    // out to be the last one, and the outbox would end there. The pipe lets
    // go of replaced callbacks on this thread only.
    std::shared_ptr<ChunkOutbox> outbox = m_outbox;
    AudioPipe::Callback onChunk = [outbox](const QByteArray &chunk) {
        if (outbox)
            outbox->enqueue(chunk);
    };
    AudioPipe::Callback onBackup;
    if (backup)
        onBackup = [backup](const QByteArray &block) { backup->append(block); };
    m_audioPipe->setCallbacks(std::move(onChunk), std::move(onBackup));
}

bool LiveAudioStreamer::installTap()
{
    if (!m_audioPipe)
        return false;
    if (!m_engine && m_env.makeMicrophone)
        m_engine = m_env.makeMicrophone();
    if (!m_engine)
        return false;
    m_tap = std::make_shared<LiveTap>(m_audioPipe, m_mixing && m_systemAudio ? m_systemAudio->buffer() : nullptr);
    return true;
}

QCoro::Task<bool> LiveAudioStreamer::startEngineInBackground(QString *error)
{
    QPointer<LiveAudioStreamer> self(this);
    // One worker at a time works on the engine.
    while (m_engineStart.isRunning()) {
        QFuture<void> previous = m_engineStart;
        co_await qCoro(previous).waitForFinished();
        if (!self)
            co_return false;
    }
    if (!m_engine || !m_tap)
        co_return false;
    struct Opened
    {
        bool ok = false;
        QString error;
    };
    auto opening = [engine = m_engine.get(), tap = m_tap] {
        // A restart lets the old stream (and the tap it holds) go here too.
        engine->stop();
        Opened opened;
        opened.ok = engine->start(
            [tap](int stream, const platform::AudioBlock &block) { tap->process(stream, block); }, &opened.error);
        return opened;
    };
    QFuture<Opened> running = QtConcurrent::run(std::move(opening));
    m_engineStart = QFuture<void>(running);
    co_await qCoro(running).waitForFinished();
    const Opened opened = running.result();
    if (error)
        *error = opened.error;
    co_return opened.ok;
}

void LiveAudioStreamer::waitForEngineStart()
{
    if (m_engineStart.isRunning())
        m_engineStart.waitForFinished();
}

QFuture<void> LiveAudioStreamer::stopEngine()
{
    if (!m_engine)
        return QtFuture::makeReadyFuture();
    // One worker at a time works on the engine: the stop follows a start still
    // at work (its server waits are bounded), on a worker too.
    auto stopping = [previous = m_engineStart, engine = m_engine.get()]() mutable {
        previous.waitForFinished();
        if (engine->isRunning())
            engine->stop();
    };
    m_engineStart = QtConcurrent::run(std::move(stopping));
    return m_engineStart;
}

bool LiveAudioStreamer::engineRunning() const
{
    // A worker that starts the engine is the only one to touch it meanwhile.
    return m_engine && !m_engineStart.isRunning() && m_engine->isRunning();
}

void LiveAudioStreamer::startTimers()
{
    if (!m_env.automaticTimers)
        return;
    m_elapsedTimer.start();
    m_levelTimer.start();
}

void LiveAudioStreamer::stopTimers()
{
    m_elapsedTimer.stop();
    m_levelTimer.stop();
    setLevel(0);
}

void LiveAudioStreamer::tickElapsed()
{
    if (m_audioPipe)
        m_audioPipe->releaseRetired();
    if (m_startedAt && !m_isPaused)
        setElapsed(m_accumulated + (m_env.clock() - *m_startedAt));
    noteBackupGap();
}

void LiveAudioStreamer::tickLevel()
{
    setLevel(m_audioPipe ? m_audioPipe->smoothedLevel() : 0);
}

QFuture<void> LiveAudioStreamer::haltCapture()
{
    m_watchdog.stopWatching();
    QFuture<void> stopping = stopEngine();
    stopTimers();
    return stopping;
}

QCoro::Task<void> LiveAudioStreamer::stopCapture()
{
    QFuture<void> stopping = haltCapture();
    stopSystemAudio();
    co_await qCoro(stopping).waitForFinished();
}

// ---- the capture watchdog ----

LiveCaptureWatchdog::Hooks LiveAudioStreamer::watchdogHooks()
{
    LiveCaptureWatchdog::Hooks hooks;
    hooks.clock = [this] { return m_env.clock(); };
    hooks.startedAt = [this] { return m_startedAt; };
    hooks.isRecording = [this] { return m_phase == Phase::Recording; };
    hooks.isPaused = [this] { return m_isPaused; };
    hooks.isStopping = [this] { return m_stopping; };
    hooks.capturedBytes = [this] { return m_audioPipe ? m_audioPipe->totalBytesIngested() : qint64(0); };
    hooks.inputRunningOrStarting = [this] { return m_engineStart.isRunning() || engineRunning(); };
    hooks.prepareInput = [this] { return installTap(); };
    hooks.reopenInput = [this](QString *error) { return startEngineInBackground(error); };
    hooks.report
        = [this](const QString &event, QMap<QString, QString> fields) { recordDiagnostic(event, std::move(fields)); };
    hooks.captureDead = [this] { handleCaptureDead(kCaptureDead); };
    return hooks;
}

void LiveAudioStreamer::handleCaptureDead(const QString &message)
{
    // Enough audio went out to be worth saving: the recording ends as a stop.
    if (m_audioPipe && m_audioPipe->totalBytesIngested() > chunkBytes) {
        QCoro::connect(stop(), this, [] {});
        return;
    }
    endRecording(live::EndCause::CaptureDead, message);
}

} // namespace quillet
