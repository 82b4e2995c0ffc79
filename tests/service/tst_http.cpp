// The rules of HTTP hold alike on every path of the service client (a GET, a
// POST with a body, a download, an upload): interim heads, answers framed by
// the connection's close, lengths that cannot be read, a trickle, an answer
// past its bound, an answer in a coding, a proxy and HTTP/2; and a change is
// sent once. A raw server writes each answer byte for byte.
#include "ServiceTestSupport.h"
#include "TestCertificates.h"
#include "TestTime.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <condition_variable>
#include <mutex>

using namespace quillet;
using namespace quillet::test;

namespace {

// How the raw server answers every request: the head at once, then the body
// (in pieces when asked), then it closes the connection.
struct Wire
{
    QByteArray head;
    QByteArray body;
    qsizetype piece = 0; // bytes per piece; 0: all at once
    int everyMs = 0;
    bool readBodySlowly = false; // takes the request's body at a trickle
    QByteArray content; // the body once unframed, where it is not `body`
    // Answers the first request of a connection and keeps the connection;
    // the next request on it is read whole, then the connection closes
    // unanswered, as a kept connection the server gave up meanwhile.
    bool keptThenClosed = false;
    // The whole answer to every request after the first, where it differs.
    QByteArray afterFirst;
};

const QByteArray kRecording = QJsonDocument(kUploadedRecording).toJson(QJsonDocument::Compact);

// The head of an answer of `status` whose JSON body is `body`.
QByteArray sized(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
}

// An HTTP/1.1 server that reads one request per connection (its head, and the
// body its length announces) and writes the row's answer.
class RawServer : public QObject
{
public:
    Wire wire;
    QList<QByteArray> requestLines; // the first line of each request, in order

    bool start(const QHostAddress &address = QHostAddress::LocalHost)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &RawServer::accept);
        return m_server.listen(address);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto in = std::make_shared<QByteArray>();
            auto *reader = new QTimer(socket);
            auto served = std::make_shared<int>(0);
            auto take = [this, socket, in, reader, served] {
                if (reader->property("answered").toBool())
                    return;
                *in += wire.readBodySlowly ? socket->read(256) : socket->readAll();
                const qsizetype headEnd = in->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                qint64 length = 0;
                const QList<QByteArray> lines = in->left(headEnd).split('\n');
                if (!reader->property("headRead").toBool())
                    requestLines.append(lines.first().trimmed());
                reader->setProperty("headRead", true);
                for (const QByteArray &line : lines) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (in->size() - headEnd - 4 < length)
                    return;
                if (wire.keptThenClosed) {
                    in->remove(0, headEnd + 4 + length);
                    reader->setProperty("headRead", false);
                    if ((*served)++ == 0)
                        socket->write(wire.head + wire.body);
                    else
                        socket->disconnectFromHost();
                    return;
                }
                reader->setProperty("answered", true);
                reader->stop();
                if (!wire.afterFirst.isEmpty() && requestLines.size() > 1) {
                    socket->write(wire.afterFirst);
                    socket->disconnectFromHost();
                    return;
                }
                answer(socket);
            };
            if (wire.readBodySlowly) {
                socket->setReadBufferSize(256);
                connect(reader, &QTimer::timeout, socket, take);
                reader->start(100);
            } else {
                connect(socket, &QTcpSocket::readyRead, socket, take);
            }
        }
    }

    void answer(QTcpSocket *socket)
    {
        socket->write(wire.head);
        if (wire.piece <= 0) {
            socket->write(wire.body);
            socket->disconnectFromHost();
            return;
        }
        auto *writer = new QTimer(socket);
        auto at = std::make_shared<qsizetype>(0);
        connect(writer, &QTimer::timeout, socket, [this, socket, writer, at] {
            socket->write(wire.body.mid(*at, wire.piece));
            *at += wire.piece;
            if (*at >= wire.body.size()) {
                writer->stop();
                socket->disconnectFromHost();
            }
        });
        writer->start(wire.everyMs);
    }

    QTcpServer m_server;
};

