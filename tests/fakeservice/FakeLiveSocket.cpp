/*
 * Plays the server end of live WebSocket sessions. The upgrade handler set on the service refuses,
 * holds or hands over each TCP connection; after the handshake, accept() records a Session, and
 * its index in the list is what the signals and the per-session calls use. Stalling and throttling
 * act on the TCP connection beneath the WebSocket, so accept() matches the two. The waits run the
 * event loop on the calling thread, which lets the sockets progress meanwhile.
 */
#include "FakeLiveSocket.h"

#include "FakeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

#include <sys/socket.h>

namespace quillet::test {

QByteArray FakeLiveSocket::Session::audio() const
{
    QByteArray all;
    for (const QByteArray &chunk : chunks)
        all += chunk;
    return all;
}

// Looks for the exact characters, so a message with a space after the colon does not count as
// done.
bool FakeLiveSocket::Session::receivedDone() const
{
    for (const QString &text : texts) {
        if (text.contains(QLatin1String(R"("type":"done")")))
            return true;
    }
    return false;
}

FakeLiveSocket::FakeLiveSocket(FakeService &service, QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("fake-live"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeLiveSocket::accept);
    service.setUpgradeHandler([this](QTcpSocket *socket) {
        // Refusing goes before holding. With refuseNext at 2 and refuse off, the next two
        // connections are refused and the third goes on; the count stops at 0.
        if (refuse || refuseNext > 0) {
            refuseNext = std::max(refuseNext - 1, 0);
            refuseConnection(socket);
            return;
        }
        if (holdHandshakes) {
            m_held.append(socket);
            return;
        }
        // Remembered so that accept() can find the TCP socket under the WebSocket the server makes
        // from it.
        m_handedOver.append(socket);
        m_server->handleConnection(socket);
    });
}

void FakeLiveSocket::refuseConnection(QTcpSocket *socket)
{
    ++refused;
    if (refuseStatus > 0) {
        socket->readAll(); // the handshake's request, so the close is not a reset
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(refuseStatus)
            + " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    // Without a status to send, the client sees its connection break instead of an HTTP answer.
    socket->abort();
    socket->deleteLater();
}

void FakeLiveSocket::releaseHandshakes()
{
    holdHandshakes = false;
    // The list is emptied before the loop, and each entry is a guarded pointer: a client that gave
    // up while held is null or no longer connected, and is skipped.
    const auto held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &socket : held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            m_handedOver.append(socket);
            m_server->handleConnection(socket);
        }
    }
}

void FakeLiveSocket::refuseHeldHandshakes()
{
    holdHandshakes = false;
    const auto held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &socket : held) {
        // Goes through the same refusal as new connections, so refuseStatus applies and refused
        // counts it.
        if (socket)
            refuseConnection(socket);
    }
}

FakeLiveSocket::~FakeLiveSocket()
{
    for (const auto &session : std::as_const(m_sessions)) {
        if (session->socket)
            session->socket->abort();
    }
}

void FakeLiveSocket::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto session = std::make_shared<Session>();
        const QUrl url = socket->requestUrl();
        session->path = url.path();
        // The last path segment: "/live/rec-7" gives "rec-7".
        session->recordingId = url.path().section(QLatin1Char('/'), -1);
        session->token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        session->socket = socket;
        // Deleted sockets go first, because the loop below dereferences every entry.
        m_handedOver.removeIf([](const QPointer<QTcpSocket> &c) { return c.isNull(); });
        for (const QPointer<QTcpSocket> &connection : std::as_const(m_handedOver)) {
            // Both objects describe the same TCP connection, so the client's port is the same on
            // each.
            if (connection->peerPort() == socket->peerPort())
                session->connection = connection;
        }
        // Taken before the append, so it is the new session's position; sessions stay in the list
        // after closing, which keeps earlier indexes valid.
        const int index = int(m_sessions.size());
        m_sessions.append(session);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, session, index](const QString &text) {
            session->texts.append(text);
            Q_EMIT textReceived(index, text);
            if (onText)
                onText(index, text);
            // Runs after onText, so a test's own messages precede this answer, and the socket is
            // checked in case the callback ended it.
            if (autoDone && text.contains(QLatin1String(R"("type":"done")")) && session->socket) {
                session->socket->sendTextMessage(
                    QStringLiteral(R"({"type":"done","recording_id":"%1"})").arg(session->recordingId));
            }
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, session, index](const QByteArray &bytes) {
            // With keepAudio off the bytes are dropped, but the signal still reports their size.
            if (keepAudio)
                session->chunks.append(bytes);
            Q_EMIT binaryReceived(index, bytes.size());
        });
        connect(socket, &QWebSocket::disconnected, this, [session] { session->closed = true; });
        // Comes last, when the session is listed and its handlers are connected, so a slot can use
        // the index at once.
        Q_EMIT sessionOpened(index);
    }
}

