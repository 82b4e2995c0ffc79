// LiveAudioStreamer's socket: opening and adopting one, the keep-alive, the
// messages the service sends over it, and the reconnection that goes after
// another socket (or a continuation) when it breaks.
#include "live/LiveAudioStreamer.h"

#include "core/TextTrim.h"

#include "live/AudioPipe.h"
#include "live/LetGo.h"
#include "live/LocalRecordingBackup.h"
#include "platform/Background.h"

#include "service/APIClient.h"
#include "service/HttpRoute.h"

#include "quilletkit/ChunkOutbox.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPromise>
#include <QTcpSocket>
#include <QWebSocket>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstddef>
#include <utility>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace quillet {

using live::letGo;
using quilletkit::WebSocketChunkSink;

namespace {

/// What the system knows of a socket's outgoing bytes.
struct Outgoing
{
    /// Bytes the peer has acknowledged since the connection began.
    quint64 acknowledged = 0;
    /// Bytes handed to the system that the peer has not acknowledged yet.
    int unacknowledged = 0;
};

/// On a link slower than the audio the system holds more than the socket
/// does (its buffer grows to megabytes), and nothing the socket sees moves
/// for minutes: only the peer's acknowledgements tell that bytes still leave.
std::optional<Outgoing> outgoing(const QWebSocket *socket)
{
    const auto *connection = socket->findChild<QAbstractSocket *>();
    const qintptr descriptor = connection ? connection->socketDescriptor() : -1;
    if (descriptor < 0)
        return std::nullopt;
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return std::nullopt;
    Outgoing out;
    out.acknowledged = info.tcpi_bytes_acked;
    if (::ioctl(int(descriptor), SIOCOUTQ, &out.unacknowledged) != 0)
        out.unacknowledged = 0;
    return out;
}

} // namespace

// ---- the socket ----

QWebSocket *LiveAudioStreamer::openSocket(const QUrl &url, double timeoutSeconds)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    WebSocketChunkSink::prepare(socket);
    socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingMessageBytes));
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::min(timeoutSeconds * 1000.0, 2147483647.0)));
    // The socket takes the requests' route, decided off this thread; until
    // then it waits unopened, as a socket still connecting would.
    [](QPointer<QWebSocket> socket, QPointer<QNetworkAccessManager> session, QNetworkRequest request) -> QCoro::Task<> {
        const std::optional<QNetworkProxy> route = co_await http::decideProxy(session, request.url());
        if (!socket || !route)
            co_return;
        socket->setProxy(*route);
        socket->open(request);
    }(socket, m_api ? m_api->session() : nullptr, request);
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
    m_lastWrittenAt = m_lastHeardAt;
    m_lastAcknowledged = 0;
    m_pingSent = false;
    // Audio left for the system: the link carries, and the sink has room again.
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        if (socket != m_ws)
            return;
        m_lastWrittenAt = m_env.clock();
        if (m_outbox)
            m_outbox->sendHeld();
    });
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