// An HTTP/2 server over TLS, offered by ALPN and nothing else, that answers
// every request with an early-hints head and then the recording. It reads no
// header block (HPACK): each request is known by its stream.
class H2Server : public QObject
{
public:
    int answered = 0;
    qint64 dataBytes = 0; // request body bytes received, over every stream

    bool start(QSslConfiguration tls)
    {
        tls.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2});
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &H2Server::accept);
        return m_server.listen(QHostAddress::LocalHost);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    enum : quint8 { Data = 0, Headers = 1, Settings = 4, Ping = 6, WindowUpdate = 8 };
    enum : quint8 { EndStream = 0x1, Ack = 0x1, EndHeaders = 0x4 };

    static void frame(QTcpSocket *socket, quint8 type, quint8 flags, quint32 stream, const QByteArray &payload)
    {
        const auto size = quint32(payload.size());
        QByteArray bytes;
        bytes += char(size >> 16);
        bytes += char(size >> 8);
        bytes += char(size);
        bytes += char(type);
        bytes += char(flags);
        for (const int shift : {24, 16, 8, 0})
            bytes += char(stream >> shift);
        socket->write(bytes + payload);
    }

    static QByteArray increment(quint32 by)
    {
        QByteArray bytes;
        for (const int shift : {24, 16, 8, 0})
            bytes += char(by >> shift);
        return bytes;
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (static_cast<QSslSocket *>(socket)->sslConfiguration().nextNegotiatedProtocol()
                != QSslConfiguration::ALPNProtocolHTTP2) {
                socket->abort();
                continue;
            }
            frame(socket, Settings, 0, 0, {});
            auto in = std::make_shared<QByteArray>();
            auto prefaceRead = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in, prefaceRead] {
                *in += socket->readAll();
                const QByteArray preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
                if (!*prefaceRead) {
                    if (in->size() < preface.size())
                        return;
                    if (!in->startsWith(preface)) {
                        socket->abort();
                        return;
                    }
                    in->remove(0, preface.size());
                    *prefaceRead = true;
                }
                while (in->size() >= 9) {
                    const auto *h = reinterpret_cast<const uchar *>(in->constData());
                    const quint32 length = (quint32(h[0]) << 16) | (quint32(h[1]) << 8) | h[2];
                    if (in->size() < 9 + qsizetype(length))
                        return;
                    const quint8 type = h[3];
                    const quint8 flags = h[4];
                    const quint32 stream = qFromBigEndian<quint32>(h + 5) & 0x7fffffff;
                    const QByteArray payload = in->mid(9, length);
                    in->remove(0, 9 + length);
                    if (type == Settings && !(flags & Ack))
                        frame(socket, Settings, Ack, 0, {});
                    else if (type == Ping && !(flags & Ack))
                        frame(socket, Ping, Ack, 0, payload);
                    else if (type == Data && length > 0) {
                        dataBytes += length;
                        frame(socket, WindowUpdate, 0, 0, increment(length));
                        frame(socket, WindowUpdate, 0, stream, increment(length));
                    }
                    if ((type == Headers || type == Data) && (flags & EndStream))
                        answer(socket, stream);
                }
            });
        }
    }

    void answer(QTcpSocket *socket, quint32 stream)
    {
        // ":status" 103 and 200, and "content-type", in HPACK without Huffman.
        frame(socket, Headers, EndHeaders, stream, QByteArray("\x08\x03") + "103");
        frame(socket, Headers, EndHeaders, stream, QByteArray("\x88\x0f\x10\x10") + "application/json");
        frame(socket, Data, EndStream, stream, kRecording);
        ++answered;
    }

    QSslServer m_server;
};

} // namespace

// One call of the client; its outcome's code.
using Call = std::function<QString(APIClient &)>;

Q_DECLARE_METATYPE(Wire)
Q_DECLARE_METATYPE(Call)