void FakeLiveSocket::sendText(int session, const QString &text)
{
    // An index past the end or a socket already gone makes this do nothing; the index must not be
    // negative.
    if (session < m_sessions.size() && m_sessions.at(session)->socket)
        m_sessions.at(session)->socket->sendTextMessage(text);
}

void FakeLiveSocket::sendBinary(int session, const QByteArray &bytes)
{
    if (session < m_sessions.size() && m_sessions.at(session)->socket)
        m_sessions.at(session)->socket->sendBinaryMessage(bytes);
}

void FakeLiveSocket::drop(int session)
{
    // Aborting skips the WebSocket close handshake, so the client sees a lost connection rather
    // than an orderly end.
    if (session < m_sessions.size() && m_sessions.at(session)->socket)
        m_sessions.at(session)->socket->abort();
}

void FakeLiveSocket::stall(int session)
{
    if (session >= m_sessions.size())
        return;
    const auto &s = m_sessions.at(session);
    if (!s->connection)
        qFatal("the session's connection is not known");
    // What arrives stays unread: the socket's buffer fills, then the
    // system's, and the client's writes stop being taken.
    delete s->connection->findChild<QTimer *>(QStringLiteral("throttle"));
    // One byte is the smallest limit, as 0 would mean an unlimited buffer. The throttle timer has
    // to be gone by now, since its ticks would go on delivering data.
    s->connection->setReadBufferSize(1);
    // The WebSocket is no longer told of readyRead, so it stops emptying the buffer.
    s->connection->blockSignals(true);
}

void FakeLiveSocket::throttle(int session, int bytesPerSecond)
{
    if (session >= m_sessions.size())
        return;
    const auto s = m_sessions.at(session);
    QTcpSocket *connection = s->connection;
    if (!connection)
        qFatal("the session's connection is not known");
    // A small receive window, so that what the reader has not taken stays
    // unacknowledged with the sender rather than in this side's system.
    const int window = 4096;
    ::setsockopt(int(connection->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    constexpr int tickMs = 50;
    // At 32000 bytes per second a tick carries 32000 * 50 / 1000 = 1600 bytes. At 10 the division
    // gives 0, raised to 1 because a buffer size of 0 means no limit.
    const qint64 perTick = std::max<qint64>(1, qint64(bytesPerSecond) * tickMs / 1000);
    connection->setReadBufferSize(perTick);
    // The socket reads only when told, a tick's worth at a time.
    connection->blockSignals(true);
    // Owned by the connection, so it ends with it; stall() finds it by its name.
    auto *timer = new QTimer(connection);
    timer->setObjectName(QStringLiteral("throttle"));
    connect(timer, &QTimer::timeout, connection, [connection, s] {
        // The session's socket takes what the connection holds, at most a
        // tick's worth; then the connection reads the next from the system.
        const qint64 held = connection->bytesAvailable();
        if (held > 0) {
            // Counts bytes as they came over TCP, WebSocket framing included, not just audio.
            s->carried += held;
            connection->blockSignals(false);
            Q_EMIT connection->readyRead();
            connection->blockSignals(true);
        }
        // A zero wait takes what the system already has, up to the buffer size, without blocking.
        // Signals are blocked again by now, so these bytes stay until the next tick.
        connection->waitForReadyRead(0);
    });
    timer->start(tickMs);
}

// A pong shows that the client has read all sent before the ping, because messages arrive in
// order. Returns false on timeout or when the session has no socket.
bool FakeLiveSocket::waitForClientToRead(int session, int timeout)
{
    if (session >= m_sessions.size() || !m_sessions.at(session)->socket)
        return false;
    QWebSocket *socket = m_sessions.at(session)->socket;
    bool answered = false;
    const auto connection = connect(socket, &QWebSocket::pong, this, [&answered] { answered = true; });
    socket->ping();
    const bool ok = waitUntil([&] { return answered; }, timeout);
    // The handler refers to a local variable, so it must not outlive this call.
    disconnect(connection);
    return ok;
}

bool FakeLiveSocket::waitForSessions(int count, int timeout)
{
    // Counts every session opened so far, closed ones included.
    return waitUntil([&] { return m_sessions.size() >= count; }, timeout);
}

bool FakeLiveSocket::waitUntil(const std::function<bool()> &condition, int timeout)
{
    QDeadlineTimer deadline(timeout);
    // Each pass waits at most 10 ms, so the deadline is noticed even when no events arrive. The
    // final check accepts a condition met during the last pass.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return condition();
}

} // namespace quillet::test
