#pragma once

// FakeService: an in-process HTTP/1.1 fake of the Quillet REST service for
// integration tests and the demo service.
//
// It listens on 127.0.0.1 (port 0 by default, so tests never collide), records
// every request exactly as it arrived, and answers from scripts the test sets
// up. Typical use:
//
//     quillet::test::FakeService fake;
//     QVERIFY(fake.start());
//     fake.answer("GET", "/auth/me", Reply::json(200, userObject));
//     fake.answerOnce("GET", "/recordings/:id", Reply::json(404, detail));
//     APIClient client(fake.baseUrl(), u"t"_s, &nam);   // http://127.0.0.1:PORT/api
//     ... co_await client.fetchCurrentUser() ...
//     QCOMPARE(fake.lastRequest().header("Authorization"), "Bearer t");
//
// Routes. A pattern is matched segment by segment against the request path
// below the base path "/api" (so "/auth/me" matches "/api/auth/me"); a segment
// ":name" captures one percent-decoded segment (Request::param), a final "*"
// matches any rest. Patterns passed to rootAnswer()/rootRoute() match the
// whole path instead (for files outside /api). The method "*" matches any
// method. One-shot answers (answerOnce) are consumed first, oldest first; then
// the most recently added permanent route wins, so a test can override a
// default. Unmatched requests get 404 {"detail": "Not Found"}.
//
// Replies can carry any status (199, 204 without a body, 299, 300, …), any
// headers and body, a delay, or a misbehaviour: stall (never answer), drop the
// connection before answering, or send the head and part of the body and then
// drop. stopListening() refuses new connections (and closes open ones) to
// simulate a service that is down. Reply::bytes() serves data with byte ranges
// (Accept-Ranges, 206, Content-Range, 416) for audio playback tests. Note that
// Qt's network stack re-sends a request once on a fresh connection when a
// kept-alive connection closes before any answer: to make every attempt fail,
// script a drop with answer() rather than answerOnce().
//
// The live WebSocket: FakeLiveSocket (FakeLiveSocket.h) takes over connections
// whose first request is a WebSocket handshake, through setUpgradeHandler().

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <optional>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace quillet::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// One part of a multipart/form-data body.
struct MultipartPart
{
    HeaderList headers; ///< the part's header lines, names as sent
    QByteArray name; ///< "name" parameter of Content-Disposition, raw
    std::optional<QByteArray> fileName; ///< "filename" parameter, raw, when present
    QByteArray contentType; ///< the part's Content-Type, empty when none
    QByteArray body; ///< the part's bytes between its blank line and the CRLF before the next boundary

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

/// One request as the fake received it.
struct Request
{
    QByteArray method; ///< "GET", "POST", …
    QByteArray target; ///< request target exactly as sent ("/api/recordings/a%20b?q=1")
    QByteArray rawPath; ///< target up to the first "?", still percent-encoded
    std::optional<QByteArray> rawQuery; ///< text after "?", none when the target has no "?"
    QList<QPair<QString, QString>> query; ///< query items in order, percent-decoded ("+" stays "+")
    QStringList segments; ///< rawPath split on "/" (leading empty dropped), each percent-decoded
    HeaderList headers; ///< header lines in order, names as sent
    QByteArray body; ///< the body (de-chunked); only the first bodyLimit() bytes when larger
    qint64 bodySize = 0; ///< full body length, also when body was cut short
    QList<MultipartPart> parts; ///< parsed parts when the body is multipart/form-data and was kept whole
    QHash<QString, QString> params; ///< captures of the matched route (":id" → "id")

    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
    /// First header of that name (case-insensitive), empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    /// Value of the first query item of that name, none when absent.
    [[nodiscard]] std::optional<QString> queryValue(const QString &name) const;
    [[nodiscard]] QString param(const QString &name) const { return params.value(name); }
    /// The body parsed as JSON; an undefined value when it is not JSON.
    [[nodiscard]] QJsonValue json() const;
    /// Path below the base path, still percent-encoded ("/recordings/a%20b").
    [[nodiscard]] QByteArray apiPath() const;
};

/// What the fake does with a request.
struct Reply
{
    enum class Action {
        Answer, ///< send status, headers and body
        Stall, ///< keep the connection open and never answer
        Drop, ///< close the connection without answering
        DropMidBody, ///< send the head (with the full Content-Length) and dropAfter body bytes, then close
        Wire, ///< send body as it stands (the test writes the whole answer, heads and all), then close
    };