class TestHttp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_audio;
    std::optional<TestCertificates> m_certificates;

    struct Ran
    {
        QString code;
        QString message;
        QByteArray content; // the recording's id, or the downloaded file
    };

    // One call on `path`.
    Ran call(APIClient &client, const QString &path)
    {
        const auto take = [](const auto &out, QByteArray content) {
            return Ran {out.code(), out.error ? out.error->message() : QString(), std::move(content)};
        };
        if (path == u"GET") {
            const auto out = run(client.getRecording(QStringLiteral("r1")));
            return take(out, out.value ? out.value->id.toUtf8() : QByteArray());
        }
        if (path == u"POST") {
            CreateRecordingBody body;
            body.useCaseType = QStringLiteral("general");
            body.sourceType = QStringLiteral("upload");
            const auto out = run(client.createRecording(body));
            return take(out, out.value ? out.value->id.toUtf8() : QByteArray());
        }
        if (path == u"download") {
            const auto out = run(client.downloadRecordingAudio(QStringLiteral("r1")));
            return take(out, contentOf(out.value));
        }
        if (path == u"DELETE")
            return take(run(client.deleteRecording(QStringLiteral("r1"))), {});
        const auto out = run(client.uploadRecordingAudio(QStringLiteral("r1"), m_audio, 1.0));
        return take(out, out.value ? out.value->id.toUtf8() : QByteArray());
    }

    // What a success on `path` holds when the answer's body was `body`.
    static QByteArray expected(const QString &path, const QByteArray &body)
    {
        if (path == u"DELETE")
            return {};
        return path == u"download" ? body : QByteArray("r1");
    }

    static const QStringList &paths()
    {
        static const QStringList all {u"GET"_qs, u"POST"_qs, u"download"_qs, u"upload"_qs};
        return all;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        m_audio = m_dir.filePath(QStringLiteral("take.m4a"));
        QFile audio(m_audio);
        const QByteArray bytes = pattern(200 * 1024);
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(bytes) == bytes.size());
        m_certificates = TestCertificates::make(m_dir.path());
        QVERIFY(m_certificates);
    }

    // With a time-out of 1 s in place of 60 s, the trickle here stands for
    // one sixty times slower.
    void everyPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Wire>("wire");
        QTest::addColumn<QString>("code");
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray refusal = R"({"detail":"Token expired."})";
        QByteArray padded = kRecording;
        padded.chop(1);
        padded += ",\"pad\":\"" + QByteArray(8000, 'x') + "\"}";
        QByteArray long2MB = kRecording;
        long2MB.chop(1);
        long2MB += ",\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
        QByteArray overLong = kRecording;
        overLong.chop(1);
        overLong += ",\"pad\":\"" + QByteArray(APIClient::maxAnswerBytes, 'x') + "\"}";

        struct Case
        {
            QByteArray name;
            Wire wire;
            QString code;
            QString download; // the download's code where it differs: files have no bound
            // The code of a DELETE, whose answer nobody reads, where it differs.
            QString unread {};
        };
        QList<Case> cases;
        for (const int interim : {100, 102, 103}) {
            const QByteArray before = "HTTP/1.1 " + QByteArray::number(interim) + " Interim\r\n\r\n";
            for (const char *status : {"200 OK", "201 Created"}) {
                cases.append({QByteArray::number(interim) + " before " + status,
                    {before + sized(status, kRecording), kRecording}, u"<success>"_qs, {}});
            }
            cases.append({QByteArray::number(interim) + " before 401",
                {before + sized("401 Unauthorized", refusal), refusal}, u"AUTH_REQUIRED"_qs, {}});
        }
        cases.append({"100, 102 and 103 before 201",
            {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: "
             "</a.css>\r\n\r\n"
                    + sized("201 Created", kRecording),
                kRecording},
            u"<success>"_qs, {}});
        cases.append(
            {"close-framed 200", {ok + "Content-Type: application/json\r\n\r\n", kRecording}, u"<success>"_qs, {}});
        cases.append({"close-framed 200 from HTTP/1.0", {"HTTP/1.0 200 OK\r\n\r\n", kRecording}, u"<success>"_qs, {}});
        cases.append({"close-framed 401", {"HTTP/1.1 401 Unauthorized\r\n\r\n", refusal}, u"AUTH_REQUIRED"_qs, {}});
        cases.append({"chunked",
            {ok + "Transfer-Encoding: chunked\r\n\r\n",
                QByteArray::number(kRecording.size(), 16) + "\r\n" + kRecording + "\r\n0\r\n\r\n", 0, 0, false,
                kRecording},
            u"<success>"_qs, {}});
        cases.append({"the same length twice",
            {sized("200 OK", kRecording).chopped(2) + "Content-Length: " + QByteArray::number(kRecording.size())
                    + "\r\n\r\n",
                kRecording},
            u"<success>"_qs, {}});
        const QByteArray length = QByteArray::number(kRecording.size());
        for (const auto &[name, field] : QList<std::pair<const char *, QByteArray>> {
                 {"length 2x0", "Content-Length: 2x0\r\n"},
                 {"length 3 0", "Content-Length: 3 0\r\n"},
                 {"two lengths", "Content-Length: " + length + "\r\nContent-Length: 3\r\n"},
                 {"a list of lengths", "Content-Length: " + length + "," + length + "\r\n"},
                 {"hexadecimal length", "Content-Length: 0x50\r\n"},
                 {"signed length", "Content-Length: +" + length + "\r\n"},
                 {"length past 2^63", "Content-Length: 99999999999999999999\r\n"},
             }) {
            cases.append({name, {ok + field + "\r\n", kRecording}, u"NETWORK_ERROR"_qs, {}});
        }
        cases.append({"a refusal whose length cannot be read",
            {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 2x0\r\n\r\n", refusal}, u"NETWORK_ERROR"_qs, {}});
        cases.append({"cut short", {ok + "Content-Length: 4000\r\n\r\n", kRecording}, u"NETWORK_ERROR"_qs, {}});
        cases.append({"a trickle", {sized("200 OK", padded), padded, 8, 20}, u"NETWORK_ERROR"_qs, {}});
        cases.append({"slow but steady", {sized("200 OK", long2MB), long2MB, 16 * 1024, 10}, u"<success>"_qs, {}});
        // A success past the bound is still one: the service acted. Of an
        // upload, the recording is then read on its own.
        cases.append({"over-long answer", {sized("200 OK", overLong), overLong}, u"ANSWER_TOO_LARGE"_qs,
            u"<success>"_qs, u"<success>"_qs});
        cases.append({"over-long answer without a length", {ok + "\r\n", overLong}, u"ANSWER_TOO_LARGE"_qs,
            u"<success>"_qs, u"<success>"_qs});
        // No coding is asked for: one that comes anyway cannot be told whole
        // (libcurl never checks that a compressed stream reached its end) and
        // could unpack to any size.
        const QByteArray deflated = qCompress(kRecording).mid(4);
        const QByteArray gzipHead("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
        const QByteArray gzipCut = gzipHead + deflated.mid(2, deflated.size() - 12);
        for (const auto &[name, coding, stream] : QList<std::tuple<const char *, QByteArray, QByteArray>> {
                 {"deflate", "deflate", deflated},
                 {"deflate cut inside its length", "deflate", deflated.chopped(10)},
                 {"gzip cut inside its length", "gzip", gzipCut},
             }) {
            cases.append({name,
                {ok + "Content-Encoding: " + coding + "\r\nContent-Length: " + QByteArray::number(stream.size())
                        + "\r\n\r\n",
                    stream},
                u"NETWORK_ERROR"_qs, {}, u"<success>"_qs});
        }
        // A header may go on over continuation lines (obsolete folding): what
        // they carry is that header's value as much as its first line.
        for (const auto &[name, field] : QList<std::pair<const char *, QByteArray>> {
                 {"deflate on a continuation line", "Content-Encoding:\r\n deflate\r\n"},
                 {"deflate on a continuation line after identity", "Content-Encoding: identity,\r\n\tdeflate\r\n"},
             }) {
            cases.append(
                {name, {ok + field + "Content-Length: " + QByteArray::number(deflated.size()) + "\r\n\r\n", deflated},
                    u"NETWORK_ERROR"_qs, {}, u"<success>"_qs});
        }
        cases.append({"length going on over a continuation line",
            {ok + "Content-Length: " + length + "\r\n 0\r\n\r\n", kRecording}, u"NETWORK_ERROR"_qs, {}});
        cases.append({"chunked, cut inside a chunk",
            {ok + "Transfer-Encoding: chunked\r\n\r\n",
                QByteArray::number(kRecording.size(), 16) + "\r\n" + kRecording.left(20)},
            u"NETWORK_ERROR"_qs, {}});
        cases.append({"long refusal", {sized("401 Unauthorized", padded), padded}, u"AUTH_REQUIRED"_qs, {}});

        for (const QString &path : paths() + QStringList {u"DELETE"_qs}) {
            for (const Case &c : std::as_const(cases)) {
                Wire wire = c.wire;
                QString code = c.code;
                if (path == u"download" && !c.download.isEmpty())
                    code = c.download;
                if (path == u"DELETE" && !c.unread.isEmpty())
                    code = c.unread;
                if (path == u"upload" && c.code == u"ANSWER_TOO_LARGE") {
                    wire.afterFirst = sized("200 OK", kRecording) + kRecording;
                    code = u"<success>"_qs;
                }
                QTest::addRow("%s: %s", qPrintable(path), c.name.constData()) << path << wire << code;
            }
        }
        // The service reads the upload's body at a trickle.
        Wire deaf {sized("200 OK", kRecording), kRecording};
        deaf.readBodySlowly = true;
        QTest::newRow("upload: body read at a trickle") << u"upload"_qs << deaf << u"NETWORK_ERROR"_qs;
    }

    void everyPath()
    {
        QFETCH(QString, path);
        QFETCH(Wire, wire);
        QFETCH(QString, code);
        RawServer server;
        server.wire = wire;
        QVERIFY(server.start());
        QNetworkAccessManager nam;
        APIClient client(QUrl(u"http://127.0.0.1:%1/api"_qs.arg(server.port())), u"t"_qs, &nam);
        const std::chrono::milliseconds timeout(within(1000));
        client.setTransferLimits(timeout, timeout);
        bool rejected = false;
        connect(&client, &APIClient::authenticationRejected, this, [&rejected] { rejected = true; });
        if (wire.readBodySlowly) {
            m_audio = m_dir.filePath(QStringLiteral("long.m4a"));
            QFile audio(m_audio);
            const QByteArray bytes = pattern(32 * 1024 * 1024);
            QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(bytes) == bytes.size());
        }
        const auto restore = qScopeGuard([this] { m_audio = m_dir.filePath(QStringLiteral("take.m4a")); });

        QElapsedTimer clock;
        clock.start();
        const Ran ran = call(client, path);
        QCOMPARE(ran.code, code);
        QCOMPARE(server.requestLines.size(), wire.afterFirst.isEmpty() ? 1 : 2);
        if (code == u"<success>" && wire.afterFirst.isEmpty())
            QCOMPARE(ran.content, expected(path, wire.content.isEmpty() ? wire.body : wire.content));
        if (!wire.afterFirst.isEmpty())
            QCOMPARE(server.requestLines.last(), "GET /api/recordings/r1 HTTP/1.1");
        if (code == u"AUTH_REQUIRED") {
            QCOMPARE(ran.message, wire.body.size() < 100 ? u"Token expired."_qs : u"Please sign in to continue."_qs);
            QVERIFY(rejected);
        }
        // A trickle ends within a few time-outs, where it would take minutes.
        QVERIFY2(clock.elapsed() < within(20000), qPrintable(QString::number(clock.elapsed())));
    }

    // The route is the application's: through its proxy, every path reaches
    // the service by the proxy alone (nothing listens where the address points).
    void proxy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("proxyAddress");
        for (const QString &path : paths()) {
            QTest::addRow("%s", qPrintable(path)) << path << u"127.0.0.1"_qs;
            QTest::addRow("%s, proxy at an IPv6 address", qPrintable(path)) << path << u"::1"_qs;
        }
    }

    void proxy()
    {
        QFETCH(QString, path);
        QFETCH(QString, proxyAddress);
        RawServer proxy;
        proxy.wire
            = {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kRecording.size()) + "\r\n\r\n", kRecording};
        QVERIFY(proxy.start(QHostAddress(proxyAddress)));
        QTcpServer nobody;
        QVERIFY(nobody.listen(QHostAddress::LocalHost));
        const quint16 closed = nobody.serverPort();
        nobody.close();
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyAddress, proxy.port()));
        APIClient client(QUrl(u"http://127.0.0.1:%1/api"_qs.arg(closed)), u"t"_qs, &nam);
        const Ran ran = call(client, path);
        QCOMPARE(ran.code, u"<success>"_qs);
        QCOMPARE(ran.content, expected(path, kRecording));
        QCOMPARE(proxy.requestLines.size(), 1);
        QVERIFY2(proxy.requestLines.first().contains(" http://127.0.0.1:" + QByteArray::number(closed) + "/api/"),
            proxy.requestLines.first().constData());
    }

    // The route is decided away from the caller's thread: the system's
    // configuration may have a proxy-configuration file fetched first, which
    // takes as long as its server likes.
    void proxyIsDecidedOffTheCallersThread()
    {
        struct HeldFactory : QNetworkProxyFactory
        {
            std::atomic<QThread *> askedOn {nullptr};
            std::mutex lock;
            std::condition_variable letGo;
            bool released = false; // under lock
            QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
            {
                askedOn = QThread::currentThread();
                std::unique_lock guard(lock);
                letGo.wait_for(guard, std::chrono::seconds(5), [this] { return released; });
                return {QNetworkProxy(QNetworkProxy::NoProxy)};
            }
            void release()
            {
                const std::lock_guard guard(lock);
                released = true;
                letGo.notify_all();
            }
        };
        auto *factory = new HeldFactory; // the application's from here on
        QNetworkProxyFactory::setApplicationProxyFactory(factory);
        const auto restore = qScopeGuard([factory] {
            factory->release();
            QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        });
        // A name the system is asked about (never a loopback address) that
        // nothing answers for: the request fails once the route is decided.
        QNetworkAccessManager nam;
        APIClient client(QUrl(u"https://quillet.invalid/api"_qs), u"t"_qs, &nam);
        std::optional<QString> code;
        [](APIClient &c, std::optional<QString> &out) -> QCoro::Task<void> {
            try {
                co_await c.getRecording(u"r1"_qs);
                out = u"<success>"_qs;
            } catch (const APIError &e) {
                out = e.code();
            }
        }(client, code);
        QTRY_VERIFY_WITH_TIMEOUT(factory->askedOn.load() != nullptr, within(5000));
        QVERIFY(factory->askedOn.load() != QThread::currentThread());
        factory->release();
        QTRY_VERIFY_WITH_TIMEOUT(code.has_value(), within(10000));
        QCOMPARE(*code, u"NETWORK_ERROR"_qs);
    }

    // Over TLS the service may speak HTTP/2 (offered by ALPN): every path
    // works over it, an interim head there included.
    void http2_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString &path : paths())
            QTest::newRow(qPrintable(path)) << path;
    }

    void http2()
    {
        QFETCH(QString, path);
        H2Server server;
        QVERIFY(server.start(m_certificates->signedServer));
        QNetworkAccessManager nam;
        APIClient client(QUrl(u"https://localhost:%1/api"_qs.arg(server.port())), u"t"_qs, &nam);
        client.setExtraCaCertificates({m_certificates->authority});
        const Ran ran = call(client, path);
        QCOMPARE(ran.code, u"<success>"_qs);
        QCOMPARE(ran.content, expected(path, kRecording));
        QCOMPARE(server.answered, 1);
        if (path == u"upload")
            QVERIFY(server.dataBytes > 200 * 1024);
        if (path == u"POST")
            QVERIFY(server.dataBytes > 0);
    }

    // A kept connection the service closes as a request arrives: libcurl
    // would send the request again on a new one, which is harmless for a
    // read but makes a second recording, message or comment for a change.
    // A change goes once, on a new connection of its own.
    void changesGoOnce_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("sent");
        const auto code = [](const auto &out) { return out.code(); };
        QTest::newRow("GET goes again") << Call([code](APIClient &c) { return code(run(c.getRecording(u"r1"_qs))); })
                                        << QByteArray("GET") << 2;
        QTest::newRow("POST") << Call([code](APIClient &c) {
            CreateRecordingBody body;
            body.useCaseType = u"general"_qs;
            body.sourceType = u"upload"_qs;
            return code(run(c.createRecording(body)));
        }) << QByteArray("POST")
                              << 1;
        QTest::newRow("POST without a body")
            << Call([code](APIClient &c) { return code(run(c.processRecording(u"r1"_qs))); }) << QByteArray("POST")
            << 1;
        QTest::newRow("PATCH") << Call([code](APIClient &c) { return code(run(c.updateRecording(u"r1"_qs, u"T"_qs))); })
                               << QByteArray("PATCH") << 1;
        QTest::newRow("DELETE") << Call([code](APIClient &c) { return code(run(c.deleteRecording(u"r1"_qs))); })
                                << QByteArray("DELETE") << 1;
        QTest::newRow("upload") << Call([this, code](APIClient &c) {
            return code(run(c.uploadRecordingAudio(u"r1"_qs, m_audio, 1.0)));
        }) << QByteArray("POST") << 1;
    }

    void changesGoOnce()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(int, sent);
        RawServer server;
        server.wire = {sized("200 OK", kRecording), kRecording};
        server.wire.keptThenClosed = true;
        QVERIFY(server.start());
        QNetworkAccessManager nam;
        APIClient client(QUrl(u"http://127.0.0.1:%1/api"_qs.arg(server.port())), u"t"_qs, &nam);
        // The first request leaves its connection kept for the next one.
        QCOMPARE(run(client.getRecording(u"r1"_qs)).code(), u"<success>"_qs);
        server.requestLines.clear();
        QCOMPARE(call(client), u"<success>"_qs);
        QCOMPARE(server.requestLines.size(), sent);
        for (const QByteArray &line : std::as_const(server.requestLines))
            QVERIFY2(line.startsWith(method + ' '), line.constData());
    }

    // The caller of a finished exchange may keep the event loop turning
    // before it returns (a nested wait, a dialog): its coroutine, resumed
    // once with the answer, is never woken again by the same exchange.
    void answerWakesItsCallerOnce()
    {
        RawServer server;
        server.wire = {sized("200 OK", kRecording), kRecording};
        QVERIFY(server.start());
        HttpTransfer::Request request;
        request.url = QUrl(u"http://127.0.0.1:%1/api/recordings"_qs.arg(server.port()));
        request.maxAnswerBytes = 1024 * 1024;
        for (int i = 0; i < 20; ++i) {
            int resumed = 0;
            QByteArray body;
            const auto exchange = [&]() -> QCoro::Task<void> {
                body = (co_await HttpTransfer::send(request)).body;
                ++resumed;
                QTest::qWait(20);
            };
            QCoro::waitFor(exchange());
            QCOMPARE(resumed, 1);
            QCOMPARE(body, kRecording);
        }
        QCOMPARE(server.requestLines.size(), 20);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
