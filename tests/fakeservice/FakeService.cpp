/*
 * Answers HTTP requests on a loopback port with replies that a test registers, and records what
 * was asked. A socket's bytes pass through a small state machine in onReadyRead, which builds a
 * Request and hands it to handle; dispatch then picks a route, and send writes the Reply, good or
 * deliberately broken. One Connection per socket holds the parse state, and the socket takes no
 * second request until send has put that state back to Head. Everything runs on the event loop of
 * the owning thread, so a test must keep that loop turning. A first request that is a WebSocket
 * handshake leaves this path unread, for the upgrade handler if one is set.
 */
#include "FakeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace quillet::test {

namespace {

// Prefix that routes registered without `root` live under. Route::matches compares the first
// segment with a literal "api" and baseUrl spells "/api" out, so the three must change together.
constexpr QByteArrayView kBasePath = "/api";

// The client's HTTP stack writes a request's head and body in separate pieces
// with Nagle's algorithm on, so its last piece waits for our ACK, which the
// kernel delays by up to 40 ms. Asking for an immediate ACK before every read
// keeps each exchange at loopback speed. The kernel leaves quick-ACK mode on
// its own, hence the renewal on every read.
void ackPromptly(QTcpSocket *socket)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// A code missing from the list still gets the word "Status", which keeps the status line in three
// parts. A reply that sets its own reason bypasses this for the final status, but interim statuses
// come from here.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// HTTP gives these statuses no body, so send leaves out both the length header and the body for
// them, even when the reply carries one. Otherwise a client on a kept connection would read the
// stray bytes as the start of the next answer.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty result; hasHeader tells them apart.
QByteArray headerValue(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Reads a parameter ("boundary", "name", "filename") of a header value such as
// `form-data; name="file"; filename="a.m4a"`. Quoted values end at the next
// quote, as a lenient server would read them; the raw text is returned.
std::optional<QByteArray> headerParameter(const QByteArray &value, QByteArrayView name)
{
    // The text before the first semicolon is skipped, as it is the value proper. In the example
    // above the first semicolon is at 9, the key runs from 11 to 14, the quotes sit at 16 and 21,
    // and the next search starts at 22, on the second semicolon.
    qsizetype pos = 0;
    while (pos < value.size()) {
        qsizetype semi = value.indexOf(';', pos);
        if (semi < 0)
            return std::nullopt;
        qsizetype start = semi + 1;
        while (start < value.size() && value.at(start) == ' ')
            ++start;
        const qsizetype eq = value.indexOf('=', start);
        if (eq < 0)
            return std::nullopt;
        const QByteArray key = value.mid(start, eq - start).trimmed();
        qsizetype valueStart = eq + 1;
        QByteArray result;
        qsizetype next;
        if (valueStart < value.size() && value.at(valueStart) == '"') {
            const qsizetype close = value.indexOf('"', valueStart + 1);
            // An unclosed quote takes the rest of the value; `next` then lies past the end, which
            // finishes the loop.
            const qsizetype end = close < 0 ? value.size() : close;
            result = value.mid(valueStart + 1, end - valueStart - 1);
            next = end + 1;
        } else {
            const qsizetype end = value.indexOf(';', valueStart);
            result = value.mid(valueStart, (end < 0 ? value.size() : end) - valueStart).trimmed();
            next = end < 0 ? value.size() : end;
        }
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return result;
        pos = next;
    }
    return std::nullopt;
}

// Splits a multipart body into its parts. At the top of each round `pos` stands on a delimiter, so
// text before the first one is skipped. Parsing stops at the closing delimiter or at the first
// malformed spot, and the parts complete by then are returned.
QList<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<MultipartPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            break;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        MultipartPart part;
        const QByteArray head = body.mid(pos, headEnd - pos);
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
            const qsizetype colon = trimmed.indexOf(':');
            if (colon > 0)
                part.headers.append({trimmed.left(colon), trimmed.mid(colon + 1).trimmed()});
        }
        const qsizetype dataStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter and not to the data, so it is
        // part of the search and stays out of the body. A file that ends in its own line break
        // therefore keeps it.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            break;
        part.body = body.mid(dataStart, next - dataStart);
        const QByteArray disposition = headerValue(part.headers, "Content-Disposition");
        part.name = headerParameter(disposition, "name").value_or(QByteArray());
        // Stays without a value when the parameter is absent, which separates a plain form field
        // from a file sent with an empty name.
        part.fileName = headerParameter(disposition, "filename");
        part.contentType = headerValue(part.headers, "Content-Type");
        parts.append(part);
        // Steps over the line break only, so that `pos` is on the next delimiter again.
        pos = next + 2;
    }
    return parts;
}

