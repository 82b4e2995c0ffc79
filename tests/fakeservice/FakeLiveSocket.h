#pragma once

// FakeLiveSocket: the live-transcription WebSocket of the fake service. It
// takes over handshakes that reach the FakeService's port (so the socket lives
// on the same host and port as the REST fake), records every session's path,
// token, text messages and audio bytes, and lets a test answer, drop or refuse.
//
//     FakeService fake; fake.start();
//     FakeLiveSocket live(fake);
//     live.autoDone = true;                   // answer "done" with "done"
//     ... start a live recording ...
//     QVERIFY(live.waitForSessions(1));
//     live.sendText(0, R"({"type":"segments","segments":[...]})");
//     live.drop(0);                           // the client sees a broken socket
//     live.stall(0);                          // the peer is gone without a word

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <QWebSocket>
class QWebSocketServer;
class QTcpSocket;

namespace quillet::test {

class FakeService;

class FakeLiveSocket : public QObject
{
    Q_OBJECT
public:
    struct Session
    {
        QString path; ///< request path, percent-decoded ("/api/ws/live/abc")
        QString recordingId; ///< the last path segment
        QString token; ///< the "token" query item
        QStringList texts; ///< text messages in arrival order
        QList<QByteArray> chunks; ///< binary messages in arrival order
        QPointer<QWebSocket> socket;
        /// The connection under `socket`, which `stall` stops reading.
        QPointer<QTcpSocket> connection;
        bool closed = false;
        /// Bytes a throttled link has carried so far.
        qint64 carried = 0;

        [[nodiscard]] QByteArray audio() const;
        [[nodiscard]] bool receivedDone() const;
    };

    explicit FakeLiveSocket(FakeService &service, QObject *parent = nullptr);
    ~FakeLiveSocket() override;

    [[nodiscard]] const QList<std::shared_ptr<Session>> &sessions() const { return m_sessions; }
    /// Sends a text message to one session.
    void sendText(int session, const QString &text);
    void sendBinary(int session, const QByteArray &bytes);
    /// Breaks one session's connection without a closing handshake.
    void drop(int session);
    /// The session's peer goes quiet without closing anything, as a link that
    /// died or a proxy that stopped reading: nothing the client sends is read
    /// or answered (not even its pings) and nothing more is sent to it.
    void stall(int session);
    /// The session's link carries `bytesPerSecond` from the client, as an
    /// uplink slower than the audio does: what it has not carried yet waits
    /// with the client, unacknowledged, and the client's pings wait behind it.
    /// `stall` stops it.
    void throttle(int session, int bytesPerSecond);
    /// Pings the client and waits for its pong: everything sent to the session
    /// before has then been read by the client.
    bool waitForClientToRead(int session, int timeout = 5000);
    /// Runs the event loop until `count` sessions were opened.
    bool waitForSessions(int count, int timeout = 5000);
    /// Runs the event loop until `condition` holds.
    static bool waitUntil(const std::function<bool()> &condition, int timeout = 5000);

    /// Answer a "done" text with {"type":"done","recording_id":<id>}.
    bool autoDone = false;
    /// Refuse new handshakes: the connection is closed at once, or answered
    /// with `refuseStatus` when set (a proxy that knows no such route says 404).
    bool refuse = false;
    int refuseStatus = 0;
    /// Refuse this many of the next handshakes, then take them again.
    int refuseNext = 0;
    /// Handshakes refused so far.
    int refused = 0;
    /// Hold new handshakes unanswered until `releaseHandshakes` (a stalled server).
    bool holdHandshakes = false;
    /// Handshakes held now, open or not.
    [[nodiscard]] int heldHandshakes() const { return int(m_held.size()); }
    /// Answers the held handshakes whose connections are still open.
    void releaseHandshakes();
    /// Refuses the held handshakes, as `refuse` and `refuseStatus` say.
    void refuseHeldHandshakes();
    /// Off: audio is counted through `binaryReceived` but not kept in `chunks`
    /// (a long-running demo service would otherwise hold every recording).
    bool keepAudio = true;
    /// Called for every text message a session receives (after it is recorded).
    std::function<void(int session, const QString &text)> onText;

Q_SIGNALS:
    void sessionOpened(int index);
    void textReceived(int index, const QString &text);
    /// A session received one binary message of `bytes` bytes.
    void binaryReceived(int index, qsizetype bytes);

private:
    void accept();
    void refuseConnection(QTcpSocket *socket);

    QWebSocketServer *m_server;
    QList<std::shared_ptr<Session>> m_sessions;
    QList<QPointer<QTcpSocket>> m_held;
    /// Connections handed to the server, until their session takes them.
    QList<QPointer<QTcpSocket>> m_handedOver;
};

} // namespace quillet::test
