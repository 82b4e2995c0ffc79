// The fake service itself: what it records and how it answers, seen through a
// plain QNetworkAccessManager so that client faults cannot hide fake faults.
#include "FakeService.h"

#include <QBuffer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace quillet::test;

namespace {

// What a test needs from one finished request, copied out so that it stays usable after the reply
// is deleted.
struct Result
{
    // Stays 0 when no HTTP answer came at all, as with a refused connection.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // Empty when the answer has no such header, which is what the range test expects for a plain
    // 200.
    QByteArray contentRange;
};

// Sends one request and blocks until it ends or five seconds have passed, running the event loop
// meanwhile. Tests can so be written as a plain sequence of calls.
Result run(
    QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray &method = "GET", const QByteArray &body = {})
{
    // A null body, the default, sends none at all; an empty but non-null one would still be sent
    // as a body.
    QNetworkReply *reply
        = body.isNull() ? nam.sendCustomRequest(request, method) : nam.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // finished is emitted once, so waiting for a reply that has already ended would just use up
    // the five seconds.
    if (!reply->isFinished())
        finished.wait(5000);
    Result r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    // An aborted reply, such as one that hit its transfer timeout, may already be closed, and
    // reading it would only give a warning.
    if (reply->isOpen())
        r.body = reply->readAll();
    r.contentRange = reply->rawHeader("Content-Range");
    // Deleted later from the event loop, as Qt asks for replies; everything needed has been copied
    // by now.
    reply->deleteLater();
    return r;
}

} // namespace

