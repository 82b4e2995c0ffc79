// The multipart audio upload: the exact body on the wire, the part headers,
// the audio read where it lies (no copy of it anywhere), and a file that
// changes while it goes out.
#include "service/HttpTransfer.h"
#include "service/ScratchFolder.h"
#include "FakeConnectProxy.h"
#include "ServiceTestSupport.h"
#include "StallWatch.h"
#include "TestCertificates.h"
#include "TestTime.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Starts `task`; its outcome, once it has ended.
std::shared_ptr<std::optional<Outcome<Recording>>> started(QCoro::Task<Recording> task)
{
    auto out = std::make_shared<std::optional<Outcome<Recording>>>();
    [](QCoro::Task<Recording> running, std::shared_ptr<std::optional<Outcome<Recording>>> into) -> QCoro::Task<void> {
        Outcome<Recording> result;
        try {
            result.value = co_await std::move(running);
        } catch (const APIError &error) {
            result.error = error;
        }
        *into = std::move(result);
    }(std::move(task), out);
    return out;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

    // Stands in for the user's cache, data and temporary folders: the app's
    // scratch folder lies in the cache one.
    QTemporaryDir m_tmp;
    QTemporaryDir m_audio; // where the test's audio files live
    QSet<QString> m_written; // the names of the audio files the test wrote
    QTemporaryDir m_keys; // the test's certificates, apart from the folders the upload must leave alone
    std::optional<TestCertificates> m_certificates;

    // The service as an upload reaches it: "plain" HTTP straight to the fake,
    // or "TLS through a proxy": https through an HTTP proxy, where libcurl opens
    // a CONNECT tunnel and the proxy answers it with a head of its own before
    // the service says anything. There the service goes by a name only the
    // proxy knows, so every exchange that succeeds went through it.
    struct Route
    {
        FakeService fake;
        FakeConnectProxy proxy;
        QNetworkAccessManager nam;
        QList<QSslCertificate> authorities; // trusted besides the system's: the test's own, over TLS
        QUrl base;
        std::unique_ptr<APIClient> client;

        [[nodiscard]] std::unique_ptr<APIClient> newClient()
        {
            auto made = std::make_unique<APIClient>(base, QStringLiteral("t"), &nam);
            made->setExtraCaCertificates(authorities);
            return made;
        }
    };

    std::unique_ptr<Route> serve(const QString &route)
    {
        auto r = std::make_unique<Route>();
        if (route == u"plain") {
            if (!r->fake.start())
                return {};
        } else {
            if (!m_certificates || !r->fake.startTls(m_certificates->signedServer) || !r->proxy.start())
                return {};
            r->nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), r->proxy.port()));
            r->authorities = {m_certificates->authority};
        }
        r->base = r->fake.baseUrl();
        if (route != u"plain")
            r->base.setHost(QStringLiteral("quillet.test"));
        r->client = r->newClient();
        return r;
    }

    // Every file the upload could have written: anything in the cache, data
    // or temporary folders, and anything beside the audio that the test did
    // not write. The audio goes from where it lies, so there are none.
    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator all(m_tmp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext())
            found << all.next();
        const QFileInfoList besideAudio = QDir(m_audio.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : besideAudio) {
            if (!m_written.contains(file.fileName()))
                found << file.filePath();
        }
        return found;
    }

    QString writeAudio(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_audio.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test audio");
        m_written.insert(name);
        return path;
    }

    // What the upload has written while its request is at the fake (the
    // upload still waits for its answer).
    void watchFolders(FakeService &fake, QStringList &seen)
    {
        fake.route("POST", QStringLiteral("/recordings/:id/upload"), [this, &seen](const Request &) {
            seen = leftovers();
            return Reply::json(200, kUploadedRecording);
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid() && m_audio.isValid() && m_keys.isValid());
        m_certificates = TestCertificates::make(m_keys.path());
        QVERIFY(m_certificates);
        const QDir root(m_tmp.path());
        for (const char *folder : {"cache", "data", "tmp"})
            QVERIFY(root.mkdir(QString::fromLatin1(folder)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
        QVERIFY(ScratchFolder::path().startsWith(m_tmp.path()));
        QVERIFY(QDir::tempPath().startsWith(m_tmp.path()));
        QCOMPARE(leftovers(), QStringList {});
    }

    void bodyIsExact_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty audio") << qsizetype(0);
        QTest::newRow("one copy buffer") << qsizetype(1024 * 1024);
        QTest::newRow("one byte more") << qsizetype(1024 * 1024 + 1);
    }

    void bodyIsExact()
    {
        QFETCH(qsizetype, size);
        const QByteArray audio = pattern(size);
        const QString path = writeAudio(QStringLiteral("take 1.m4a"), audio);
        ClientFixture f;
        QStringList seen {QStringLiteral("<request never arrived>")};
        watchFolders(f.fake, seen);

        const auto out = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 90.0));
        QVERIFY2(out.value, qPrintable(out.code()));
        QCOMPARE(out.value->id, QStringLiteral("r1"));

        const Request r = f.fake.lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/api/recordings/r1/upload"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer t"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        const auto match
            = QRegularExpression(QStringLiteral("^multipart/form-data; boundary=(Boundary-[0-9A-F-]{36})$"))
                  .match(QString::fromLatin1(r.header("Content-Type")));
        QVERIFY2(match.hasMatch(), r.header("Content-Type").constData());
        const QByteArray b = match.captured(1).toLatin1();
        const QByteArray expected = "--" + b
            + "\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"take 1.m4a\"\r\n"
              "Content-Type: audio/mp4\r\n\r\n"
            + audio + "\r\n--" + b
            + "\r\n"
              "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
              "90.0\r\n"
              "--"
            + b + "--\r\n";
        QCOMPARE(r.bodySize, expected.size());
        QVERIFY(r.body == expected);
        QCOMPARE(r.header("Content-Length"), QByteArray::number(expected.size()));

        QCOMPARE(seen, QStringList {});
        QCOMPARE(leftovers(), QStringList {});
    }

    void partHeaders_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QByteArray>("sentName");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<QByteArray>("durationText");
        QTest::newRow("upper-case M4A") << "a.M4A" << 12.5 << QByteArray("a.M4A") << QByteArray("audio/mp4")
                                        << QByteArray("12.5");
        QTest::newRow("mixed-case mp3") << "b.Mp3" << 0.0 << QByteArray("b.Mp3") << QByteArray("audio/mpeg")
                                        << QByteArray("0.0");
        QTest::newRow("WAVE") << "c.WAVE" << 3600.0 << QByteArray("c.WAVE") << QByteArray("audio/wav")
                              << QByteArray("3600.0");
        QTest::newRow("unknown extension")
            << "d.opus" << 0.1 << QByteArray("d.opus") << QByteArray("audio/mp4") << QByteArray("0.1");
        QTest::newRow("no extension") << "voice" << 1.0 << QByteArray("voice") << QByteArray("audio/mp4")
                                      << QByteArray("1.0");
        QTest::newRow("hostile name") << "x\"; name=\"duration_seconds\r\n\r\n1.m4a" << 2.0
                                      << QByteArray("x%22; name=%22duration_seconds%0D%0A%0D%0A1.m4a")
                                      << QByteArray("audio/mp4") << QByteArray("2.0");
        QTest::newRow("backslash before a quote")
            << "a\\\"b\\.m4a" << 2.0 << QByteArray("a%5C%22b%5C.m4a") << QByteArray("audio/mp4") << QByteArray("2.0");
        QTest::newRow("non-ascii") << QStringLiteral("r\u00e9union.flac") << 2.0 << QByteArray("r\xc3\xa9union.flac")
                                   << QByteArray("audio/flac") << QByteArray("2.0");
    }

    void partHeaders()
    {
        QFETCH(QString, fileName);
        QFETCH(double, duration);
        QFETCH(QByteArray, sentName);
        QFETCH(QByteArray, mediaType);
        QFETCH(QByteArray, durationText);
        const QString path = writeAudio(fileName, "abc");
        ClientFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        QVERIFY(run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, duration)).value);
        const auto parts = f.fake.lastRequest().parts;
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).name, QByteArray("file"));
        QCOMPARE(parts.at(0).fileName.value_or("<none>"), sentName);
        QCOMPARE(parts.at(0).contentType, mediaType);
        QCOMPARE(parts.at(0).body, QByteArray("abc"));
        QCOMPARE(parts.at(1).name, QByteArray("duration_seconds"));
        QCOMPARE(parts.at(1).body, durationText);
    }

    void bodyFileGoesOnEveryPath_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("code");
        QTest::newRow("success") << "ok"
                                 << "<success>";
        QTest::newRow("413") << "413"
                             << "FILE_TOO_LARGE";
        QTest::newRow("415") << "415"
                             << "UNSUPPORTED_MEDIA";
        QTest::newRow("chunked answer") << "chunked"
                                        << "<success>";
        QTest::newRow("absurd chunk size") << "huge chunk"
                                           << "NETWORK_ERROR";
        QTest::newRow("dropped") << "drop"
                                 << "NETWORK_ERROR";
        QTest::newRow("answer cut short") << "half"
                                          << "NETWORK_ERROR";
        QTest::newRow("not a recording") << "html"
                                         << "DECODING_ERROR";
        QTest::newRow("missing audio") << "missing"
                                       << "NETWORK_ERROR";
        QTest::newRow("service down") << "down"
                                      << "NETWORK_ERROR";
    }

    void bodyFileGoesOnEveryPath()
    {
        QFETCH(QString, mode);
        QFETCH(QString, code);
        QString path = writeAudio(QStringLiteral("keep.m4a"), pattern(300 * 1024));
        ClientFixture f;
        const QString route = QStringLiteral("/recordings/:id/upload");
        if (mode == QLatin1String("ok"))
            f.fake.answer("POST", route, Reply::json(200, kUploadedRecording));
        else if (mode == QLatin1String("413") || mode == QLatin1String("415"))
            f.fake.answer("POST", route, Reply::empty(mode.toInt()));
        else if (mode == QLatin1String("chunked")) {
            Reply chunked = Reply::json(200, kUploadedRecording);
            chunked.chunked = true;
            f.fake.answer("POST", route, chunked);
        } else if (mode == QLatin1String("huge chunk")) {
            // A chunk announced near the largest 64-bit size, then the connection closes.
            f.fake.answer("POST", route,
                Reply::raw(200, "7ffffffffffffff0\r\n{}\r\n0\r\n\r\n", "application/json")
                    .header("Transfer-Encoding", "chunked"));
        } else if (mode == QLatin1String("drop"))
            f.fake.answer("POST", route, Reply::drop());
        else if (mode == QLatin1String("half"))
            f.fake.answer("POST", route, Reply::dropMidBody(200, Reply::json(200, kUploadedRecording).body, 10));
        else if (mode == QLatin1String("html"))
            f.fake.answer("POST", route, Reply::html(200, "<html></html>"));
        else if (mode == QLatin1String("missing"))
            path = m_audio.path() + QStringLiteral("/nowhere.m4a");
        else
            f.fake.stopListening();
        const auto out = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        QCOMPARE(out.code(), code);
        QCOMPARE(leftovers(), QStringList {});
        if (mode == QLatin1String("missing"))
            QCOMPARE(f.fake.requestCount(), 0);
        if (mode != QLatin1String("missing"))
            QVERIFY(QFile::exists(path)); // the caller's audio is never touched
    }

    // Interim answers come before the real one and are never taken for it.
    void interimAnswersAreSkipped_data()
    {
        QTest::addColumn<QList<int>>("interim");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("100") << QList<int> {100} << 200 << "<success>";
        QTest::newRow("102") << QList<int> {102} << 200 << "<success>";
        QTest::newRow("103") << QList<int> {103} << 200 << "<success>";
        QTest::newRow("several in a row") << QList<int> {100, 102, 103, 102} << 200 << "<success>";
        QTest::newRow("then a refusal") << QList<int> {102, 103} << 413 << "FILE_TOO_LARGE";
    }

    void interimAnswersAreSkipped()
    {
        QFETCH(QList<int>, interim);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QString path = writeAudio(QStringLiteral("interim.m4a"), pattern(200 * 1024));
        ClientFixture f;
        Reply reply = status == 200 ? Reply::json(200, kUploadedRecording) : Reply::empty(status);
        reply.interim = interim;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), reply);
        const auto out = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        QCOMPARE(out.code(), code);
        if (out.value)
            QCOMPARE(out.value->id, QStringLiteral("r1"));
        QCOMPARE(f.fake.requestCount(), 1);
    }

    // An answer with no final head is a dropped connection, whatever the
    // transport made of it: a head cut before its blank line, or a 101 we never
    // asked for, is no answer, and the recording was not taken. Interim heads
    // before a final one are skipped. Through a proxy, the proxy's answer to
    // the tunnel is no head of the service's either.
    void answersWithoutAFinalHeadAreTransportFailures_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("code");
        for (const char *route : {"plain", "TLS through a proxy"}) {
            QTest::addRow("%s, final head cut short", route)
                << QString::fromLatin1(route) << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: applic")
                << "NETWORK_ERROR";
        }
        // The rows below go straight to the fake.
        const QString plain = QStringLiteral("plain");
        QTest::newRow("103 status line, then closed")
            << plain << QByteArray("HTTP/1.1 103 Early Hints\r\n") << "NETWORK_ERROR";
        QTest::newRow("103 cut inside its head")
            << plain << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n") << "NETWORK_ERROR";
        QTest::newRow("103 head, then closed")
            << plain << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\n") << "NETWORK_ERROR";
        QTest::newRow("100 then a stray byte") << plain << QByteArray("HTTP/1.1 100 Continue\r\nX") << "NETWORK_ERROR";
        QTest::newRow("100 head then a stray byte")
            << plain << QByteArray("HTTP/1.1 100 Continue\r\n\r\nX") << "NETWORK_ERROR";
        QTest::newRow("100, then a final head cut short")
            << plain << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n") << "NETWORK_ERROR";
        QTest::newRow("101 status line, then closed")
            << plain << QByteArray("HTTP/1.1 101 Switching Protocols\r\n") << "NETWORK_ERROR";
        QTest::newRow("101 then bytes") << plain
                                        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nConnection: close\r\n\r\n{}")
                                        << "NETWORK_ERROR";
        const QByteArray created = QJsonDocument(kUploadedRecording).toJson(QJsonDocument::Compact);
        QTest::newRow("102, 103, then 201")
            << plain
            << QByteArray("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
                          "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(created.size()) + "\r\nConnection: close\r\n\r\n" + created)
            << "<success>";
    }

    void answersWithoutAFinalHeadAreTransportFailures()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, wire);
        QFETCH(QString, code);
        const QString path = writeAudio(QStringLiteral("wire.m4a"), pattern(64 * 1024));
        const auto f = serve(route);
        QVERIFY(f);
        f->fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::wire(wire));
        const auto out = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        QCOMPARE(out.code(), code);
        if (out.value)
            QCOMPARE(out.value->id, QStringLiteral("r1"));
        QCOMPARE(f->fake.requestCount(), 1);
        QVERIFY(QFile::exists(path));
    }

    // Once the whole body is out the service may take its time over it: that
    // wait has a limit of its own, longer than the one for a transfer where
    // nothing moves. (Scaled down: a slow answer is minutes against 60 s.)
    void waitingForTheAnswerHasItsOwnLimit_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("answerWaitMs");
        QTest::addColumn<QString>("code");
        QTest::newRow("answers after more than the inactivity limit") << "slow" << 10000 << "<success>";
        QTest::newRow("never answers") << "stall" << 4000 << "NETWORK_ERROR";
        QTest::newRow("stops reading mid-body") << "deaf" << 20000 << "NETWORK_ERROR";
    }

    void waitingForTheAnswerHasItsOwnLimit()
    {
        QFETCH(QString, service);
        QFETCH(int, answerWaitMs);
        QFETCH(QString, code);
        // The limits are looked at about once a second while nothing moves, so
        // the slow service answers three inactivity limits late.
        const int inactivityMs = 1000;
        // Larger than what the loopback socket buffers hold, for the peer that stops reading.
        const QString path = writeAudio(QStringLiteral("long.m4a"), pattern(service == u"deaf" ? 48 << 20 : 64 << 10));
        ClientFixture f;
        const QString route = QStringLiteral("/recordings/:id/upload");
        // A peer that takes the connection and never reads a byte of it.
        int deaf = -1;
        const auto closeDeaf = qScopeGuard([&deaf] {
            if (deaf >= 0)
                ::close(deaf);
        });
        QUrl base = f.fake.baseUrl();
        if (service == u"slow") {
            f.fake.answer("POST", route, Reply::json(200, kUploadedRecording).after(std::chrono::milliseconds(3000)));
        } else if (service == u"stall") {
            f.fake.answer("POST", route, Reply::stall());
        } else {
            deaf = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            QVERIFY(deaf >= 0 && ::bind(deaf, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                && ::listen(deaf, 1) == 0 && ::getsockname(deaf, reinterpret_cast<sockaddr *>(&address), &length) == 0);
            base.setPort(ntohs(address.sin_port));
        }
        APIClient client(base, QStringLiteral("t"), &f.nam);
        client.setTransferLimits(std::chrono::milliseconds(inactivityMs), std::chrono::milliseconds(answerWaitMs));
        QElapsedTimer clock;
        clock.start();
        const auto out = run(client.uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(out.code(), code);
        if (service == u"stall") // the answer's limit, not the inactivity one
            QVERIFY2(elapsed >= answerWaitMs, qPrintable(QString::number(elapsed)));
        if (service == u"deaf") // the inactivity limit: the body never got out
            QVERIFY2(elapsed < answerWaitMs, qPrintable(QString::number(elapsed)));
        if (service != u"deaf")
            QCOMPARE(f.fake.requestCount(), 1);
    }

    // An upload waiting for its answer is on its own: another upload going
    // out, waiting too, failing or cut by its own limits beside it changes
    // nothing of its limits, and the request that follows it (asking for
    // processing) goes through. The same holds over TLS through a proxy, where
    // the proxy's answer to the tunnel is no answer of the service's.
    // (Scaled down as above, to an inactivity limit of 2 s and an answer's of
    // 8 s: the fake service and its proxy share this test's thread, and on a
    // busy machine the other upload's 4 MiB through TLS can hold them for more
    // than a second.)
    void lateAnswerBesideAnotherUpload_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<QString>("other"); // the second upload: "none", "waiting", "slow", "failing", "aborted"
        const QList<std::pair<const char *, QList<const char *>>> routes {
            {"plain", {"none", "waiting", "slow", "failing", "aborted"}},
            {"TLS through a proxy", {"none", "waiting", "aborted"}},
        };
        for (const auto &[route, others] : routes) {
            for (const int after : {300, 3000}) {
                for (const char *other : others)
                    QTest::addRow("%s, answer after %d ms, other upload %s", route, after, other)
                        << QString::fromLatin1(route) << after << QString::fromLatin1(other);
            }
        }
    }

    void lateAnswerBesideAnotherUpload()
    {
        QFETCH(QString, route);
        QFETCH(int, answerAfterMs);
        QFETCH(QString, other);
        const QString first = writeAudio(QStringLiteral("first.m4a"), pattern(256 * 1024));
        const QString second = writeAudio(QStringLiteral("second.m4a"), pattern(4 * 1024 * 1024));
        const auto f = serve(route);
        QVERIFY(f);
        f->client->setTransferLimits(std::chrono::milliseconds(2000), std::chrono::milliseconds(8000));
        // The aborted one is cut by limits of its own, long before the first is answered.
        const std::unique_ptr<APIClient> hasty = f->newClient();
        hasty->setTransferLimits(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
        f->fake.answer("POST", QStringLiteral("/recordings/r1/upload"),
            Reply::json(200, kUploadedRecording).after(std::chrono::milliseconds(answerAfterMs)));
        if (other == u"waiting" || other == u"aborted")
            f->fake.answer("POST", QStringLiteral("/recordings/r2/upload"), Reply::stall());
        else if (other == u"slow") // answers long after the first
            f->fake.answer("POST", QStringLiteral("/recordings/r2/upload"),
                Reply::json(200, kUploadedRecording).after(std::chrono::milliseconds(answerAfterMs + 2000)));
        else if (other == u"failing")
            f->fake.answer("POST", QStringLiteral("/recordings/r2/upload"), Reply::drop());
        f->fake.answer("POST", QStringLiteral("/recordings/r1/process"), Reply::json(200, kUploadedRecording));

        auto otherOutcome = std::make_shared<std::optional<Outcome<Recording>>>();
        if (other != u"none") {
            [](APIClient *client, QString path,
                std::shared_ptr<std::optional<Outcome<Recording>>> out) -> QCoro::Task<void> {
                Outcome<Recording> result;
                try {
                    result.value = co_await client->uploadRecordingAudio(QStringLiteral("r2"), path, 1.0);
                } catch (const APIError &error) {
                    result.error = error;
                }
                *out = std::move(result);
            }(other == u"aborted" ? hasty.get() : f->client.get(), second, otherOutcome);
        }
        const auto out = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), first, 1.0));
        QCOMPARE(out.code(), QStringLiteral("<success>"));
        QCOMPARE(run(f->client->processRecording(QStringLiteral("r1"))).code(), QStringLiteral("<success>"));
        if (other == u"waiting") // it fails when the service goes, not before
            f->fake.stopListening();
        if (other != u"none")
            QTRY_VERIFY_WITH_TIMEOUT(otherOutcome->has_value(), within(15000));
        if (other == u"slow")
            QCOMPARE((*otherOutcome)->code(), QStringLiteral("<success>"));
        else if (other != u"none")
            QCOMPARE((*otherOutcome)->code(), QStringLiteral("NETWORK_ERROR"));
        if (route != u"plain") // connections are kept: the request after an upload may share its tunnel
            QVERIFY(!f->proxy.tunnels().isEmpty());
    }

    // The token goes with a redirect only within the same origin; the body goes
    // again where the status keeps the method.
    void redirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("followedWith"); // empty: not followed
        QTest::newRow("307 here") << 307 << false << "<success>" << QByteArray("POST");
        QTest::newRow("308 here") << 308 << false << "<success>" << QByteArray("POST");
        QTest::newRow("303 here") << 303 << false << "<success>" << QByteArray("GET");
        QTest::newRow("307 elsewhere") << 307 << true << "SERVER_ERROR" << QByteArray();
        QTest::newRow("302 elsewhere") << 302 << true << "SERVER_ERROR" << QByteArray();
    }

    void redirects()
    {
        QFETCH(int, status);
        QFETCH(bool, elsewhere);
        QFETCH(QString, code);
        QFETCH(QByteArray, followedWith);
        const QByteArray audio = pattern(300 * 1024 + 1);
        const QString path = writeAudio(QStringLiteral("moved.m4a"), audio);
        ClientFixture f;
        FakeService other;
        QVERIFY(other.start());
        other.answer("*", QStringLiteral("*"), Reply::json(200, kUploadedRecording));
        const QByteArray location = elsewhere ? other.baseUrl().toEncoded() + "/moved" : "/api/moved";
        f.fake.answer(
            "POST", QStringLiteral("/recordings/:id/upload"), Reply::empty(status).header("Location", location));
        f.fake.answer("*", QStringLiteral("/moved"), Reply::json(200, kUploadedRecording));

        const auto out = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        QCOMPARE(out.code(), code);
        QCOMPARE(other.requestCount(), 0);
        if (followedWith.isEmpty()) {
            QCOMPARE(out.error->httpStatus(), status);
            QCOMPARE(f.fake.requestCount(), 1);
            return;
        }
        QCOMPARE(f.fake.requestCount(), 2);
        const Request again = f.fake.lastRequest();
        QCOMPARE(again.target, QByteArray("/api/moved"));
        QCOMPARE(again.method, followedWith);
        QCOMPARE(again.header("Authorization"), QByteArray("Bearer t"));
        if (followedWith == "POST") {
            QCOMPARE(again.body, f.fake.requests().first().body);
            QVERIFY(again.body.contains(audio));
        } else {
            QCOMPARE(again.bodySize, 0);
        }
    }

    // A service that refuses the file as soon as it sees it is too large, and
    // hangs up on the rest, is a refusal and not a network failure.
    // The service's answer to an upload may be long (16 MiB here): it is
    // decoded off the interface thread, which keeps turning, and read whole.
    void longAnswerIsDecodedOffTheInterfaceThread()
    {
        const QString path = writeAudio(QStringLiteral("long answer.m4a"), pattern(4096));
        ClientFixture f;
        QByteArray body = QJsonDocument(kUploadedRecording).toJson(QJsonDocument::Compact);
        body.chop(1);
        body += ",\"pad\":[";
        const QByteArray piece = "{\"a\":[1,2.5,true,null],\"b\":\"text\"},";
        while (body.size() < 16 * 1024 * 1024 - 64)
            body += piece;
        body.chop(1);
        body += "]}";
        f.fake.answer("POST", QStringLiteral("/recordings/r1/upload"), Reply::raw(200, body, "application/json"));

        std::optional<Recording> uploaded;
        const double stall = longestStallWhile(
            [&] { uploaded = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 90.0)).value; });
        QVERIFY(uploaded);
        QCOMPARE(uploaded->id, QStringLiteral("r1"));
        QCOMPARE(uploaded->title, QStringLiteral("T"));
        // The fake serves the 16 MiB from this thread too, so the budget is
        // the loaded machine's; decoded here, the answer held it for seconds.
        QVERIFY2(stall < stallBudgetMs, qPrintable(QString::number(stall)));
    }

    void earlyRefusalIsTheAnswer()
    {
        const QString path = writeAudio(QStringLiteral("big.m4a"), pattern(8 * 1024 * 1024));
        ClientFixture f;
        f.fake.setEarlyReply(std::pair {qint64(64 * 1024), Reply::empty(413)});
        const auto out = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        QCOMPARE(out.code(), QStringLiteral("FILE_TOO_LARGE"));
        QCOMPARE(out.error->message(), QStringLiteral("That file is larger than your plan allows."));
        QCOMPARE(leftovers(), QStringList {});
    }

    void progressCountsBytesSentAFewTimesASecond()
    {
        // Larger than what the loopback socket buffers hold, so sending takes a while.
        const qint64 size = 24 * 1024 * 1024;
        const QString path = writeAudio(QStringLiteral("slow.m4a"), pattern(size));
        ClientFixture f;
        f.fake.setBodyReadRate(16 * 1024 * 1024);
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        QList<QPair<qint64, qint64>> seen;
        QElapsedTimer clock;
        clock.start();
        const auto out
            = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0, [&seen](qint64 sent, qint64 total) {
                  seen.append({sent, total});
              }));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(out.value, qPrintable(out.code()));
        const qint64 bodySize = f.fake.lastRequest().bodySize;
        QVERIFY(bodySize > size);
        QVERIFY2(seen.size() >= 2, qPrintable(QString::number(seen.size())));
        QVERIFY(seen.size() <= elapsed / HttpTransfer::progressIntervalMs + 2);
        for (qsizetype i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen.at(i).second, bodySize);
            if (i > 0)
                QVERIFY(seen.at(i).first > seen.at(i - 1).first);
        }
        QCOMPARE(seen.last().first, bodySize);
    }

    // The length announced is the file's when the upload starts: a file that
    // changes or goes before it is all out fails the upload, never sends a body
    // that is not the recording.
    void fileChangedMidUploadFails_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("shrinks") << "shrink";
        QTest::newRow("grows") << "grow";
        QTest::newRow("removed") << "remove";
    }

    void fileChangedMidUploadFails()
    {
        QFETCH(QString, change);
        const QString path = writeAudio(QStringLiteral("changing.m4a"), pattern(24 * 1024 * 1024));
        ClientFixture f;
        // Slow enough that the first progress report comes long before the file is read.
        f.fake.setBodyReadRate(8 * 1024 * 1024);
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        bool changed = false;
        const auto out
            = run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0, [&](qint64 sent, qint64 total) {
                  if (changed || sent >= total)
                      return;
                  changed = true;
                  QFile file(path);
                  if (change == QLatin1String("shrink"))
                      QVERIFY(file.resize(1024));
                  else if (change == QLatin1String("grow"))
                      QVERIFY(file.open(QIODevice::Append) && file.write("x") == 1);
                  else
                      QVERIFY(file.remove());
              }));
        QVERIFY(changed);
        QCOMPARE(out.code(), QStringLiteral("NETWORK_ERROR"));
    }

    // A file that stalls (a network home gone quiet, a USB stick) holds up
    // only its own upload: other requests come and go meanwhile, and the
    // upload ends by its own limit. A pipe nobody writes to stands in for it:
    // opening it waits.
    void stalledFileHoldsUpOnlyItsOwnUpload()
    {
        const QString path = m_audio.filePath(QStringLiteral("stalled.m4a"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Lets whatever still waits on the pipe go, however the test ends.
        const auto release = qScopeGuard([&path] {
            for (int tries = 0; tries < 500; ++tries) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
                QThread::msleep(10);
            }
            QFile::remove(path);
        });
        ClientFixture f;
        f.client->setTransferLimits(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        f.fake.answer("POST", QStringLiteral("/recordings/r2/process"), Reply::json(200, kUploadedRecording));
        const auto stalled = started(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0));
        const auto other = started(f.client->processRecording(QStringLiteral("r2")));
        QTRY_VERIFY_WITH_TIMEOUT(other->has_value(), within(10000));
        QCOMPARE((*other)->code(), QStringLiteral("<success>"));
        QTRY_VERIFY_WITH_TIMEOUT(stalled->has_value(), within(10000));
        QCOMPARE((*stalled)->code(), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(f.fake.requestCount(), 1);
    }

    // A file that never opens for reading (a pipe nobody writes to) fails
    // its upload at once and leaves no thread waiting on it, however often
    // the upload is tried again.
    void unopenableFileLeavesNoThreadBehind()
    {
        const QString path = m_audio.filePath(QStringLiteral("pipe.m4a"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        const auto release = qScopeGuard([&path] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            QFile::remove(path);
        });
        const auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        ClientFixture f;
        f.client->setTransferLimits(std::chrono::milliseconds(within(5000)), std::chrono::milliseconds(within(5000)));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        // A first upload makes what every upload shares.
        QVERIFY(
            run(f.client->uploadRecordingAudio(QStringLiteral("r1"), writeAudio(QStringLiteral("plain.m4a"), "x"), 1.0))
                .value);
        QTRY_VERIFY(threads() > 0);
        const qsizetype before = threads();
        QElapsedTimer clock;
        clock.start();
        for (int attempt = 0; attempt < 3; ++attempt)
            QCOMPARE(run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0)).code(),
                QStringLiteral("NETWORK_ERROR"));
        // Not each after the transfer's limit of time.
        QVERIFY2(clock.elapsed() < within(5000), qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY2(threads() <= before, qPrintable(QStringLiteral("%1 of %2").arg(threads()).arg(before)));
        QCOMPARE(f.fake.requestCount(), 1);
    }

    void eachUploadHasItsOwnBoundaryAndNoToken()
    {
        const QString path = writeAudio(QStringLiteral("twice.aac"), "x");
        ClientFixture f(std::nullopt);
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        QVERIFY(run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0)).value);
        QVERIFY(run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, 1.0)).value);
        QCOMPARE(f.fake.requestCount(), 2);
        QVERIFY(f.fake.requests().at(0).header("Content-Type") != f.fake.requests().at(1).header("Content-Type"));
        QVERIFY(!f.fake.lastRequest().hasHeader("Authorization"));
        QCOMPARE(f.fake.lastRequest().parts.value(0).contentType, QByteArray("audio/aac"));
    }

    void refusedBeforeAnythingIsWritten()
    {
        const QString path = writeAudio(QStringLiteral("early.m4a"), "x");
        ClientFixture f;
        QCOMPARE(
            run(f.client->uploadRecordingAudio(QStringLiteral(".."), path, 1.0)).code(), QStringLiteral("BAD_URL"));
        for (double bad : {qQNaN(), qInf(), -qInf()})
            QVERIFY(run(f.client->uploadRecordingAudio(QStringLiteral("r1"), path, bad)).refusedToEncode);
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(leftovers(), QStringList {});
    }
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
