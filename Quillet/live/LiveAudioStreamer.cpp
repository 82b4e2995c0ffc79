// LiveAudioStreamer's start-up, pause, resume, stop and reset, the state it
// publishes and the diagnostics it leaves for the service. The input lives in
// LiveAudioStreamerCapture.cpp, the socket and what comes over it in
// LiveAudioStreamerSocket.cpp, how a recording ends in LiveAudioStreamerEnding.cpp.
#include "live/LiveAudioStreamer.h"

#include "service/APIClient.h"
#include "live/AudioPipe.h"
#include "live/LetGo.h"
#include "capture/AudioRecorder.h"
#include "live/LocalRecordingBackup.h"
#include "platform/Background.h"
#include "capture/SystemAudioCapture.h"

#include "quilletkit/ChunkOutbox.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QWebSocket>

#include <utility>

namespace quillet {

Q_LOGGING_CATEGORY(lcLiveStreamer, "com.quillet.macos.liveStreamer")

using quilletkit::ChunkOutbox;
using quilletkit::UseCaseType;

namespace {

const QString kMicDenied = QStringLiteral("Microphone access denied. Enable it in Settings → Privacy → Microphone.");
const QString kCreateFailed = QStringLiteral("Couldn't create recording — please try again.");
const QString kAuthFailed = QStringLiteral("Authentication error — please refresh.");
const QString kNoInput = QStringLiteral("No microphone input is available.");
const QString kEngineFailed = QStringLiteral("Couldn't start the audio engine: ");
const QString kSystemAudioStopped
    = QStringLiteral("System audio capture stopped unexpectedly — still recording your microphone.");
const QString kSystemAudioFailed = QStringLiteral("Couldn't capture system audio — recording your microphone only.");

QString backupGapNotice(const QString &reason)
{
    return QStringLiteral("Quillet couldn't write the local backup of this recording: %1. The live recording goes on, "
                          "but its backup has a gap.")
        .arg(reason);
}

QCoro::Task<void> postDiagnostic(QPointer<APIClient> api, QString recordingId, QMap<QString, QString> fields)
{
    if (!api)
        co_return;
    try {
        co_await api->sendClientDiagnostics(recordingId, fields);
    } catch (...) {
        // Reports are best effort.
    }
}

} // namespace

LiveAudioStreamer::Environment LiveAudioStreamer::linuxEnvironment()
{
    // The same microphone, system audio and clock as the file recorder.
    const AudioRecorder::Environment recorder = AudioRecorder::linuxEnvironment(nullptr);
    Environment env;
    env.makeMicrophone = recorder.makeMicrophone;
    env.makeSystemAudioCapture = recorder.makeSystemAudioCapture;
    env.microphoneAccess = recorder.microphoneAccess;
    env.clock = recorder.clock;
    env.sleep = [](double seconds) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(seconds * 1000)));
    };
    return env;
}

namespace {
// Every streamer of the process, for the quit path; interface thread only.
QList<LiveAudioStreamer *> s_streamers;
} // namespace