// Checks the fake from both ends: what a client gets back, and what the fake has noted about the
// request. Each test starts its own FakeService, so routes and recorded requests do not carry
// over. Routes are given without the "/api" prefix, while the recorded raw path includes it.
class TestFakeService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsTargetQueryAndRouteParams()
    {
        FakeService fake;
        QVERIFY(fake.start());
        // ":id" stands for one path segment, whose decoded value is later read with param("id").
        fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, QJsonObject {}));
        QNetworkAccessManager nam;
        QUrl url;
        // arg() replaces just the lowest-numbered marker, %1, so the escapes %2B, %3F and %20
        // survive. Strict mode refuses a malformed address instead of repairing it.
        url.setUrl(QStringLiteral("http://127.0.0.1:%1/api/recordings/a%3Fb%20c/status?b=2&a=%2B1").arg(fake.port()),
            QUrl::StrictMode);
        const Result r = run(nam, QNetworkRequest(url));
        QCOMPARE(r.status, 200);
        const Request got = fake.lastRequest();
        // The raw path keeps its escapes, while the parameter below is decoded. An escaped
        // question mark must not start the query.
        QCOMPARE(got.rawPath, QByteArray("/api/recordings/a%3Fb%20c/status"));
        QCOMPARE(got.param(QStringLiteral("id")), QStringLiteral("a?b c"));
        QCOMPARE(got.query.size(), 2);
        // The query keeps the order sent, b before a, and %2B decodes to a plus sign, not a space.
        QCOMPARE(got.query.at(0).first, QStringLiteral("b"));
        QCOMPARE(got.query.at(1).second, QStringLiteral("+1"));
    }

    void unmatchedIsNotFoundAndOnceAnswersComeFirst()
    {
        FakeService fake;
        QVERIFY(fake.start());
        fake.answer("GET", QStringLiteral("/x"), Reply::raw(200, "always"));
        // Registered after the lasting answer but used before it, for one request; the second
        // request gets "always" again.
        fake.answerOnce("GET", QStringLiteral("/x"), Reply::raw(500, "once"));
        QNetworkAccessManager nam;
        QCOMPARE(run(nam, QNetworkRequest(QUrl(fake.baseUrl().toString() + QStringLiteral("/x")))).body, "once");
        QCOMPARE(run(nam, QNetworkRequest(QUrl(fake.baseUrl().toString() + QStringLiteral("/x")))).body, "always");
        QCOMPARE(run(nam, QNetworkRequest(QUrl(fake.baseUrl().toString() + QStringLiteral("/y")))).status, 404);
    }

    void byteRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        // Each digit of the body equals its offset, so the expected bytes can be read off the
        // range. Both ends of a range count: 2-4 is three bytes, "234".
        QTest::newRow("none") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("closed") << QByteArray("bytes=2-4") << 206 << QByteArray("234") << QByteArray("bytes 2-4/10");
        QTest::newRow("open") << QByteArray("bytes=7-") << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        // A suffix range counts from the end: the last two of ten bytes are offsets 8 and 9.
        QTest::newRow("suffix") << QByteArray("bytes=-2") << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
        // Offset 10 is the first one past the last byte, so nothing can be served, and the header
        // gives just the total length.
        QTest::newRow("past end") << QByteArray("bytes=10-") << 416 << QByteArray() << QByteArray("bytes */10");
    }

    void byteRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        FakeService fake;
        QVERIFY(fake.start());
        // A handler instead of a fixed answer, because the reply depends on the Range header of
        // the request at hand.
        fake.route("GET", QStringLiteral("/audio"),
            [](const Request &r) { return Reply::bytes(r, "0123456789", "audio/mp4"); });
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(fake.baseUrl().toString() + QStringLiteral("/audio")));
        // The first row sends no Range header at all, which differs from sending an empty one.
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        const Result r = run(nam, request);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.contentRange, contentRange);
    }

    void misbehaviours()
    {
        FakeService fake;
        QVERIFY(fake.start());
        fake.answer("GET", QStringLiteral("/stall"), Reply::stall());
        fake.answer("GET", QStringLiteral("/drop"), Reply::drop());
        fake.answer("GET", QStringLiteral("/half"), Reply::dropMidBody(200, "0123456789", 4));
        // The lambda is called on the spot: it builds a plain reply, switches on chunked sending
        // and passes the finished value to answer().
        fake.answer("GET", QStringLiteral("/chunked"), [] {
            Reply r = Reply::raw(200, "abc");
            r.chunked = true;
            return r;
        }());
        QNetworkAccessManager nam;
        const QString base = fake.baseUrl().toString();
        QNetworkRequest stall(QUrl(base + QStringLiteral("/stall")));
        // Far shorter than the five seconds in run(), so the request is cancelled by its own
        // timeout and reports that error.
        stall.setTransferTimeout(100);
        QCOMPARE(run(nam, stall).error, QNetworkReply::OperationCanceledError);
        // Which error a cut connection gives is left open; it just must not look like success.
        QVERIFY(run(nam, QNetworkRequest(QUrl(base + QStringLiteral("/drop")))).error != QNetworkReply::NoError);
        QVERIFY(run(nam, QNetworkRequest(QUrl(base + QStringLiteral("/half")))).error != QNetworkReply::NoError);
        QCOMPARE(run(nam, QNetworkRequest(QUrl(base + QStringLiteral("/chunked")))).body, "abc");
        fake.stopListening();
        QCOMPARE(run(nam, QNetworkRequest(QUrl(base + QStringLiteral("/chunked")))).error,
            QNetworkReply::ConnectionRefusedError);
        // The address was saved before the stop, so resuming has to bring back the same port, and
        // the answers set earlier must still be there.
        QVERIFY(fake.resume());
        QCOMPARE(run(nam, QNetworkRequest(QUrl(base + QStringLiteral("/chunked")))).body, "abc");
    }

    // A streamed body arrives whole, in order, with its length announced.
    void streamedBodies()
    {
        FakeService fake;
        QVERIFY(fake.start());
        // The odd 17 bytes keep the size from being a round number of blocks, so the end of the
        // body is tested as well.
        constexpr qint64 size = 3 * 1024 * 1024 + 17;
        // Computes bytes from their absolute offset, so the body is the same however it is cut
        // into pieces.
        const auto piece = [](qint64 at, qint64 length) {
            QByteArray bytes(length, Qt::Uninitialized);
            // The division by 251 stops the pattern from repeating every 256 bytes: offset 0 gives
            // 0, offset 256 gives 1. A block that is lost, doubled or swapped therefore shows.
            for (qint64 i = 0; i < length; ++i)
                bytes[i] = char(((at + i) * 7 + (at + i) / 251) & 0xff);
            return bytes;
        };
        fake.answer("GET", QStringLiteral("/long"), Reply::streamed(200, size, piece, "audio/mpeg"));
        QNetworkAccessManager nam;
        // run() is not used because its Result has no content length, and this body gets a longer
        // wait.
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(fake.baseUrl().toString() + QStringLiteral("/long"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), size);
        QCOMPARE(reply->readAll(), piece(0, size));
        reply->deleteLater();
    }

    // A chunked request whose chunk size is negative or near the 64-bit limit
    // is never recorded, and the fake goes on answering other connections.
    void hostileChunkSizes_data()
    {
        QTest::addColumn<QByteArray>("size");
        // Just 15 below the largest signed 64-bit number, so adding a little more to it would
        // overflow.
        QTest::newRow("near the 64-bit limit") << QByteArray("7ffffffffffffff0");
        QTest::newRow("negative") << QByteArray("-64");
    }

    void hostileChunkSizes()
    {
        QFETCH(QByteArray, size);
        FakeService fake;
        QVERIFY(fake.start());
        // A raw socket, since the malformed chunk size has to be written by hand.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fake.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /api/up HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + size
            + "\r\nabc\r\n0\r\n\r\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        QNetworkAccessManager nam;
        // Sent while the first connection is still open. The path has no route, so 404 is the
        // normal answer and shows that the fake still responds.
        QCOMPARE(run(nam, QNetworkRequest(QUrl(fake.baseUrl().toString() + QStringLiteral("/after")))).status, 404);
        // One recorded request, the second; the broken one must not be counted.
        QCOMPARE(fake.requestCount(), 1);
        QCOMPARE(fake.lastRequest().rawPath, QByteArray("/api/after"));
    }

    void bodiesAndMultipartParts()
    {
        FakeService fake;
        QVERIFY(fake.start());
        // The limit applies to the bytes kept, not to those accepted: of 16 sent, the first 8 are
        // stored and bodySize still says 16.
        fake.setBodyLimit(8);
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(fake.baseUrl().toString() + QStringLiteral("/up")));
        run(nam, request, "POST", "0123456789abcdef");
        QCOMPARE(fake.lastRequest().body, "01234567");
        QCOMPARE(fake.lastRequest().bodySize, 16);

        // Raised so that the multipart body is kept whole and can be split into parts.
        fake.setBodyLimit(1 << 20);
        // The first part's content is a line break followed by "--x", which begins like a
        // delimiter but is not the boundary B. The line break right before "--B" belongs to the
        // delimiter, not to the content.
        const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b.m4a\"\r\n"
                                "Content-Type: audio/mp4\r\n\r\n\r\n--x\r\n--B\r\n"
                                "Content-Disposition: form-data; name=\"d\"\r\n\r\n1.5\r\n--B--\r\n";
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=B");
        request.setRawHeader("Expect", "100-continue");
        // There is no route for this path, yet the request is recorded and its parts are split.
        QCOMPARE(run(nam, request, "POST", body).status, 404);
        const auto parts = fake.lastRequest().parts;
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).fileName.value_or("none"), QByteArray("a b.m4a"));
        QCOMPARE(parts.at(0).contentType, QByteArray("audio/mp4"));
        QCOMPARE(parts.at(0).body, QByteArray("\r\n--x"));
        QCOMPARE(parts.at(1).name, QByteArray("d"));
        // A part without a file name has no value here, which differs from an empty name.
        QVERIFY(!parts.at(1).fileName);
        QCOMPARE(parts.at(1).body, QByteArray("1.5"));
    }
};

QTEST_GUILESS_MAIN(TestFakeService)
#include "tst_fakeservice.moc"
