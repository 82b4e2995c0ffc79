/*
 * Runs the loopback Google sign-in end to end against a fake OAuth server and a scripted browser.
 * A test sets how the server consents and how the browser behaves, then waits on the coroutine
 * from signIn() and reads its outcome, which holds an account or an error. What the two fakes
 * recorded, the token request and the opened addresses, shows what was really sent. Timeouts and
 * browser modes are set before the signIn() they are meant for.
 */
#include "FakeOAuthServer.h"
#include "platform/LoopbackGoogleSignIn.h"
#include "ScriptedBrowser.h"

#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;
using namespace std::chrono_literals;

// Lets the enum travel through the test table, which stores its cells by metatype. The macro
// specializes a Qt template, so it has to stand outside the namespace below.
Q_DECLARE_METATYPE(FakeOAuthServer::Consent)

namespace {

// Member order matters: google is built last because its initializer asks oauth for the endpoints
// and its callback uses browser, and it is destroyed first for the same reason.
struct Fixture
{
    FakeOAuthServer oauth;
    ScriptedBrowser browser;
    LoopbackGoogleSignIn google {GoogleOAuthConfig {FakeOAuthServer::ClientId, QStringLiteral("not-so-secret+/="),
                                     oauth.authorizationEndpoint(), oauth.tokenEndpoint()},
        [this](const QUrl &url) { return browser.open(url); }};
};

// Full decoding turns an escaped redirect address back into one QUrl can parse. A missing key
// gives an empty string.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Folds the outcome into one number the tables can compare: 0 means an account came back, so no
// error may use 0 as its code.
int errorCode(const GoogleSignInOutcome &outcome)
{
    const auto *error = std::get_if<GoogleSignInError>(&outcome);
    return error ? error->code : 0;
}

} // namespace