// Keeps order and duplicates. The split comes before the decoding, so an encoded `&` or `=` stays
// inside its item: `a=1%262&b` gives a with "1&2", and b with a null string.
QList<QPair<QString, QString>> parseQuery(const QByteArray &raw)
{
    QList<QPair<QString, QString>> items;
    if (raw.isEmpty())
        return items;
    for (const QByteArray &pair : raw.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            items.append({percentDecode(pair), QString()});
        else
            items.append({percentDecode(pair.left(eq)), percentDecode(pair.mid(eq + 1))});
    }
    return items;
}

} // namespace

// Decodes percent escapes only: a plus sign stays a plus sign and does not become a space.
QString percentDecode(QByteArrayView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toByteArray()));
}

// ---- Request / Reply ----------------------------------------------------------

QByteArray MultipartPart::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

bool Request::hasHeader(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray Request::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

// The first of several equal keys wins. No value means that the key is absent, while a key without
// `=` gives a null string.
std::optional<QString> Request::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Undefined stands for a body that is not exactly one JSON value. The wrapping makes an empty body
// an array of no elements and `1,2` an array of two, so the size check is needed to turn both
// away.
QJsonValue Request::json() const
{
    QJsonParseError error;
    // Wrap so that any top-level value parses with the Qt 6.4 parser.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

// The path below the base, still percent-encoded: "/api/items" gives "/items" and "/api" gives an
// empty path. The slash in the test keeps "/apix" from losing its first four characters.
QByteArray Request::apiPath() const
{
    if (rawPath.startsWith(kBasePath.toByteArray() + '/') || rawPath == kBasePath)
        return rawPath.mid(kBasePath.size());
    return rawPath;
}

// Appends without replacing, so the same name given twice goes out as two header lines. Returning
// the reply allows calls to be chained.
Reply &Reply::header(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

Reply Reply::json(int status, const QJsonValue &value)
{
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // QJsonDocument holds only an object or an array, so a bare value is written inside an
        // array and the brackets are cut off again: `["a"]` becomes `"a"`.
        body = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
        body = body.mid(1, body.size() - 2);
    }
    return raw(status, body, "application/json");
}

Reply Reply::raw(int status, QByteArray body, QByteArray contentType)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", std::move(contentType)});
    return r;
}

Reply Reply::html(int status, QByteArray body)
{
    return raw(status, std::move(body), "text/html; charset=utf-8");
}

Reply Reply::empty(int status)
{
    Reply r;
    r.status = status;
    return r;
}

Reply Reply::error(int status, const QJsonValue &detail)
{
    return json(status, QJsonObject {{QStringLiteral("detail"), detail}});
}

// handle writes nothing for this action and leaves the connection in Handling, so the client waits
// on an open socket and whatever else it sends is not parsed.
Reply Reply::stall()
{
    Reply r;
    r.action = Action::Stall;
    return r;
}

// As a route's reply this closes the connection in an orderly way without an answer. As an early
// reply it aborts the socket instead.
Reply Reply::drop()
{
    Reply r;
    r.action = Action::Drop;
    return r;
}

// The bytes go out exactly as given, then the connection closes. Status, headers and framing are
// not added, so the caller must supply whatever should be there.
Reply Reply::wire(QByteArray bytes)
{
    Reply r;
    r.action = Action::Wire;
    r.body = std::move(bytes);
    return r;
}

// The announced length is that of the whole body, so a body of 1000 bytes with `sentBytes` 300
// leaves the client 700 short when the connection closes.
Reply Reply::dropMidBody(int status, QByteArray body, qint64 sentBytes)
{
    Reply r = raw(status, std::move(body));
    r.action = Action::DropMidBody;
    r.dropAfter = sentBytes;
    return r;
}

// `piece` is asked for the bytes at a given offset, up to the given length, as the client drains
// the earlier ones. It is called after the handler has returned, so what it refers to must live as
// long as the transfer.
Reply Reply::streamed(
    int status, qint64 size, std::function<QByteArray(qint64 at, qint64 length)> piece, QByteArray contentType)
{
    Reply r = raw(status, {}, std::move(contentType));
    r.streamSize = size;
    r.streamPiece = std::move(piece);
    return r;
}

// Serves `data` whole or in part, as the Range header asks. With 10 bytes, `bytes=2-` gives 2 to
// 9, `bytes=4-99` is cut to 4 to 9, and `bytes=-3` gives 7 to 9. A header that is absent, names
// several ranges or does not parse gets the whole data with a 200.
Reply Reply::bytes(const Request &request, const QByteArray &data, QByteArray contentType)
{
    const qint64 size = data.size();
    const QByteArray range = request.header("Range").trimmed();
    static const QRegularExpression single(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = single.match(QString::fromLatin1(range));
    if (range.isEmpty() || !match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty())) {
        Reply r = raw(200, data, contentType);
        r.header("Accept-Ranges", "bytes");
        return r;
    }
    qint64 first;
    qint64 last;
    if (match.captured(1).isEmpty()) { // suffix: the last N bytes
        const qint64 n = match.captured(2).toLongLong();
        // A suffix longer than the data means all of it, so the start is held at 0.
        first = qMax<qint64>(0, size - n);
        last = size - 1;
        if (n == 0)
            first = size; // unsatisfiable
    } else {
        first = match.captured(1).toLongLong();
        last = match.captured(2).isEmpty() ? size - 1 : qMin(match.captured(2).toLongLong(), size - 1);
    }
    if (first >= size || first > last) {
        Reply r = empty(416);
        r.header("Content-Range", "bytes */" + QByteArray::number(size));
        return r;
    }
    // Both ends are inclusive, hence the added one: 4 to 9 is six bytes.
    Reply r = raw(206, data.mid(first, last - first + 1), contentType);
    r.header("Accept-Ranges", "bytes");
    r.header("Content-Range",
        "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size));
    return r;
}

// ---- FakeService ----------------------------------------------------------------

struct FakeService::Route
{
    QByteArray method;
    QStringList pattern;
    bool root = false;
    Handler handler;

    // Compares a request with the pattern segment by segment. `params` is written only on a match,
    // so a failed try leaves the caller's map as it was.
    bool matches(const Request &request, QHash<QString, QString> &params) const
    {
        if (method != "*" && method != request.method)
            return false;
        QStringList segments = request.segments;
        if (!root) {
            // The decoded segment and the raw path are both checked, so a base path written with
            // escapes, such as "/%61pi", does not count as the base.
            if (segments.isEmpty() || segments.first() != QLatin1String("api")
                || !request.rawPath.startsWith(kBasePath.toByteArray()))
                return false;
            segments.removeFirst();
        }
        QHash<QString, QString> captured;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QString &p = pattern.at(i);
            if (p == QLatin1String("*") && i == pattern.size() - 1)
                return params = captured, true;
            if (i >= segments.size())
                return false;
            if (p.startsWith(QLatin1Char(':')))
                captured.insert(p.mid(1), segments.at(i));
            else if (p != segments.at(i))
                return false;
        }
        // A trailing slash in the request adds an empty segment, while patterns drop theirs, so
        // `files/:id` matches "/files/7" but not "/files/7/".
        if (segments.size() != pattern.size())
            return false;
        params = captured;
        return true;
    }
};

// Parse state of one socket. The functor connected to the socket's readyRead owns it, and the
// socket's property only points to it, so it must not be used once that connection is cut.
struct FakeService::Connection
{
    // Head leads to Body or Chunked, by the request's framing, then to Handling, and back to Head
    // once a kept connection has been answered. Draining is entered after an early reply and is
    // not left again: input is read and thrown away until the socket closes.
    enum class State { Head, Body, Chunked, Handling, Draining };
    State state = State::Head;
    // Bytes taken from the socket but not yet parsed. Reading a head may pull in the start of its
    // body or even the next request, so this has to be used up before the socket is read again.
    QByteArray buffer;
    Request request;
    // Body bytes still to come under Content-Length; a chunked body does not use it.
    qint64 remaining = 0;
    bool keepAlive = true;
    bool served = false; // a first request was read: no handshake can follow
    qint64 allowance = 0; // body bytes that may still be read in this tick, when throttled
    bool throttled = false; // a tick is scheduled
};

// Name of the socket property that holds the plain pointer to its Connection.
static const char *kConnectionProperty = "quilletFakeConnection";

FakeService::FakeService(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
}

FakeService::~FakeService()
{
    // Sockets given to the upgrade handler have left this list, so the loop does not touch them.
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket)
            delete socket.data();
    }
}

