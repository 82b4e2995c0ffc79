#include "live/LiveAudioStreamer.h"

#include "service/APIClient.h"
#include "platform/AudioInputs.h"
#include "live/AudioPipe.h"
#include "live/LetGo.h"
#include "capture/AudioRecorder.h"
#include "live/LiveTap.h"
#include "live/LocalRecordingBackup.h"
#include "capture/SystemAudioCapture.h"

#include "quilletkit/ChunkOutbox.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace quillet {

using live::letGo;

Q_LOGGING_CATEGORY(lcLiveStreamer, "com.quillet.macos.liveStreamer")

using quilletkit::ChunkOutbox;
using quilletkit::UseCaseType;
using quilletkit::WebSocketChunkSink;

namespace {

const QString kMicDenied = QStringLiteral("Microphone access denied. Enable it in Settings → Privacy → Microphone.");
const QString kCreateFailed = QStringLiteral("Couldn't create recording — please try again.");
const QString kAuthFailed = QStringLiteral("Authentication error — please refresh.");
const QString kNoInput = QStringLiteral("No microphone input is available.");
const QString kEngineFailed = QStringLiteral("Couldn't start the audio engine: ");
const QString kCaptureDead = QStringLiteral(
    "Recording stopped — no audio was being captured. Check that your microphone isn’t in use by another app or a "
    "disconnected device, then start again.");
const QString kSystemAudioStopped
    = QStringLiteral("System audio capture stopped unexpectedly — still recording your microphone.");
const QString kSystemAudioFailed = QStringLiteral("Couldn't capture system audio — recording your microphone only.");
const QString kNoBackup
    = QStringLiteral("Quillet couldn't make a local backup of this recording. The live recording goes on without one.");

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
}

LiveAudioStreamer::~LiveAudioStreamer()
{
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

void LiveAudioStreamer::setSegments(QList<live::Segment> segments)
{
    m_segments = std::move(segments);
    m_segmentRows.setSegments(m_segments);
    Q_EMIT segmentsChanged();
}

QVariantList LiveAudioStreamer::segmentsForQml() const
{
    QVariantList list;
    list.reserve(m_segments.size());
    for (const auto &s : m_segments) {
        list.append(QVariantMap {{QStringLiteral("id"), s.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("start"), double(s.start)}, {QStringLiteral("end"), double(s.end)},
            {QStringLiteral("text"), s.text}});
    }
    return list;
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
    setSegments({});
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

    if (!m_env.microphoneAccess || !m_env.microphoneAccess()) {
        setPhase(Phase::Failed, kMicDenied);
        co_return;
    }

    if (systemAudioTarget && m_env.makeSystemAudioCapture) {
        auto capture = m_env.makeSystemAudioCapture();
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
            m_systemAudioNotice = text.isEmpty() ? kSystemAudioFailed : text;
        } catch (...) {
            m_systemAudioNotice = kSystemAudioFailed;
        }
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
    m_backup = LocalRecordingBackup::create(recording.id, title, quilletkit::toWire(useCase));
    if (!m_backup) {
        qCWarning(lcLiveStreamer) << "live recording runs without a local backup";
        setBackupNotice(kNoBackup);
    }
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
    attachOutboxOnHandshake(socket, false);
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
}

QWebSocket *LiveAudioStreamer::openSocket(const QUrl &url, double timeoutSeconds)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    WebSocketChunkSink::prepare(socket);
    socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingMessageBytes));
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::min(timeoutSeconds * 1000.0, 2147483647.0)));
    socket->open(request);
    WebSocketChunkSink::sendTextQueued(socket, live::startMessage());
    return socket;
}