LiveAudioStreamer::LiveAudioStreamer(APIClient *api, Environment environment, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_env(std::move(environment))
    , m_watchdog(watchdogHooks())
    , m_reconnection(api, reconnectionHooks())
{
    m_elapsedTimer.setInterval(500);
    m_levelTimer.setInterval(40);
    connect(&m_elapsedTimer, &QTimer::timeout, this, &LiveAudioStreamer::tickElapsed);
    connect(&m_levelTimer, &QTimer::timeout, this, &LiveAudioStreamer::tickLevel);
    // The keep-alive rides on the watchdog's timer, after its look at the input.
    connect(&m_watchdog, &LiveCaptureWatchdog::beat, this, &LiveAudioStreamer::keepAliveTick);
    m_savingTimer.setSingleShot(true);
    m_savingTimer.setInterval(savingTimeout);
    connect(&m_savingTimer, &QTimer::timeout, this, &LiveAudioStreamer::finishSavingLater);
    s_streamers.append(this);
}

LiveAudioStreamer::~LiveAudioStreamer()
{
    s_streamers.removeOne(this);
    // The audio thread must be gone before the pipe and backup it feeds.
    waitForEngineStart();
    if (m_engine)
        m_engine->stop();
    m_watchdog.stopWatching();
    for (const auto &c : std::as_const(m_systemAudioConnections))
        disconnect(c);
    if (m_systemAudio)
        m_systemAudio->stop();
    if (m_ws) {
        m_ws->disconnect(this);
        m_ws->abort();
        delete m_ws.data();
    }
}

// ---- published state ----

void LiveAudioStreamer::setPhase(Phase phase, const QString &message)
{
    if (m_phase == phase && m_failureMessage == message)
        return;
    m_phase = phase;
    m_failureMessage = phase == Phase::Failed ? message : QString();
    Q_EMIT phaseChanged();
}

void LiveAudioStreamer::setElapsed(double value)
{
    if (m_elapsed == value)
        return;
    m_elapsed = value;
    Q_EMIT elapsedChanged();
}

void LiveAudioStreamer::setLevel(double value)
{
    if (m_level == value)
        return;
    m_level = value;
    Q_EMIT levelChanged();
}

void LiveAudioStreamer::setRecordingId(std::optional<QString> id)
{
    if (m_recordingId == id)
        return;
    m_recordingId = std::move(id);
    Q_EMIT recordingIdChanged();
}

void LiveAudioStreamer::setFinished(bool value)
{
    if (m_finished == value)
        return;
    m_finished = value;
    Q_EMIT finishedChanged();
}

void LiveAudioStreamer::setPaused(bool value)
{
    if (m_isPaused == value)
        return;
    m_isPaused = value;
    Q_EMIT isPausedChanged();
}

void LiveAudioStreamer::setReconnecting(bool value)
{
    if (m_isReconnecting == value)
        return;
    m_isReconnecting = value;
    Q_EMIT isReconnectingChanged();
}

void LiveAudioStreamer::setBackupNotice(const QString &notice)
{
    if (m_backupNotice == notice)
        return;
    m_backupNotice = notice;
    Q_EMIT backupNoticeChanged();
}

void LiveAudioStreamer::noteBackupGap()
{
    if (!m_backupNotice.isEmpty() || !m_backup)
        return;
    if (const auto reason = m_backup->gapReason())
        setBackupNotice(backupGapNotice(*reason));
}

void LiveAudioStreamer::applySegments(const live::SegmentsMessage &message)
{
    m_segmentRows.apply(message);
    Q_EMIT segmentsChanged();
}

void LiveAudioStreamer::clearSegments()
{
    if (m_segmentRows.segments().isEmpty())
        return;
    m_segmentRows.clear();
    Q_EMIT segmentsChanged();
}

// ---- life cycle ----

QCoro::Task<void> LiveAudioStreamer::start(UseCaseType useCase, QString title, std::optional<QString> language,
    std::optional<AudioCaptureTarget> systemAudioTarget)
{
    if (m_phase != Phase::Idle)
        co_return;
    QPointer<LiveAudioStreamer> self(this);
    // A reset while this start waits on the service ends it quietly.
    const quint64 generation = m_generation;
    const auto current = [&] { return self && m_generation == generation; };
    setPhase(Phase::Requesting);
    clearSegments();
    setElapsed(0);
    setLevel(0);
    setRecordingId(std::nullopt);
    setFinished(false);
    setBackupNotice({});
    m_isSystemAudioActive = false;
    m_hasConfirmedSystemAudio = false;
    m_systemAudioNotice.reset();
    Q_EMIT systemAudioChanged();
    setPaused(false);
    m_accumulated = 0;
    m_socketOpened = false;
    m_earlySocketFailure.reset();
    m_doneReceived = false;

    if (!m_env.microphoneAccess || !m_env.microphoneAccess()) {
        setPhase(Phase::Failed, kMicDenied);
        co_return;
    }

    if (systemAudioTarget && m_env.makeSystemAudioCapture) {
        auto capture = m_env.makeSystemAudioCapture();
        std::optional<QString> failure;
        try {
            co_await capture->startInBackground(*systemAudioTarget);
            if (!current())
                co_return;
            m_systemAudio = std::move(capture);
            m_mixing = true;
            m_isSystemAudioActive = true;
            m_hasConfirmedSystemAudio = m_systemAudio->hasConfirmedAudio();
            m_systemAudioConnections.append(
                connect(m_systemAudio.get(), &SystemAudioCapture::isCapturingChanged, this, [this](bool capturing) {
                    if (capturing || m_phase != Phase::Recording)
                        return;
                    m_isSystemAudioActive = false;
                    m_hasConfirmedSystemAudio = false;
                    m_systemAudioNotice = kSystemAudioStopped;
                    Q_EMIT systemAudioChanged();
                }));
            m_systemAudioConnections.append(connect(
                m_systemAudio.get(), &SystemAudioCapture::hasConfirmedAudioChanged, this, [this](bool confirmed) {
                    m_hasConfirmedSystemAudio = confirmed;
                    Q_EMIT systemAudioChanged();
                }));
        } catch (const CaptureError &error) {
            const QString text = error.description();
            failure = text.isEmpty() ? kSystemAudioFailed : text;
        } catch (...) {
            failure = kSystemAudioFailed;
        }
        // A failed start comes back after the same wait: a reset or a
        // sign-out meanwhile ends this start here too.
        if (!current())
            co_return;
        if (failure)
            m_systemAudioNotice = std::move(failure);
        Q_EMIT systemAudioChanged();
    }

    CreateRecordingBody body;
    body.title = title;
    body.useCaseType = quilletkit::toWire(useCase);
    body.sourceType = QStringLiteral("live");
    body.language = language;
    Recording recording;
    try {
        recording = co_await m_api->createRecording(body);
    } catch (const APIError &error) {
        if (current())
            setPhase(Phase::Failed, error.message());
        co_return;
    } catch (...) {
        if (current())
            setPhase(Phase::Failed, kCreateFailed);
        co_return;
    }
    if (!current())
        co_return;

    setRecordingId(recording.id);
    m_recordingTitle = title;
    m_recordingUseCase = useCase;
    m_recordingLanguage = language;
    m_continuationChain = QStringList {recording.id};
    // Making the files waits on the disk: on a worker.
    auto making = [id = recording.id, title, useCase = quilletkit::toWire(useCase)] {
        return LocalRecordingBackup::create(id, title, useCase);
    };
    std::shared_ptr<LocalRecordingBackup> made = co_await inBackground(std::move(making));
    if (!current()) {
        // Let go on a worker: the backup's end waits for its writes.
        if (made) {
            made->discard();
            live::letGo(std::move(made));
        }
        co_return;
    }
    m_backup = std::move(made);
    // Nothing is said of it now: the end tells whether the service confirmed the audio.
    if (!m_backup)
        qCWarning(lcLiveStreamer) << "live recording runs without a local backup";
    m_backupFinalized = false;
    m_backupSegmentStartElapsed = 0;

    QString token;
    try {
        token = co_await m_api->fetchStreamToken();
    } catch (...) {
        if (current())
            setPhase(Phase::Failed, kAuthFailed);
        co_return;
    }
    if (!current())
        co_return;
    co_await connectSocket(std::move(token));
}

QCoro::Task<void> LiveAudioStreamer::connectSocket(QString token)
{
    const auto url = live::socketUrl(m_api->baseURL(), m_recordingId.value_or(QString()), token);
    if (!url) {
        setPhase(Phase::Failed, kCreateFailed);
        co_return;
    }
    setPhase(Phase::Connecting);
    QWebSocket *socket = openSocket(*url, firstConnectionTimeout);
    adoptSocket(socket);

    m_outbox = std::make_shared<ChunkOutbox>(nullptr, ChunkOutbox::defaultMaxPendingBytes);
    attachOutboxOnHandshake(socket, std::nullopt);
    m_audioPipe = std::make_shared<AudioPipe>(chunkBytes, nullptr, nullptr);
    setPipeCallbacks(m_backup);

    if (!installTap()) {
        setPhase(Phase::Failed, kNoInput);
        co_return;
    }
    QPointer<LiveAudioStreamer> self(this);
    const quint64 generation = m_generation;
    QString error;
    const bool started = co_await startEngineInBackground(&error);
    if (!self)
        co_return;
    // A reset meanwhile stops the engine after this start: the start ends with it.
    if (m_generation != generation) {
        QFuture<void> stopping = m_engineStart;
        co_await qCoro(stopping).waitForFinished();
        co_return;
    }
    if (!started) {
        setPhase(Phase::Failed, kEngineFailed + error);
        co_return;
    }
    setPhase(Phase::Recording);
    m_startedAt = m_env.clock();
    startTimers();
    m_watchdog.watch(m_engine.get(), *m_startedAt, m_env.automaticTimers);
    // The socket was refused (or broke) while the input was being opened:
    // the recording now runs, and goes after a socket the usual way.
    if (const auto failure = std::exchange(m_earlySocketFailure, std::nullopt))
        handleReceiveFailure(m_ws, *failure);
    // Messages that arrived during the start are read now.
    pumpMessages();
}

QCoro::Task<void> LiveAudioStreamer::stop()
{
    if (m_phase != Phase::Recording || m_stopping)
        co_return;
    m_stopping = true;
    QPointer<LiveAudioStreamer> self(this);
    const quint64 generation = m_generation;
    co_await stopCapture();
    // A reset meanwhile ended this recording; a failure or the service's
    // "done" ended it another way.
    if (!self || m_generation != generation)
        co_return;
    m_stopping = false;
    if (m_phase != Phase::Recording)
        co_return;
    const QByteArray rest = m_audioPipe ? m_audioPipe->drain() : QByteArray();
    if (!m_socketOpened) {
        m_stopping = true;
        co_await endBeforeConnecting();
        if (self && m_generation == generation)
            m_stopping = false;
        co_return;
    }
    endRecording(live::EndCause::Stopped, {}, rest);
}

void LiveAudioStreamer::stopLater()
{
    QCoro::connect(stop(), this, [] {});
}

void LiveAudioStreamer::pause()
{
    if (m_phase != Phase::Recording || m_isPaused || m_stopping)
        return;
    // The last tick before the pause, so the published time includes it.
    tickElapsed();
    setPaused(true);
    if (m_audioPipe)
        m_audioPipe->setPaused(true);
    if (m_startedAt)
        m_accumulated += m_env.clock() - *m_startedAt;
    m_elapsedTimer.stop();
    if (m_audioPipe) {
        const QByteArray rest = m_audioPipe->drain();
        if (!rest.isEmpty() && m_outbox)
            m_outbox->enqueue(rest);
    }
}

void LiveAudioStreamer::resume()
{
    if (m_phase != Phase::Recording || !m_isPaused || m_stopping)
        return;
    // An input that went away during the pause is reopened on a worker; its
    // audio flows once it runs.
    if (!engineRunning() && installTap())
        QCoro::connect(startEngineInBackground(nullptr), this, [](bool) {});
    setPaused(false);
    if (m_audioPipe)
        m_audioPipe->setPaused(false);
    m_startedAt = m_env.clock();
    if (m_env.automaticTimers)
        m_elapsedTimer.start();
    m_watchdog.restartFrom(
        m_env.clock(), m_audioPipe ? std::optional<qint64>(m_audioPipe->totalBytesIngested()) : std::nullopt);
}

void LiveAudioStreamer::reset()
{
    // Saved without the service's "done" and with its backup kept: the
    // recovery may offer it in this session, once it is no longer ours.
    const bool leftUnconfirmed = unconfirmed() && keptBackup() && m_backupFinalized;
    ++m_generation;
    m_watchdog.forget();
    m_reconnection.forget();
    m_stopping = false;
    m_savingTimer.stop();
    m_savingEnded = false;
    m_doneReceived = false;
    m_socketOpened = false;
    m_earlySocketFailure.reset();
    const QFuture<void> onDisk = endRecording(live::EndCause::Reset);
    if (leftUnconfirmed) {
        auto tell = [](QPointer<LiveAudioStreamer> self, QFuture<void> done) -> QCoro::Task<void> {
            co_await qCoro(done).waitForFinished();
            if (self)
                Q_EMIT self->leftForRecovery();
        };
        QCoro::connect(tell(QPointer<LiveAudioStreamer>(this), onDisk), this, [] {});
    }
}

bool LiveAudioStreamer::keepForQuit()
{
    if (!m_backup || m_backupFinalized)
        return false;
    // Nothing is left to keep turning at quit: the input stops here, so
    // that no audio comes after the backup is finalized.
    tickElapsed();
    m_watchdog.stopWatching();
    stopTimers();
    waitForEngineStart();
    if (m_engine && m_engine->isRunning())
        m_engine->stop();
    stopSystemAudio(true);
    m_backup->finalize(std::max(0.0, m_elapsed - m_backupSegmentStartElapsed), !m_socketOpened);
    m_backupFinalized = true;
    if (!m_backup->waitForWrites(quitWriteBound)) {
        // The disk has stalled: the final manifest waits behind audio that may
        // never be written. The one on disk is made to say what is known: not
        // confirmed, sent or not, its length whatever reached the file.
        LiveRecordingBackupManifest kept = m_backup->manifestSnapshot();
        kept.unsent = !m_socketOpened;
        LocalRecordingBackup::rewriteManifest(kept);
        qCWarning(lcLiveStreamer) << "quit during a live recording: the disk did not take all of its backup in time";
    }
    qCInfo(lcLiveStreamer) << "quit during a live recording: its backup is kept for recovery on next launch";
    return true;
}

int LiveAudioStreamer::keepAllForQuit()
{
    int kept = 0;
    for (LiveAudioStreamer *streamer : std::as_const(s_streamers))
        kept += streamer->keepForQuit() ? 1 : 0;
    return kept;
}

namespace {
/// Lets a capture's stream go on a worker, then the capture itself.
QCoro::Task<void> letGoOfCapture(std::unique_ptr<SystemAudioCapture> capture)
{
    co_await capture->stopInBackground();
}
} // namespace

void LiveAudioStreamer::stopSystemAudio(bool waitHere)
{
    for (const auto &c : std::as_const(m_systemAudioConnections))
        disconnect(c);
    m_systemAudioConnections.clear();
    std::unique_ptr<SystemAudioCapture> capture = std::move(m_systemAudio);
    m_mixing = false;
    const bool changed = m_isSystemAudioActive || m_hasConfirmedSystemAudio;
    m_isSystemAudioActive = false;
    m_hasConfirmedSystemAudio = false;
    if (changed)
        Q_EMIT systemAudioChanged();
    if (!capture)
        return;
    // The tap may still read the buffer until the next installation; it holds its own reference.
    if (waitHere)
        capture->stop();
    else
        QCoro::connect(letGoOfCapture(std::move(capture)), this, [] {});
}

// ---- diagnostics ----

void LiveAudioStreamer::recordDiagnostic(const QString &event, QMap<QString, QString> fields)
{
    if (m_recordingId)
        recordDiagnosticFor(*m_recordingId, event, std::move(fields));
}

void LiveAudioStreamer::recordDiagnosticFor(
    const QString &recordingId, const QString &event, QMap<QString, QString> fields)
{
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("elapsedSeconds"), QString::asprintf("%.1f", m_elapsed));
    fields.insert(QStringLiteral("engineRunning"), engineRunning() ? QStringLiteral("true") : QStringLiteral("false"));
    qCDebug(lcLiveStreamer) << "diagnostic" << event;
    Q_EMIT diagnosticRecorded(event, fields);
    QCoro::connect(postDiagnostic(QPointer<APIClient>(m_api), recordingId, fields), this, [] {});
}

} // namespace quillet