// Replaces the plain server by a TLS one and starts it, so it is called instead of start. Routes
// are kept by this object and not by the server, so they may be added before or after.
bool FakeService::startTls(const QSslConfiguration &server, quint16 port)
{
    auto *tls = new QSslServer(this);
    tls->setSslConfiguration(server);
    // The TLS server queues a connection only after its handshake, and this signal reports that
    // moment. With newConnection the slot would run at the TCP accept, when there is nothing to
    // fetch yet.
    connect(tls, &QSslServer::pendingConnectionAvailable, this, &FakeService::onNewConnection);
    delete m_server;
    m_server = tls;
    m_tls = true;
    return start(port);
}

bool FakeService::start(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // Read back from the server because port 0 lets the system choose one. The number is kept so
    // that resume can return to the same address.
    m_port = m_server->serverPort();
    return true;
}

// Plays a server that went down: new connections are refused and open ones are reset. Routes and
// recorded requests survive, and resume brings the service back under the same URL.
void FakeService::stopListening()
{
    m_server->close();
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
}

bool FakeService::resume()
{
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
}

bool FakeService::isListening() const
{
    return m_server->isListening();
}

QUrl FakeService::baseUrl() const
{
    QUrl url = rootUrl();
    url.setPath(QStringLiteral("/api"));
    return url;
}