void LiveAudioStreamer::adoptSocket(QWebSocket *socket)
{
    if (m_ws && m_ws != socket) {
        // The previous socket is let go: its messages and failures no longer count.
        m_ws->disconnect(this);
        m_ws->deleteLater();
    }
    m_ws = socket;
    m_inbox.clear();
    m_inboxBytes = 0;
    m_lastHeardAt = m_env.clock();
    m_pingSent = false;
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this, socket](const QString &text) { onTextMessage(socket, text); });
    // Whatever comes from the service shows that the connection carries.
    const auto heard = [this, socket] {
        if (socket == m_ws)
            heardFromService();
    };
    connect(socket, &QWebSocket::binaryMessageReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    connect(socket, &QWebSocket::connected, this, heard);
    // One failure per socket: whichever of the two signals comes first.
    auto failed = std::make_shared<bool>(false);
    const auto onFailure = [this, socket, failed](const QString &why) {
        if (*failed)
            return;
        *failed = true;
        handleReceiveFailure(socket, why);
    };
    connect(socket, &QWebSocket::disconnected, this, [this, socket, onFailure, failed] {
        // The socket closed itself on a message past its limit: the service
        // misbehaves, and another connection would only be sent the same.
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData && !*failed && socket == m_ws) {
            *failed = true;
            failFromService(std::nullopt);
            return;
        }
        onFailure(
            socket->closeReason().isEmpty() ? QStringLiteral("The connection was closed.") : socket->closeReason());
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [socket, onFailure](QAbstractSocket::SocketError) { onFailure(socket->errorString()); });
    if (socket->state() == QAbstractSocket::ConnectedState) {
        m_socketOpened = true;
        return;
    }
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_ws)
            m_socketOpened = true;
    });
    // QWebSocket applies no time-out to its opening handshake: a server that
    // accepts the connection and never answers would hold it for ever.
    auto *handshake = new QTimer(socket);
    handshake->setSingleShot(true);
    handshake->setInterval(int(std::clamp(m_env.handshakeTimeout * 1000.0, 0.0, 2147483647.0)));
    connect(socket, &QWebSocket::connected, handshake, &QTimer::stop);
    connect(handshake, &QTimer::timeout, this, [socket, onFailure] {
        if (socket->state() == QAbstractSocket::ConnectedState)
            return;
        QPointer<QWebSocket> guard(socket);
        onFailure(QStringLiteral("The connection's opening handshake timed out."));
        if (guard)
            guard->abort();
    });
    handshake->start();
}

void LiveAudioStreamer::dropSocket()
{
    if (!m_ws)
        return;
    QWebSocket *socket = m_ws.data();
    m_ws.clear();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_inbox.clear();
    m_inboxBytes = 0;
}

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
    ++m_generation;
    m_watchdog.forget();
    m_reconnection.forget();
    m_stopping = false;
    m_savingTimer.stop();
    m_savingEnded = false;
    m_socketOpened = false;
    m_earlySocketFailure.reset();
    endRecording(live::EndCause::Reset);
}

void LiveAudioStreamer::stopSystemAudio()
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
    if (capture) {
        // The tap may still read the buffer until the next installation; it holds its own reference.
        capture->stop();
    }
}

// ---- the capture watchdog and diagnostics ----

LiveCaptureWatchdog::Hooks LiveAudioStreamer::watchdogHooks()
{
    LiveCaptureWatchdog::Hooks hooks;
    hooks.clock = [this] { return m_env.clock(); };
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

void LiveAudioStreamer::recordDiagnostic(const QString &event, QMap<QString, QString> fields)
{
    if (!m_recordingId)
        return;
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("elapsedSeconds"), QString::asprintf("%.1f", m_elapsed));
    fields.insert(QStringLiteral("engineRunning"), engineRunning() ? QStringLiteral("true") : QStringLiteral("false"));
    qCDebug(lcLiveStreamer) << "diagnostic" << event;
    Q_EMIT diagnosticRecorded(event, fields);
    QCoro::connect(postDiagnostic(QPointer<APIClient>(m_api), *m_recordingId, fields), this, [] {});
}

// ---- messages from the service ----