void LiveAudioStreamer::attachOutboxOnHandshake(QWebSocket *socket, std::optional<QString> replayedFor)
{
    // Until the handshake is done the audio waits in the outbox, within its
    // byte cap; handed to the socket it would wait there without a limit.
    const auto attach = [this, socket, replayedFor] {
        if (m_ws != socket || !m_outbox)
            return;
        m_outbox->attach(makeSink(socket));
        const qint64 dropped = m_outbox->droppedBytes();
        // Told to the recording the held audio belongs to, not to a
        // continuation the switch has moved on to meanwhile.
        if (replayedFor && dropped >= 1)
            recordDiagnosticFor(*replayedFor, QStringLiteral("reconnectReplayTruncated"),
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
    const double now = m_env.clock();
    const double silent = now - m_lastHeardAt;
    // On a link slower than the audio the pong waits behind what the socket
    // and the system still hold; while that keeps moving out the link is
    // slow, not dead.
    // Pings and the like are a few bytes: a peer gone quiet may still take
    // them, and only audio's worth counts as moving.
    qint64 waiting = m_ws->bytesToWrite();
    if (const auto out = outgoing(m_ws)) {
        if (out->acknowledged >= m_lastAcknowledged + keepAliveProgressBytes) {
            m_lastAcknowledged = out->acknowledged;
            m_lastWrittenAt = now;
        }
        waiting += out->unacknowledged;
    }
    const bool movingOut = waiting >= keepAliveProgressBytes && now - m_lastWrittenAt < keepAliveGiveUpAfter;
    if (silent >= keepAliveGiveUpAfter && !movingOut) {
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
    // What the service says while the input is still being opened waits for
    // the recording to run: its "done" or "error" ends that recording, not a
    // start still under way.
    if (m_handlingMessage || m_inbox.isEmpty() || m_phase == Phase::Connecting)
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
        applySegments(*segments);
    } else if (const auto *done = std::get_if<live::DoneMessage>(&*message)) {
        co_await handleDone(*done);
    } else if (const auto *error = std::get_if<live::ErrorMessage>(&*message)) {
        failFromService(error->message);
    }
}

void LiveAudioStreamer::failFromService(const std::optional<QString> &message)
{
    // A message that shows nothing explains nothing: the default sentence stands in.
    failConnection(message && !showsNothing(*message) ? *message : QStringLiteral("An error occurred."));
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
        details.socketOpened = m_socketOpened;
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

QCoro::Task<bool> LiveAudioStreamer::opened(QPointer<QWebSocket> socket)
{
    if (!socket)
        co_return false;
    // Settled once, by whichever comes first. The connections live with
    // `watch`, so none outlasts the wait.
    auto promise = std::make_shared<QPromise<bool>>();
    const QFuture<bool> outcome = promise->future();
    promise->start();
    const auto settle = [promise](bool value) {
        if (promise->future().isFinished())
            return;
        promise->addResult(value);
        promise->finish();
    };
    const auto watch = std::make_unique<QObject>();
    connect(socket, &QWebSocket::connected, watch.get(), [settle] { settle(true); });
    connect(socket, &QWebSocket::disconnected, watch.get(), [settle] { settle(false); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), watch.get(),
        [settle](QAbstractSocket::SocketError) { settle(false); });
    connect(socket, &QObject::destroyed, watch.get(), [settle] { settle(false); });
    connect(this, &LiveAudioStreamer::phaseChanged, watch.get(), [this, settle] {
        if (m_phase != Phase::Recording)
            settle(false);
    });
    // QWebSocket applies no time-out to its opening handshake.
    auto *timer = new QTimer(watch.get());
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, watch.get(), [settle] { settle(false); });
    timer->start(int(std::clamp(m_env.handshakeTimeout * 1000.0, 0.0, 2147483647.0)));
    QPointer<LiveAudioStreamer> self(this);
    const bool handshakeDone = co_await qCoro(outcome).waitForFinished();
    if (!self)
        co_return false;
    if (handshakeDone && socket && socket->state() == QAbstractSocket::ConnectedState && m_phase == Phase::Recording)
        co_return true;
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
    co_return false;
}

QCoro::Task<QPointer<QWebSocket>> LiveAudioStreamer::openWhileRecording(QUrl url)
{
    if (m_phase != Phase::Recording)
        co_return QPointer<QWebSocket>();
    QPointer<QWebSocket> socket = openSocket(url, reconnectionTimeout);
    const bool open = co_await opened(socket);
    co_return open ? socket : QPointer<QWebSocket>();
}

QCoro::Task<bool> LiveAudioStreamer::resumeOn(QUrl url)
{
    QPointer<LiveAudioStreamer> self(this);
    const QPointer<QWebSocket> socket = co_await openWhileRecording(url);
    if (!self || !socket)
        co_return false;
    switchSocket(socket, m_backup);
    co_return true;
}

QCoro::Task<bool> LiveAudioStreamer::continueIn(QString newRecordingId, QUrl url)
{
    QPointer<LiveAudioStreamer> self(this);
    const quint64 generation = m_generation;
    QPointer<QWebSocket> socket = co_await openWhileRecording(url);
    if (!self || !socket)
        co_return false;
    // Making the files waits on the disk: on a worker, while the audio still
    // goes to the backup it goes to now.
    auto making = [id = newRecordingId, title = m_recordingTitle, useCase = quilletkit::toWire(m_recordingUseCase)] {
        return LocalRecordingBackup::create(id, title, useCase);
    };
    std::shared_ptr<LocalRecordingBackup> next = co_await inBackground(std::move(making));
    if (!self || m_generation != generation || m_phase != Phase::Recording || !socket) {
        if (next) {
            next->discard();
            letGo(std::move(next));
        }
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        co_return false;
    }
    if (m_backup)
        m_backup->finalize(std::max(0.0, m_elapsed - m_backupSegmentStartElapsed));
    noteBackupGap();
    if (!next)
        qCWarning(lcLiveStreamer) << "the continuation runs without a local backup";
    switchSocket(socket, next);
    letGo(std::exchange(m_backup, next));
    m_backupFinalized = false;
    m_backupSegmentStartElapsed = m_elapsed;
    m_continuationChain.append(newRecordingId);
    setRecordingId(newRecordingId);
    clearSegments();
    co_return true;
}

void LiveAudioStreamer::switchSocket(QWebSocket *socket, const std::shared_ptr<LocalRecordingBackup> &backup)
{
    setPipeCallbacks(backup);
    adoptSocket(socket);
    // Called before a continuation takes over the recording id.
    attachOutboxOnHandshake(socket, m_recordingId);
}

} // namespace quillet