// Over TLS the host is given by name, so a client that verifies the host needs a certificate
// issued for localhost.
QUrl FakeService::rootUrl() const
{
    return QUrl(
        m_tls ? QStringLiteral("https://localhost:%1").arg(m_port) : QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Files a route in one of two lists: one-time routes are used up by their first match, the others
// stay. Empty pattern segments are dropped, so a leading slash makes no difference.
void FakeService::addRoute(const QByteArray &method, const QString &pattern, Handler handler, bool once, bool root)
{
    auto route = std::make_shared<Route>();
    route->method = method;
    route->pattern = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    route->root = root;
    route->handler = std::move(handler);
    (once ? m_onceRoutes : m_routes).push_back(std::move(route));
}

void FakeService::answer(const QByteArray &method, const QString &pattern, Reply reply)
{
    addRoute(
        method, pattern, [reply](const Request &) { return reply; }, false, false);
}

void FakeService::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    addRoute(method, pattern, std::move(handler), false, false);
}

// Several one-time replies for the same pattern are used in the order they were added, after which
// the lasting routes answer. This scripts sequences such as a 503 followed by a 200.
void FakeService::answerOnce(const QByteArray &method, const QString &pattern, Reply reply)
{
    addRoute(
        method, pattern, [reply](const Request &) { return reply; }, true, false);
}

void FakeService::rootAnswer(const QByteArray &method, const QString &pattern, Reply reply)
{
    addRoute(
        method, pattern, [reply](const Request &) { return reply; }, false, true);
}

void FakeService::rootRoute(const QByteArray &method, const QString &pattern, Handler handler)
{
    addRoute(method, pattern, std::move(handler), false, true);
}

void FakeService::clearRoutes()
{
    m_routes.clear();
    m_onceRoutes.clear();
}

Request FakeService::lastRequest() const
{
    return m_requests.isEmpty() ? Request() : m_requests.last();
}

// The fake is served by the same event loop, so a plain sleep here would keep the awaited requests
// from being read. Only recorded requests count, so with recording off this runs into its timeout
// for any count above those already there.
bool FakeService::waitForRequests(qsizetype count, int timeout)
{
    QDeadlineTimer deadline(timeout);
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void FakeService::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        // Clears the entries of sockets deleted since the last connection.
        m_sockets.removeAll(nullptr);
        m_sockets.append(socket);
        // Bounded, so a large upload to a busy or stalled handler pushes back
        // on the sender instead of piling up in memory.
        socket->setReadBufferSize(4 * 1024 * 1024);
        auto connection = std::make_shared<Connection>();
        socket->setProperty(kConnectionProperty, QVariant::fromValue(static_cast<void *>(connection.get())));
        // The shared_ptr lives as long as the socket through this connection's functor.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the connect above have no readyRead of their own to come, so
        // they are handled right here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Advances one connection as far as its available bytes allow. It returns whenever more input is
// needed and picks up from the saved state on the next call, so a request may arrive cut at any
// point.
void FakeService::onReadyRead(QTcpSocket *socket)
{
    auto *c = static_cast<Connection *>(socket->property(kConnectionProperty).value<void *>());
    if (!c)
        return;
    ackPromptly(socket);
    for (;;) {
        switch (c->state) {
        case Connection::State::Handling:
            return; // one request at a time; the rest waits in the socket
        case Connection::State::Draining:
            socket->readAll();
            return;
        case Connection::State::Head: {
            // Only a connection's first bytes can be a handshake to hand over: once something has
            // been read from the socket, the new owner would no longer see the request whole.
            if (m_upgradeHandler && c->buffer.isEmpty() && !c->served) {
                // A WebSocket handshake is handed over untouched: peek, never read.
                const QByteArray head = socket->peek(64 * 1024);
                if (!head.contains("\r\n\r\n"))
                    return;
                if (head.toLower().contains("\r\nupgrade: websocket")) {
                    // Cutting this connection releases the functor that owns `c`, so `c` is not
                    // used from here on and the property is cleared. The deleteLater link and the
                    // list entry go too, before the handler runs, which leaves the socket's
                    // lifetime to its new owner.
                    socket->disconnect(this);
                    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    socket->setProperty(kConnectionProperty, QVariant());
                    m_sockets.removeAll(socket);
                    m_upgradeHandler(socket);
                    return;
                }
            }
            c->served = true;
            c->buffer += socket->readAll();
            const qsizetype end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // Limits a head that never ends to 1 MiB.
                if (c->buffer.size() > 1024 * 1024)
                    socket->abort();
                return;
            }
            const QByteArray head = c->buffer.left(end);
            c->buffer.remove(0, end + 4);
            Request r;
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3) {
                socket->abort();
                return;
            }
            r.method = requestLine.at(0);
            r.target = requestLine.at(1);
            const qsizetype q = r.target.indexOf('?');
            r.rawPath = q < 0 ? r.target : r.target.left(q);
            if (q >= 0) {
                r.rawQuery = r.target.mid(q + 1);
                r.query = parseQuery(*r.rawQuery);
            }
            // The path is split before it is decoded, so "/api/a%2Fb" has the segments "api" and
            // "a/b". The leading slash yields an empty first piece, which is skipped.
            for (const QByteArray &segment : r.rawPath.split('/').mid(1))
                r.segments.append(percentDecode(segment));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
                const qsizetype colon = line.indexOf(':');
                if (colon > 0) {
                    // Only the space after the colon goes; trailing bytes stay
                    // so a test sees the value exactly as sent.
                    qsizetype start = colon + 1;
                    while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
                        ++start;
                    r.headers.append({line.left(colon), line.mid(start)});
                }
            }
            // Connections persist by default, as in HTTP/1.1; only an explicit close ends them
            // after the answer.
            c->keepAlive = r.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
            c->request = std::move(r);
            // Sent before a route is chosen, because a client that asks for it may hold its body
            // back until this arrives.
            if (c->request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            // Chunked framing takes precedence over a Content-Length. Without either header the
            // length reads as 0, and the Body state finishes in the same pass.
            if (c->request.header("Transfer-Encoding").contains("chunked")) {
                c->state = Connection::State::Chunked;
            } else {
                c->remaining = c->request.header("Content-Length").toLongLong();
                c->state = Connection::State::Body;
            }
            continue;
        }
        case Connection::State::Body: {
            // Take body bytes straight from the socket so a large upload never
            // piles up in one buffer.
            auto take = [&](QByteArray bytes) {
                // `bodySize` counts everything received while `body` keeps only the first
                // m_bodyLimit bytes. With a limit of 10 and 6 bytes kept, a piece of 8 adds 4 to
                // the body and 8 to the count.
                c->request.bodySize += bytes.size();
                const qint64 room = m_bodyLimit - c->request.body.size();
                if (room > 0)
                    c->request.body += bytes.left(room);
            };
            const bool throttled = m_bodyReadRate > 0;
            if (!c->buffer.isEmpty()) {
                // What came with the head is paced as well: a client that
                // sends head and body at once must still meet a slow link.
                qint64 n = qMin<qint64>(c->remaining, c->buffer.size());
                if (throttled)
                    n = qMin(n, c->allowance);
                take(c->buffer.left(n));
                c->buffer.remove(0, n);
                c->remaining -= n;
                if (throttled)
                    c->allowance -= n;
            }
            // Socket bytes follow the buffered ones in the stream, so they are read only when the
            // buffer is empty; otherwise the body would be put together out of order.
            while (c->remaining > 0 && c->buffer.isEmpty() && socket->bytesAvailable() > 0
                && (!throttled || c->allowance > 0)) {
                qint64 piece = qMin<qint64>(c->remaining, 1 << 20);
                if (throttled)
                    piece = qMin(piece, c->allowance);
                const QByteArray bytes = socket->read(piece);
                c->remaining -= bytes.size();
                if (throttled)
                    c->allowance -= bytes.size();
                take(bytes);
            }
            // Answers as soon as enough of the body has arrived, skipping handle and dispatch: the
            // recorded request has no params or parts, and requestReceived is not emitted. A
            // threshold of 0 fires right after the head, even for a request without a body.
            if (m_earlyReply && c->request.bodySize >= m_earlyReply->first) {
                // Also when the whole body came at once: the route never sees it.
                if (m_recording)
                    m_requests.append(c->request);
                c->keepAlive = false;
                c->state = Connection::State::Draining;
                if (m_earlyReply->second.action == Reply::Action::Drop)
                    socket->abort(); // a reset, not an orderly close
                else
                    send(socket, m_earlyReply->second, false);
                return;
            }
            if (throttled && c->remaining > 0 && !c->throttled) {
                // Ten ticks a second, each allowed a tenth of the rate; the
                // socket's small read buffer pushes back on the sender meanwhile.
                c->throttled = true;
                socket->setReadBufferSize(qMax<qint64>(m_bodyReadRate / 10, 16 * 1024));
                // At 50000 bytes a second each tick allows 5000. The allowance is set and not
                // added to, so a quiet spell does not save up for a burst. With the socket as
                // context, the timer cannot fire after the socket, and `c` with it, is gone.
                QTimer::singleShot(100, socket, [this, socket, c] {
                    c->throttled = false;
                    c->allowance = m_bodyReadRate / 10;
                    onReadyRead(socket);
                });
            }
            if (c->remaining > 0)
                return;
            // The state changes before handle runs, because the reply may come later and bytes
            // arriving meanwhile must not be parsed as part of this request.
            c->state = Connection::State::Handling;
            handle(socket, std::move(c->request));
            return;
        }
        // Decodes chunks as they become complete. The read rate and the early reply belong to the
        // Body state and have no effect here.
        case Connection::State::Chunked: {
            c->buffer += socket->readAll();
            for (;;) {
                const qsizetype lineEnd = c->buffer.indexOf("\r\n");
                if (lineEnd < 0)
                    return;
                bool ok = false;
                // The size is hexadecimal and may carry an extension after a semicolon, which is
                // ignored: `1a;x=y` means 26 bytes.
                const qint64 size = c->buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    socket->abort();
                    return;
                }
                // The last chunk. Trailer fields after it are dropped, but their end must have
                // arrived, or they would be taken for the next request's head.
                if (size == 0) {
                    const qsizetype trailerEnd = c->buffer.indexOf("\r\n\r\n", lineEnd);
                    const qsizetype emptyTrailer = c->buffer.mid(lineEnd, 4) == "\r\n\r\n" ? lineEnd : -1;
                    const qsizetype stop = emptyTrailer >= 0 ? emptyTrailer : trailerEnd;
                    if (stop < 0)
                        return;
                    c->buffer.remove(0, stop + 4);
                    c->state = Connection::State::Handling;
                    handle(socket, std::move(c->request));
                    return;
                }
                // Against what is buffered, before any sum: a size near the
                // 64-bit limit must not overflow the arithmetic below.
                if (size > c->buffer.size() - lineEnd - 4)
                    return;
                // For `5\r\nhello\r\n` the line ends at 1 and the buffer holds 10 bytes, so 5 is
                // just within 10 - 1 - 4 and the whole 10 are removed below, final line break
                // included.
                const QByteArray chunk = c->buffer.mid(lineEnd + 2, size);
                c->request.bodySize += chunk.size();
                const qint64 room = m_bodyLimit - c->request.body.size();
                if (room > 0)
                    c->request.body += chunk.left(room);
                c->buffer.remove(0, lineEnd + 2 + size + 2);
            }
        }
        }
    }
}