void LiveAudioStreamer::onTextMessage(QWebSocket *socket, const QString &text)
{
    if (socket != m_ws)
        return;
    heardFromService();
    QByteArray utf8 = text.toUtf8();
    const qint64 cost = utf8.size() + waitingMessageOverhead;
    if (m_inboxBytes + cost > maxWaitingBytes) {
        failFromService(std::nullopt);
        return;
    }
    m_inboxBytes += cost;
    m_inbox.append(std::move(utf8));
    pumpMessages();
}

void LiveAudioStreamer::pumpMessages()
{
    if (m_handlingMessage || m_inbox.isEmpty())
        return;
    m_handlingMessage = true;
    const QByteArray next = m_inbox.takeFirst();
    m_inboxBytes -= next.size() + waitingMessageOverhead;
    QCoro::connect(handleMessage(next), this, [this] {
        m_handlingMessage = false;
        pumpMessages();
    });
}

QCoro::Task<void> LiveAudioStreamer::handleMessage(QByteArray utf8)
{
    const auto message = live::parseServerMessage(utf8);
    if (!message)
        co_return;
    if (const auto *segments = std::get_if<live::SegmentsMessage>(&*message)) {
        QList<live::Segment> list = m_segments;
        live::applySegments(list, *segments);
        setSegments(std::move(list));
    } else if (const auto *done = std::get_if<live::DoneMessage>(&*message)) {
        co_await handleDone(*done);
    } else if (const auto *error = std::get_if<live::ErrorMessage>(&*message)) {
        failFromService(error->message);
    }
}

void LiveAudioStreamer::failFromService(const std::optional<QString> &message)
{
    // A blank message explains nothing: the default sentence stands in.
    failConnection(message && !message->trimmed().isEmpty() ? *message : QStringLiteral("An error occurred."));
}

void LiveAudioStreamer::failConnection(const QString &message)
{
    if (m_phase != Phase::Recording)
        return;
    endRecording(live::EndCause::ConnectionFailed, message);
}

// ---- reconnection ----

void LiveAudioStreamer::handleReceiveFailure(QWebSocket *socket, const QString &error)
{
    if (socket != m_ws)
        return;
    // Closed after the stop: no "done" can follow.
    if (m_phase == Phase::Processing && !m_finished) {
        finishSavingLater();
        return;
    }
    // The first socket may fail before the input has opened: the failure
    // waits for the recording to run rather than leave it without a socket.
    if (m_phase == Phase::Connecting) {
        m_earlySocketFailure = error;
        return;
    }
    if (m_phase != Phase::Recording)
        return;
    recordDiagnostic(QStringLiteral("wsReceiveFailure"), {{QStringLiteral("error"), error.left(200)}});
    QCoro::connect(m_reconnection.run(), this, [] {});
}

LiveReconnection::Hooks LiveAudioStreamer::reconnectionHooks()
{
    LiveReconnection::Hooks hooks;
    hooks.sleep = [this](double seconds) { return m_env.sleep(seconds); };
    hooks.isRecording = [this] { return m_phase == Phase::Recording; };
    hooks.canCarryOn = [this] { return m_phase == Phase::Recording && m_audioPipe; };
    hooks.details = [this] {
        LiveReconnection::Details details;
        details.recordingId = m_recordingId;
        details.title = m_recordingTitle;
        details.useCase = m_recordingUseCase;
        details.language = m_recordingLanguage;
        if (!m_continuationChain.isEmpty())
            details.continues = m_continuationChain.last();
        return details;
    };
    hooks.publishReconnecting = [this](bool running) { setReconnecting(running); };
    hooks.holdAudio = [this] {
        if (m_outbox)
            m_outbox->detach();
    };
    hooks.resumeOn = [this](const QUrl &url) { return resumeOn(url); };
    hooks.continueIn = [this](const QString &id, const QUrl &url) { return continueIn(id, url); };
    hooks.giveUp = [this] { return giveUpReconnecting(); };
    hooks.report
        = [this](const QString &event, QMap<QString, QString> fields) { recordDiagnostic(event, std::move(fields)); };
    return hooks;
}