    int status = 200;
    QByteArray reason; ///< empty: a standard phrase
    HeaderList headers;
    QByteArray body;
    bool chunked = false; ///< send the body with Transfer-Encoding: chunked
    QList<int> interim; ///< interim statuses (100, 102, 103, …) sent, each as a bare head, before the answer
    Action action = Action::Answer;
    qint64 dropAfter = 0;
    std::chrono::milliseconds delay {0};
    /// When set, the answer waits until this object is gone (see heldUntil()).
    QPointer<QObject> gate;
    /// A body made piece by piece as the connection takes it (see streamed()):
    /// its length, and what gives the `length` bytes from `at`.
    qint64 streamSize = 0;
    std::function<QByteArray(qint64 at, qint64 length)> streamPiece;
    /// When set, the body goes out `trickleBytes` at a time, one piece every
    /// `trickleEvery`, and the connection closes after the last.
    std::chrono::milliseconds trickleEvery {0};
    qint64 trickleBytes = 1;

    Reply &header(QByteArray name, QByteArray value);
    Reply &after(std::chrono::milliseconds d)
    {
        delay = d;
        return *this;
    }
    /// Holds this answer until `holder` is destroyed: the test lets it through
    /// at the moment it chooses (at once when `holder` is already gone).
    Reply &heldUntil(QObject *holder)
    {
        gate = holder;
        return *this;
    }

    /// A JSON body with Content-Type application/json.
    static Reply json(int status, const QJsonValue &value);
    /// Raw bytes with a Content-Type (none when empty).
    static Reply raw(int status, QByteArray body, QByteArray contentType = {});
    static Reply html(int status, QByteArray body);
    /// Status only, no body (204 sends no Content-Length either).
    static Reply empty(int status = 204);
    /// {"detail": <detail>} with the given status.
    static Reply error(int status, const QJsonValue &detail);
    static Reply stall();
    static Reply drop();
    static Reply dropMidBody(int status, QByteArray body, qint64 sentBytes);
    /// Writes `bytes` on the connection as they are, then closes it: answers no
    /// well-behaved server would send ("HTTP/1.1 103 Early Hints\r\n\r\n" and no more).
    static Reply wire(QByteArray bytes);
    /// This reply's body sent `bytes` at a time every `every`: a server that
    /// never falls silent for long, yet takes as long as it likes.
    Reply &trickle(qint64 bytes, std::chrono::milliseconds every)
    {
        trickleBytes = std::max<qint64>(bytes, 1);
        trickleEvery = every;
        return *this;
    }
    /// Serves `data` honouring a "Range: bytes=…" header of `request`.
    static Reply bytes(const Request &request, const QByteArray &data, QByteArray contentType);
    /// A body of `size` bytes made by `piece` a little at a time, as fast as
    /// the client reads it, so a long answer never lies whole in memory. The
    /// connection closes after it.
    static Reply streamed(int status, qint64 size, std::function<QByteArray(qint64 at, qint64 length)> piece,
        QByteArray contentType = {});
};

using Handler = std::function<Reply(const Request &)>;

class FakeService : public QObject
{
    Q_OBJECT

public:
    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    /// Listens on 127.0.0.1 at `port` (0 = any free port). False when it cannot.
    bool start(quint16 port = 0);
    /// The same over TLS with `server`'s certificate and key; the URLs become
    /// https://localhost:PORT (so the certificate must name "localhost").
    bool startTls(const QSslConfiguration &server, quint16 port = 0);
    /// Closes the listening socket and every open connection: new requests are refused.
    void stopListening();
    /// Listens again on the same port after stopListening().
    bool resume();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const { return m_port; }
    /// "http://127.0.0.1:PORT/api": the base URL to give the client.
    [[nodiscard]] QUrl baseUrl() const;
    /// "http://127.0.0.1:PORT": for requests outside /api.
    [[nodiscard]] QUrl rootUrl() const;