class TestGoogleSignIn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The whole round trip against the fake endpoints: PKCE verified by the
    // fake, the code (with reserved characters) and secret form-encoded, the
    // ID token and the profile name handed back.
    void outcomes_data()
    {
        QTest::addColumn<FakeOAuthServer::Consent>("consent");
        QTest::addColumn<QString>("profileName");
        QTest::addColumn<bool>("issueIdToken");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<int>("expectedError"); // 0: an account comes back
        // Token requests are 0 where the sign-in must end at the redirect, before any code is
        // exchanged, and 1 where it gets as far as the token endpoint.
        QTest::addColumn<int>("tokenRequests");

        using C = FakeOAuthServer::Consent;
        QTest::newRow("approved with name") << C::Approve << "Ada Lovelace" << true << 200 << 0 << 1;
        QTest::newRow("approved, no profile name") << C::Approve << "" << true << 200 << 0 << 1;
        QTest::newRow("approved, no ID token") << C::Approve << "Ada" << false << 200 << 0 << 1;
        QTest::newRow("user denied: cancelled") << C::Deny << "Ada" << true << 200 << GoogleSignInError::Cancelled << 0;
        // The zero at the end is the point of this row: a redirect with the wrong state must be
        // dropped before its code is used.
        QTest::newRow("state mismatch") << C::ForgeState << "Ada" << true << 200 << -4 << 0;
        QTest::newRow("google error") << C::ServerError << "Ada" << true << 200 << -1 << 0;
        QTest::newRow("no code") << C::NoCode << "Ada" << true << 200 << -8 << 0;
        QTest::newRow("token request refused") << C::Approve << "Ada" << true << 401 << -10 << 1;
    }
    void outcomes()
    {
        QFETCH(FakeOAuthServer::Consent, consent);
        QFETCH(QString, profileName);
        QFETCH(bool, issueIdToken);
        QFETCH(int, tokenStatus);
        QFETCH(int, expectedError);
        QFETCH(int, tokenRequests);

        Fixture f;
        f.oauth.consent = consent;
        f.oauth.profileName = profileName;
        f.oauth.issueIdToken = issueIdToken;
        f.oauth.tokenStatus = tokenStatus;
        f.google.setResponseTimeout(5s);

        const GoogleSignInOutcome outcome = QCoro::waitFor(f.google.signIn());
        QCOMPARE(errorCode(outcome), expectedError);
        QCOMPARE(f.oauth.tokenRequests, tokenRequests);
        // The return leaves only the account for std::get below, which throws when the variant
        // holds something else.
        if (const auto *error = std::get_if<GoogleSignInError>(&outcome)) {
            QCOMPARE(error->domain, LoopbackGoogleSignIn::ErrorDomain);
            QVERIFY(!error->description.isEmpty());
            if (tokenStatus != 200)
                QCOMPARE(error->description,
                    QStringLiteral("Google refused the sign-in (The OAuth client was not found.)."));
            return;
        }
        const auto &account = std::get<GoogleAccount>(outcome);
        QCOMPARE(account.idToken.has_value(), issueIdToken);
        if (issueIdToken)
            QCOMPARE(*account.idToken, f.oauth.issuedIdToken);
        // The name is expected only together with an ID token: the row with "Ada" and no token
        // must give nullopt, and so must an empty name.
        QCOMPARE(account.profileName,
            issueIdToken && !profileName.isEmpty() ? std::optional<QString>(profileName) : std::nullopt);
        QCOMPARE(f.oauth.tokenRequest.value(QStringLiteral("client_secret")), QStringLiteral("not-so-secret+/="));
        // 43 is the shortest verifier PKCE allows, and the length of 32 bytes in unpadded
        // base64url (256 bits at 6 per character, rounded up).
        QCOMPARE(f.oauth.tokenRequest.value(QStringLiteral("code_verifier")).size(), 43);
    }

    // The authorization request the browser gets, and a listener that only
    // this machine's loopback can reach and that ignores other requests.
    void authorizationRequestAndListener()
    {
        Fixture f;
        // Hold keeps the browser from following the address, so the listener stays open while the
        // test probes it.
        f.browser.mode = ScriptedBrowser::Mode::Hold;
        auto task = f.google.signIn();
        QTRY_COMPARE(f.browser.opened.size(), 1);
        const QUrl url = f.browser.opened.first();
        QCOMPARE(url.adjusted(QUrl::RemoveQuery), f.oauth.authorizationEndpoint());
        const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QStringList names;
        for (const auto &item : items)
            names << item.first;
        // Compared as a list, so the order of the parameters counts as well as their names.
        QCOMPARE(names,
            (QStringList {"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                "code_challenge_method", "state"}));
        QCOMPARE(queryValue(url, "code_challenge_method"), QStringLiteral("S256"));
        QVERIFY(queryValue(url, "state").size() >= 32);

        const QUrl redirect(queryValue(url, "redirect_uri"));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.google.listenAddress(), QHostAddress(QHostAddress::LocalHost));

        // Stray requests on the listener answer an error and leave the sign-in waiting.
        const auto status = [&f](QNetworkReply *reply) {
            // A reply that has already finished emits no more signals, and the spy would sit out
            // its whole five seconds.
            if (!reply->isFinished())
                QSignalSpy(reply, &QNetworkReply::finished).wait(5000);
            return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        };
        QCOMPARE(status(f.browser.get(redirect.resolved(QUrl(QStringLiteral("/favicon.ico"))))), 404);
        // The address is the right one and only the method is wrong, hence 405 and not 404.
        QNetworkRequest post(redirect);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(status(f.browser.network.post(post, QByteArray("code=x"))), 405);
        // A raw socket can send a request that never ends: 10,006 bytes without a line break. The
        // listener has to answer on size alone, without waiting for the end of the headers.
        QTcpSocket oversized;
        oversized.connectToHost(QHostAddress::LocalHost, redirect.port());
        QVERIFY(oversized.waitForConnected(5000));
        oversized.write("GET /?" + QByteArray(10000, 'a'));
        QTRY_VERIFY(oversized.bytesAvailable() > 0);
        QVERIFY(oversized.readAll().startsWith("HTTP/1.1 431"));
        QVERIFY(!task.isReady());

        // Now the held address is followed by hand, and the redirect it leads to completes the
        // waiting task.
        f.browser.get(url);
        const GoogleSignInOutcome outcome = QCoro::waitFor(std::move(task));
        QCOMPARE(errorCode(outcome), 0);
        // The outcome can be ready before the browser has received its page, so the reply is
        // polled for.
        QTRY_VERIFY(f.browser.lastReply->isFinished());
        QCOMPARE(f.browser.lastReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(f.google.listenAddress(), QHostAddress());
    }

    // Every way of not getting an answer ends the sign-in; none hangs.
    void endsWithoutAnAnswer()
    {
        // One Fixture serves all the attempts here, so each also shows that signIn() works again
        // after the one before it ended.
        Fixture f;
        f.browser.mode = ScriptedBrowser::Mode::FailToOpen;
        QCOMPARE(errorCode(QCoro::waitFor(f.google.signIn())), -2);

        f.browser.mode = ScriptedBrowser::Mode::Hold;
        f.google.setResponseTimeout(50ms);
        QCOMPARE(errorCode(QCoro::waitFor(f.google.signIn())), GoogleSignInError::Cancelled); // expired

        // A second press supersedes the first, which ends as cancelled.
        f.google.setResponseTimeout(5s);
        auto first = f.google.signIn();
        // The failed open and the expired attempt recorded one address each, so the first press
        // makes it three and its address is at index 2.
        QTRY_COMPARE(f.browser.opened.size(), 3);
        // Switched only once the first address is open: the first press stays held, and only the
        // second gets an answer.
        f.browser.mode = ScriptedBrowser::Mode::Follow;
        auto second = f.google.signIn();
        QCOMPARE(errorCode(QCoro::waitFor(std::move(first))), GoogleSignInError::Cancelled);
        QCOMPARE(errorCode(QCoro::waitFor(std::move(second))), 0);
        // The first press's redirect address is closed for good.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, QUrl(queryValue(f.browser.opened[2], "redirect_uri")).port());
        QVERIFY(!late.waitForConnected(1000));
    }

    // With an empty configuration the sign-in must fail before the browser is asked for anything.
    // Fixture always fills in a client, so the objects are built by hand.
    void unconfiguredBuildReportsIt()
    {
        ScriptedBrowser browser;
        LoopbackGoogleSignIn google(GoogleOAuthConfig {}, [&browser](const QUrl &url) { return browser.open(url); });
        QCOMPARE(errorCode(QCoro::waitFor(google.signIn())), -9);
        QVERIFY(browser.opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "tst_googlesignin.moc"