QCoro::Task<void> LiveAudioStreamer::giveUpReconnecting()
{
    if (m_socketOpened) {
        failConnection(live::connectionLostSentence());
        co_return;
    }
    // No socket of this recording ever opened: the service holds none of its
    // audio, so it is not told as saved. It ends as a stop before the socket
    // opened does: kept here for recovery.
    co_await stop();
}

bool LiveAudioStreamer::resumeOn(const QUrl &url)
{
    if (m_phase != Phase::Recording)
        return false;
    QWebSocket *socket = openSocket(url, reconnectionTimeout);
    if (m_phase != Phase::Recording) {
        socket->deleteLater();
        return false;
    }
    switchSocket(socket, m_backup);
    return true;
}

bool LiveAudioStreamer::continueIn(const QString &newRecordingId, const QUrl &url)
{
    if (m_phase != Phase::Recording)
        return false;
    QWebSocket *socket = openSocket(url, reconnectionTimeout);
    if (m_backup)
        m_backup->finalize(std::max(0.0, m_elapsed - m_backupSegmentStartElapsed));
    std::shared_ptr<LocalRecordingBackup> next
        = LocalRecordingBackup::create(newRecordingId, m_recordingTitle, quilletkit::toWire(m_recordingUseCase));
    noteBackupGap();
    if (!next && m_backupNotice.isEmpty())
        setBackupNotice(kNoBackup);
    switchSocket(socket, next);
    letGo(std::exchange(m_backup, next));
    m_backupFinalized = false;
    m_backupSegmentStartElapsed = m_elapsed;
    m_continuationChain.append(newRecordingId);
    setRecordingId(newRecordingId);
    setSegments({});
    return true;
}

void LiveAudioStreamer::switchSocket(QWebSocket *socket, const std::shared_ptr<LocalRecordingBackup> &backup)
{
    setPipeCallbacks(backup);
    adoptSocket(socket);
    attachOutboxOnHandshake(socket, true);
}

void LiveAudioStreamer::attachOutboxOnHandshake(QWebSocket *socket, bool replay)
{
    // Until the handshake is done the audio waits in the outbox, within its
    // byte cap; handed to the socket it would wait there without a limit.
    const auto attach = [this, socket, replay] {
        if (m_ws != socket || !m_outbox)
            return;
        m_outbox->attach(makeSink(socket));
        const qint64 dropped = m_outbox->droppedBytes();
        if (replay && dropped >= 1)
            recordDiagnostic(QStringLiteral("reconnectReplayTruncated"),
                {{QStringLiteral("droppedBytes"), QString::number(dropped)}});
    };
    if (socket->state() == QAbstractSocket::ConnectedState)
        attach();
    else
        connect(socket, &QWebSocket::connected, this, attach, Qt::SingleShotConnection);
}

std::shared_ptr<quilletkit::ChunkSink> LiveAudioStreamer::makeSink(QWebSocket *socket) const
{
    if (m_env.makeChunkSink)
        return m_env.makeChunkSink(socket);
    return std::make_shared<WebSocketChunkSink>(socket);
}

void LiveAudioStreamer::heardFromService()
{
    m_lastHeardAt = m_env.clock();
    m_pingSent = false;
}

void LiveAudioStreamer::keepAliveTick()
{
    if (m_phase != Phase::Recording || m_isReconnecting || !m_ws || m_ws->state() != QAbstractSocket::ConnectedState)
        return;
    const double silent = m_env.clock() - m_lastHeardAt;
    if (silent >= keepAliveGiveUpAfter) {
        // The peer is gone without a word (a link that died, a proxy that
        // stopped reading): the socket is given up as broken, and the
        // recording goes after another one; the reconnection detaches the
        // outbox before the socket is closed.
        const QPointer<QWebSocket> socket = m_ws;
        socket->disconnect(this);
        handleReceiveFailure(socket, QStringLiteral("The connection stopped answering."));
        if (socket)
            socket->abort();
        return;
    }
    if (silent >= keepAlivePingAfter && !m_pingSent) {
        m_pingSent = true;
        m_ws->ping();
    }
}

} // namespace quillet