// Runs the route for a complete request, then sends its reply now, after a delay or once a gate
// object is destroyed.
void FakeService::handle(QTcpSocket *socket, Request request)
{
    // The sizes differ when the body limit cut the body short; its parts are then not parsed,
    // since the later ones would be missing.
    if (request.body.size() == request.bodySize) {
        const QByteArray contentType = request.header("Content-Type");
        if (contentType.startsWith("multipart/form-data")) {
            if (auto boundary = headerParameter(contentType, "boundary"))
                request.parts = parseMultipart(request.body, *boundary);
        }
    }
    const Reply reply = dispatch(request);
    // Recorded after dispatch, so the entry includes the params that the route captured. A handler
    // therefore does not find its own request in the list yet.
    if (m_recording)
        m_requests.append(request);
    Q_EMIT requestReceived(request);

    auto *c = static_cast<Connection *>(socket->property(kConnectionProperty).value<void *>());
    const bool keepAlive = c && c->keepAlive;
    QPointer<QTcpSocket> guard(socket);
    auto act = [this, guard, reply, keepAlive] {
        if (!guard)
            return;
        switch (reply.action) {
        case Reply::Action::Stall:
            return;
        case Reply::Action::Drop:
            guard->disconnectFromHost();
            return;
        case Reply::Action::Wire:
        case Reply::Action::Answer:
        case Reply::Action::DropMidBody:
            send(guard, reply, keepAlive);
            return;
        }
    };
    // The delay starts when the gate opens, not when the request came. The socket is the context
    // of both the gate and the timer, so a client that leaves early cancels the reply.
    const auto go = [socket, reply, act] {
        if (reply.delay.count() > 0)
            QTimer::singleShot(reply.delay, socket, act);
        else
            act();
    };
    if (reply.gate)
        connect(reply.gate, &QObject::destroyed, socket, go);
    else
        go();
}