    /// A permanent answer for method + pattern (below /api).
    void answer(const QByteArray &method, const QString &pattern, Reply reply);
    /// A permanent handler for method + pattern (below /api).
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    /// An answer used for the next matching request only (queued, oldest first).
    void answerOnce(const QByteArray &method, const QString &pattern, Reply reply);
    /// Same as answer()/route() but the pattern matches the whole path.
    void rootAnswer(const QByteArray &method, const QString &pattern, Reply reply);
    void rootRoute(const QByteArray &method, const QString &pattern, Handler handler);
    /// Forget every route and one-shot answer (recorded requests stay).
    void clearRoutes();

    /// Bodies longer than this are counted but only their first `bytes` kept
    /// (no multipart parsing then). Default 64 MiB.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    [[nodiscard]] qint64 bodyLimit() const { return m_bodyLimit; }
    /// Once a request's body has reached `afterBytes`, answer it with `reply`
    /// and close the connection without reading the rest (none: off); the
    /// route is not asked. A Drop reply resets the connection there.
    void setEarlyReply(std::optional<std::pair<qint64, Reply>> early) { m_earlyReply = std::move(early); }
    /// Reads request bodies at about this many bytes a second (0: as fast as they come).
    void setBodyReadRate(qint64 bytesPerSecond) { m_bodyReadRate = bytesPerSecond; }
    /// Keep requests in requests() (default true; long-running services turn it off).
    void setRecording(bool on) { m_recording = on; }

    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    /// The last recorded request; a default Request when none.
    [[nodiscard]] Request lastRequest() const;
    [[nodiscard]] qsizetype requestCount() const { return m_requests.size(); }
    void clearRequests() { m_requests.clear(); }
    /// Runs the event loop until `count` requests in total were recorded or `timeout` ms passed.
    bool waitForRequests(qsizetype count, int timeout = 5000);

    /// Receives, untouched, every connection whose first request asks for a
    /// WebSocket upgrade; the fake lets go of the socket.
    void setUpgradeHandler(std::function<void(QTcpSocket *)> handler) { m_upgradeHandler = std::move(handler); }

    /// Number of connections accepted so far.
    [[nodiscard]] int connectionCount() const { return m_connections; }

Q_SIGNALS:
    /// A complete request arrived (emitted before it is answered).
    void requestReceived(const quillet::test::Request &request);

private:
    struct Route;
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    void send(QTcpSocket *socket, const Reply &reply, bool keepAlive);
    static void sendStreamed(QTcpSocket *socket, const Reply &reply);
    Reply dispatch(Request &request);
    void addRoute(const QByteArray &method, const QString &pattern, Handler handler, bool once, bool root);

    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    qint64 m_bodyLimit = 64 * 1024 * 1024;
    qint64 m_bodyReadRate = 0;
    std::optional<std::pair<qint64, Reply>> m_earlyReply;
    bool m_tls = false;
    bool m_recording = true;
    int m_connections = 0;
    QList<Request> m_requests;
    std::vector<std::shared_ptr<Route>> m_routes;
    std::vector<std::shared_ptr<Route>> m_onceRoutes;
    QList<QPointer<QTcpSocket>> m_sockets;
    std::function<void(QTcpSocket *)> m_upgradeHandler;
};

/// Percent-decodes `text` without treating "+" as a space.
QString percentDecode(QByteArrayView text);

} // namespace quillet::test
