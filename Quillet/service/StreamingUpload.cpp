/*
 * Sends a file as the body of one HTTP/1.1 request over a plain or TLS socket and parses the
 * answer. start() connects and queues the request head; after that the socket's signals drive the
 * work. sendMore() refills the write buffer from the file, while readAnswer() collects bytes until
 * parseHead() and takeBody() find a complete answer. Success, failure and timeout all end in
 * finish(), which emits finished() at most once. An object serves a single request, because m_in
 * and m_finished are not reset.
 */
#include "StreamingUpload.h"

#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>

namespace quillet {

namespace {

constexpr qint64 kPiece = 1024 * 1024;
// Tested before each piece is added, so the queue can go past it: with one byte less than 4 MiB
// waiting, another 1 MiB piece still goes in.
constexpr qint64 kMaxQueued = 4 * kPiece;
// Limits what m_in holds after a read, chunk framing included; anything larger ends as a transport
// failure.
constexpr qsizetype kMaxAnswer = 16 * 1024 * 1024;

} // namespace

StreamingUpload::StreamingUpload(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers,
    std::unique_ptr<QFile> body, int inactivityTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_method(std::move(method))
    , m_headers(std::move(headers))
    , m_body(std::move(body))
{
    // The interval limits the silence between two socket events, not the whole upload, because
    // sendMore() and readAnswer() restart the timer.
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(inactivityTimeoutMs);
    connect(&m_inactivity, &QTimer::timeout, this, &StreamingUpload::fail);
}

StreamingUpload::~StreamingUpload()
{
    if (m_socket)
        m_socket->abort();
}

void StreamingUpload::start()
{
    const bool tls = m_url.scheme() == QLatin1StringView("https");
    if (tls) {
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        // With TLS the body waits for encrypted rather than connected, which comes before the
        // handshake is done.
        connect(socket, &QSslSocket::encrypted, this, &StreamingUpload::sendMore);
        socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &StreamingUpload::sendMore);
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
    // This keeps the upload going: each drained write calls sendMore(), which tops the queue up
    // again.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &StreamingUpload::sendMore);
    connect(m_socket, &QTcpSocket::readyRead, this, &StreamingUpload::readAnswer);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // Bytes that came with the close are read first, and may already complete the answer.
        // Otherwise takeBody(true) accepts a body without a length, and anything still incomplete
        // counts as a transport failure.
        readAnswer();
        if (!m_finished)
            finish(!takeBody(true));
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // handled by disconnected, where a complete answer may still be there
        fail();
    });
    m_inactivity.start();

    // Taken before the head is built, which announces it. The file must already be open for
    // reading, as nothing in this class opens it.
    m_bodyLeft = m_body->size();
    QByteArray head = m_method + ' '
        + m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment)
        + " HTTP/1.1\r\nHost: " + m_url.host(QUrl::FullyEncoded).toUtf8();
    if (m_url.port() != -1)
        head += ':' + QByteArray::number(m_url.port());
    head += "\r\n";
    for (const auto &[name, value] : std::as_const(m_headers))
        head += name + ": " + value + "\r\n";
    // Asking for the close matters for an answer without a length, whose end is the end of the
    // connection.
    head += "Content-Length: " + QByteArray::number(m_bodyLeft) + "\r\nConnection: close\r\n\r\n";
    // Queued now; the socket sends it once connected (and encrypted).
    m_socket->write(head);
}

void StreamingUpload::sendMore()
{
    if (m_finished || !m_socket)
        return;
    m_inactivity.start();
    const auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    // bytesWritten can arrive during the TLS handshake, so the state is checked here and not left
    // to the choice of signal.
    if (m_socket->state() != QAbstractSocket::ConnectedState || (ssl && !ssl->isEncrypted()))
        return;
    while (m_bodyLeft > 0 && m_socket->bytesToWrite() < kMaxQueued) {
        const QByteArray piece = m_body->read(qMin(kPiece, m_bodyLeft));
        // Content-Length has already promised the full size, so a file that has become shorter
        // cannot complete the request.
        if (piece.isEmpty()) {
            fail(); // the file ended or could not be read
            return;
        }
        // Counts what was read, which may be less than was asked for.
        m_bodyLeft -= piece.size();
        m_socket->write(piece);
    }
}

void StreamingUpload::readAnswer()
{
    if (m_finished || !m_socket)
        return;
    m_inactivity.start();
    m_in += m_socket->readAll();
    if (m_in.size() > kMaxAnswer) {
        fail();
        return;
    }
    // False means that more bytes are needed or that fail() has already run; both end this call.
    if (!m_haveHead && !parseHead())
        return;
    // Does not look at m_bodyLeft: a complete answer that arrives early, such as a refusal, ends
    // the upload with the rest unsent.
    if (takeBody(false))
        finish(false);
}

bool StreamingUpload::parseHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes below.
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        // "HTTP/1.1 200 OK" gives 200 at index 1; a missing part reads as empty and fails the
        // number check.
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int code = status.value(1).toInt(&ok);
        if (!status.value(0).startsWith("HTTP/1.") || !ok) {
            fail();
            return false;
        }
        if (code == 100)
            continue; // an interim answer; the real one follows
        m_result.status = code;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                m_contentLength = value.toLongLong();
            else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                m_chunked = true;
        }
        // Such answers carry no body, so a length of 0 replaces the announced one and spares the
        // wait for the close.
        if ((code >= 100 && code < 200) || code == 204 || code == 304)
            m_contentLength = 0;
        m_haveHead = true;
        return true;
    }
}

// Leaves m_in untouched until the body is complete, so it can be called again after each read; a
// chunked body is then decoded from its start. Chunked coding takes precedence over a
// Content-Length.
bool StreamingUpload::takeBody(bool connectionClosed)
{
    if (!m_haveHead)
        return false;
    if (m_chunked) {
        QByteArray body;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype lineEnd = m_in.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and may be followed by extensions: "1A;x=y" gives 26.
            const qint64 size = m_in.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return false;
            if (size == 0) {
                m_result.body = body;
                return true;
            }
            // Against what is buffered, before any sum: a size the peer announces
            // near the 64-bit limit must not overflow the arithmetic below.
            if (size > m_in.size() - lineEnd - 4)
                return false;
            // For "3\r\nabc\r\n" lineEnd is 1 and 8 bytes are buffered, so up to 8 - 1 - 4 = 3
            // bytes of data fit; pos then moves to 1 + 2 + 3 + 2 = 8, the next size line.
            body += m_in.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }
    if (m_contentLength) {
        if (m_in.size() < *m_contentLength)
            return false;
        m_result.body = m_in.left(*m_contentLength);
        return true;
    }
    // No length: the answer runs until the connection closes.
    if (!connectionClosed)
        return false;
    m_result.body = m_in;
    return true;
}

void StreamingUpload::fail()
{
    finish(true);
}

void StreamingUpload::finish(bool transportFailed)
{
    if (m_finished)
        return;
    m_finished = true;
    m_inactivity.stop();
    m_result.transportFailed = transportFailed;
    if (m_socket) {
        // abort() can emit disconnected, which would run the handlers again in the middle of
        // finishing, so they are detached first.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Emitted last, so that a receiver finds isFinished() true and the result filled in.
    Q_EMIT finished();
}

} // namespace quillet