// One-time routes are tried first, oldest to newest, then lasting routes from the newest back, so
// a test can override a default by adding the same pattern again.
Reply FakeService::dispatch(Request &request)
{
    QHash<QString, QString> params;
    for (auto it = m_onceRoutes.begin(); it != m_onceRoutes.end(); ++it) {
        if ((*it)->matches(request, params)) {
            // This copy keeps the route alive after the erase. Erasing first means the route is
            // already used up while its handler runs.
            const auto route = *it;
            m_onceRoutes.erase(it);
            request.params = params;
            return route->handler(request);
        }
    }
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if ((*it)->matches(request, params)) {
            request.params = params;
            return (*it)->handler(request);
        }
    }
    return Reply::error(404, QStringLiteral("Not Found"));
}

// Writes one reply and then either closes the connection or readies it for the next request. Stall
// and Drop are dealt with by the callers' own branches.
void FakeService::send(QTcpSocket *socket, const Reply &reply, bool keepAlive)
{
    if (reply.action == Reply::Action::Wire) {
        socket->write(reply.body);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    const bool noBody = statusHasNoBody(reply.status);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
        // A length set by the reply itself suppresses the computed one, so a test can announce a
        // length that the body does not have.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
    }
    const bool streamed = bool(reply.streamPiece);
    if (!noBody && !hasLength) {
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(streamed ? reply.streamSize : reply.body.size()) + "\r\n";
    }
    const bool trickle = reply.trickleEvery.count() > 0 && !noBody && !reply.chunked;
    // A broken, streamed or trickled reply ends by closing the socket, so the header has to say so
    // whatever the client asked for.
    const bool close = !keepAlive || reply.action == Reply::Action::DropMidBody || streamed || trickle;
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    for (const int status : reply.interim)
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n\r\n");
    socket->write(head);
    if (streamed) {
        sendStreamed(socket, reply);
        return;
    }
    if (reply.action == Reply::Action::DropMidBody) {
        socket->write(reply.body.left(reply.dropAfter));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // The first piece leaves one interval after the head. A body of 10 bytes with 4 per tick goes
    // out as 4, 4 and 2, and the last write closes the connection. The timer is the socket's
    // child, so it ends with it.
    if (trickle && reply.action == Reply::Action::Answer) {
        auto *pace = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(pace, &QTimer::timeout, socket, [socket, pace, sent, body = reply.body, n = reply.trickleBytes] {
            socket->write(body.mid(*sent, n));
            *sent += n;
            if (*sent >= body.size()) {
                pace->stop();
                socket->flush();
                socket->disconnectFromHost();
            }
        });
        pace->start(reply.trickleEvery);
        return;
    }
    if (!noBody) {
        if (reply.chunked) {
            // The body goes out as a single chunk. An empty one is skipped because a chunk of size
            // 0 is the end mark, which the next line writes.
            if (!reply.body.isEmpty())
                socket->write(QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n");
            socket->write("0\r\n\r\n");
        } else {
            socket->write(reply.body);
        }
    }
    auto *c = static_cast<Connection *>(socket->property(kConnectionProperty).value<void *>());
    if (close && c && c->state == Connection::State::Draining) {
        // As servers do after refusing a body: read and drop what still comes
        // for a moment, so the close does not reset the connection and lose the
        // answer on its way out.
        socket->flush();
        QTimer::singleShot(300, socket, [socket] { socket->disconnectFromHost(); });
        return;
    }
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    // Bytes that have already arrived may bring no further readyRead, so a waiting request needs
    // this extra call. It is queued because send can be running inside onReadyRead, and a direct
    // call would nest one level deeper for each waiting request.
    if (c) {
        c->state = Connection::State::Head;
        c->request = Request();
        if (socket->bytesAvailable() > 0 || !c->buffer.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, guard = QPointer(socket)] {
                    if (guard)
                        onReadyRead(guard);
                },
                Qt::QueuedConnection);
    }
}

void FakeService::sendStreamed(QTcpSocket *socket, const Reply &reply)
{
    // Little is queued at a time: the next piece is made when the client has
    // taken the last ones.
    auto sent = std::make_shared<qint64>(0);
    // The size and the piece maker are copied, as the reply may be gone by the time the client has
    // drained the first bytes.
    auto more = [socket, sent, size = reply.streamSize, make = reply.streamPiece] {
        constexpr qint64 piece = 256 * 1024;
        constexpr qint64 queued = 1024 * 1024;
        // Tops the queue up while less than 1 MiB is waiting, so a slow client holds at most about
        // 1.25 MiB in memory, whatever the stream's size.
        while (*sent < size && socket->bytesToWrite() < queued) {
            const QByteArray bytes = make(*sent, std::min(piece, size - *sent));
            // An empty piece ends this round without closing the connection, as the promised size
            // is not reached; the next bytesWritten asks for the same offset again.
            if (bytes.isEmpty())
                break;
            socket->write(bytes);
            *sent += bytes.size();
        }
        // The close waits for the bytes still queued, so it may be asked for as soon as the last
        // piece is written. A size of 0 closes right after the head.
        if (*sent >= size)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

} // namespace quillet::test
