// The client over TLS and through a proxy: an https service whose certificate
// comes from an authority only this test trusts, an untrusted one, and a
// CONNECT proxy named by https_proxy and skipped for hosts in no_proxy. Uploads
// and other requests must behave alike.
#include "service/HttpRoute.h"
#include "FakeConnectProxy.h"
#include "ServiceTestSupport.h"
#include "TestCertificates.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;

namespace {

const QJsonObject kUser {{"id", "u1"}, {"email", "a@example.com"}, {"email_verified", true}, {"auth_provider", "email"},
    {"is_admin", false}, {"totp_enabled", false}};

// Variables of the environment, by name and value.
using Environment = QList<QPair<QByteArray, QByteArray>>;

// Sets the proxy variables for one test and restores them after.
class ProxyEnvironment
{
public:
    ProxyEnvironment(const QByteArray &httpsProxy, const QByteArray &noProxy)
    {
        set("https_proxy", httpsProxy);
        set("no_proxy", noProxy);
    }
    ~ProxyEnvironment()
    {
        qunsetenv("https_proxy");
        qunsetenv("no_proxy");
    }

private:
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
};

} // namespace

class TestTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::optional<TestCertificates> m_certificates;

    struct Fixture
    {
        FakeService fake;
        QNetworkAccessManager nam;
        std::unique_ptr<APIClient> client;
    };

    std::unique_ptr<Fixture> serve(const QSslConfiguration &server)
    {
        auto f = std::make_unique<Fixture>();
        if (!f->fake.startTls(server))
            return {};
        f->client = std::make_unique<APIClient>(f->fake.baseUrl(), QStringLiteral("t"), &f->nam);
        f->client->setExtraCaCertificates({m_certificates->authority});
        return f;
    }

    QString writeAudio(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("take.m4a"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test audio");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qunsetenv("http_proxy");
        qunsetenv("all_proxy");
        qunsetenv("HTTPS_PROXY");
        qunsetenv("NO_PROXY");
        // As the application does: proxies come from the environment.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_certificates = TestCertificates::make(m_dir.path());
        QVERIFY(m_certificates);
    }

    // Through the proxy the service is named "quillet.test", which only the
    // proxy knows; going direct to that name fails, which shows no_proxy was heard.
    void uploadsAndRequests_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("proxied");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("direct") << "localhost" << false << QByteArray() << false;
        QTest::newRow("through the proxy") << "quillet.test" << true << QByteArray("example.com") << true;
        QTest::newRow("proxy skipped by no_proxy")
            << "quillet.test" << true << QByteArray("example.com,quillet.test") << false;
    }

    void uploadsAndRequests()
    {
        QFETCH(QString, host);
        QFETCH(bool, proxied);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, throughProxy);
        FakeConnectProxy proxy;
        QVERIFY(proxy.start());
        const ProxyEnvironment environment(proxied ? proxy.url() : QByteArray(), noProxy);
        const auto f = serve(m_certificates->signedServer);
        QVERIFY(f);
        QUrl base = f->fake.baseUrl();
        base.setHost(host);
        f->client->setBaseURL(base);
        f->fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        f->fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, kUser));

        const QByteArray audio = pattern(1024 * 1024 + 1);
        const auto uploaded = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), writeAudio(audio), 2.0));
        const auto me = run(f->client->fetchCurrentUser());
        if (proxied && !throughProxy) {
            QVERIFY(proxy.tunnels().isEmpty());
            QCOMPARE(uploaded.code(), QStringLiteral("NETWORK_ERROR"));
            QCOMPARE(me.code(), QStringLiteral("NETWORK_ERROR"));
            return;
        }
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        QVERIFY2(me.value, qPrintable(me.code()));
        QCOMPARE(me.value->id, QStringLiteral("u1"));
        QCOMPARE(f->fake.requestCount(), 2);
        const Request upload = f->fake.requests().first();
        QCOMPARE(upload.parts.size(), 2);
        QCOMPARE(upload.parts.at(0).body.size(), audio.size());
        QVERIFY(upload.parts.at(0).body == audio);
        QCOMPARE(upload.header("Authorization"), QByteArray("Bearer t"));

        if (throughProxy) {
            QVERIFY(!proxy.tunnels().isEmpty()); // the request may share the upload's tunnel
            for (const QByteArray &tunnel : proxy.tunnels())
                QCOMPARE(tunnel, "quillet.test:" + QByteArray::number(f->fake.port()));
        } else {
            QVERIFY(proxy.tunnels().isEmpty());
        }
    }

    // The application's proxy settings decide the route of every request; an
    // upload must take the same one as any other, and libcurl must never apply
    // no_proxy again by rules of its own.
    // A name only the proxy knows makes a direct attempt fail, so each row
    // also shows the route in the outcome.
    void uploadTakesTheRequestsRoute_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::newRow("exact name") << "quillet.test" << QByteArray("quillet.test");
        QTest::newRow("another name") << "quillet.test" << QByteArray("example.com");
        QTest::newRow("cased otherwise") << "quillet.test" << QByteArray("QUILLET.Test");
        QTest::newRow("everything") << "quillet.test" << QByteArray("*");
        QTest::newRow("parent domain") << "quillet.test" << QByteArray("test");
        QTest::newRow("parent domain with a dot") << "quillet.test" << QByteArray(".test");
        QTest::newRow("parent domain with a star") << "quillet.test" << QByteArray("*.test");
        QTest::newRow("spaced list") << "quillet.test" << QByteArray(" example.com , quillet.test ");
        QTest::newRow("end of a word") << "quillet.test" << QByteArray("llet.test");
        QTest::newRow("with the port") << "quillet.test" << QByteArray("quillet.test:1");
        QTest::newRow("an address range") << "quillet.test" << QByteArray("127.0.0.0/8");
    }

    void uploadTakesTheRequestsRoute()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, noProxy);
        FakeConnectProxy proxy;
        QVERIFY(proxy.start());
        const ProxyEnvironment environment(proxy.url(), noProxy);
        const auto f = serve(m_certificates->signedServer);
        QVERIFY(f);
        QUrl base = f->fake.baseUrl();
        base.setHost(host);
        f->client->setBaseURL(base);
        f->fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, kUploadedRecording));
        f->fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, kUser));

        const auto me = run(f->client->fetchCurrentUser());
        const bool requestProxied = !proxy.tunnels().isEmpty();
        QCOMPARE(me.code(), requestProxied ? QStringLiteral("<success>") : QStringLiteral("NETWORK_ERROR"));
        // Only the proxy knows the name: the upload succeeds exactly when it
        // goes the request's way (it may share the request's tunnel).
        const auto uploaded = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), writeAudio("abc"), 1.0));
        QCOMPARE(uploaded.code(), me.code());
    }

    // The live socket goes the requests' way, whichever form the environment
    // gives the proxy in: a socket that went direct where only the proxy
    // reaches the service would fail every live recording.
    void liveSocketTakesTheRequestsRoute_data()
    {
        QTest::addColumn<Environment>("environment"); // "PROXY" stands for the proxy
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("https_proxy") << Environment {{"https_proxy", "PROXY"}} << true;
        QTest::newRow("HTTPS_PROXY") << Environment {{"HTTPS_PROXY", "PROXY"}} << true;
        QTest::newRow("https_proxy, another host in no_proxy")
            << Environment {{"https_proxy", "PROXY"}, {"no_proxy", "example.com"}} << true;
        QTest::newRow("https_proxy, the host in no_proxy")
            << Environment {{"https_proxy", "PROXY"}, {"no_proxy", "example.com,quillet.test"}} << false;
        QTest::newRow("HTTPS_PROXY, the host in NO_PROXY")
            << Environment {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "quillet.test"}} << false;
        QTest::newRow("no proxy") << Environment {} << false;
    }

    void liveSocketTakesTheRequestsRoute()
    {
        QFETCH(Environment, environment);
        QFETCH(bool, throughProxy);
        FakeConnectProxy proxy;
        QVERIFY(proxy.start());
        const QList<QByteArray> names {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
        const auto restore = qScopeGuard([&names] {
            for (const QByteArray &name : names)
                qunsetenv(name.constData());
        });
        for (const auto &[name, value] : std::as_const(environment))
            qputenv(name.constData(), value == "PROXY" ? proxy.url() : value);
        const auto f = serve(m_certificates->signedServer);
        QVERIFY(f);
        QUrl base = f->fake.baseUrl();
        base.setHost(QStringLiteral("quillet.test"));
        f->client->setBaseURL(base);
        f->fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, kUser));

        const QUrl socket(QStringLiteral("wss://quillet.test:%1/ws/transcribe/r1?token=t").arg(f->fake.port()));
        const std::optional<QNetworkProxy> socketRoute = QCoro::waitFor(http::decideProxy(&f->nam, socket));
        const std::optional<QNetworkProxy> requestRoute = QCoro::waitFor(http::decideProxy(&f->nam, base));
        QVERIFY(socketRoute && requestRoute);
        QCOMPARE(*socketRoute, *requestRoute);
        QCOMPARE(socketRoute->type(), throughProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy);
        if (throughProxy)
            QCOMPARE(socketRoute->port(), proxy.port());
        // The requests do go that way: only the proxy knows the name.
        const auto me = run(f->client->fetchCurrentUser());
        QCOMPARE(me.code(), throughProxy ? QStringLiteral("<success>") : QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(proxy.tunnels().isEmpty(), !throughProxy);
    }

    void untrustedCertificateIsRefused()
    {
        const auto f = serve(m_certificates->selfSignedServer);
        QVERIFY(f);
        f->fake.answer("*", QStringLiteral("*"), Reply::json(200, kUploadedRecording));
        // A failed handshake is a failed transport like any other: the same
        // error for uploads and requests, and nothing reaches the server.
        const auto uploaded = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), writeAudio("abc"), 1.0));
        QCOMPARE(uploaded.code(), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(uploaded.error->message(),
            QStringLiteral("Couldn't reach the server. Check your connection and try again."));
        QVERIFY(!uploaded.error->httpStatus());
        const auto me = run(f->client->fetchCurrentUser());
        QCOMPARE(me.code(), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(f->fake.requestCount(), 0);
    }

    void earlyRefusalOverTls()
    {
        const auto f = serve(m_certificates->signedServer);
        QVERIFY(f);
        f->fake.setEarlyReply(std::pair {qint64(64 * 1024), Reply::empty(413)});
        const auto out
            = run(f->client->uploadRecordingAudio(QStringLiteral("r1"), writeAudio(pattern(8 * 1024 * 1024)), 1.0));
        QCOMPARE(out.code(), QStringLiteral("FILE_TOO_LARGE"));
        QCOMPARE(out.error->message(), QStringLiteral("That file is larger than your plan allows."));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
