// The session over the wire: restore, sign-in, sign-out and the workspaces.
#include "AppTestSupport.h"

#include "APIError.h"

#include <QSignalSpy>

using namespace quillet;
using namespace quillet::test;

Q_DECLARE_METATYPE(quillet::AppState::AuthState)
Q_DECLARE_METATYPE(quillet::test::Reply)

class SessionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void restoreTable_data();
    void restoreTable();
    void restoreWithoutTokenAsksNothing();
    void restoreUsesTheTokenJustRead();
    void failedRestoreKeepsASignedInUser_data();
    void failedRestoreKeepsASignedInUser();
    void refusedRestoreWhileSignedInSignsOut();
    void signInStoresTokenAndLoadsWorkspaces();
    void signInWithFailingWorkspacesStaysSignedIn();
    void signOutEmptiesWorkspacesAndKeepsStoredToken();
    void refreshUser();
    void refusalDuringTheSession_data();
    void refusalDuringTheSession();
};

void SessionTest::restoreTable_data()
{
    QTest::addColumn<int>("mode"); // 0: answer, 1: refuse the connection, 2: drop mid-answer
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("tokenKept");
    QTest::addColumn<int>("orgs");
    QTest::addColumn<AppState::AuthState>("rightAfter");
    QTest::addColumn<AppState::AuthState>("oneTurnLater");
    QTest::addColumn<bool>("clientHasToken");

    const QByteArray user = QJsonDocument(userJson()).toJson(QJsonDocument::Compact);
    using S = AppState::AuthState;
    QTest::newRow("200") << 0 << 200 << user << true << 2 << S::SignedIn << S::SignedIn << true;
    QTest::newRow("401 any code") << 0 << 401 << QByteArray(R"({"detail":{"code":"TOKEN_EXPIRED","message":"x"}})")
                                  << false << 0 << S::Loading << S::SignedOut << false;
    QTest::newRow("401 bare") << 0 << 401 << QByteArray(R"({"detail":"Not authenticated"})") << false << 0 << S::Loading
                              << S::SignedOut << false;
    QTest::newRow("403 AUTH_REQUIRED") << 0 << 403
                                       << QByteArray(R"({"detail":{"code":"AUTH_REQUIRED","message":"Sign in"}})")
                                       << false << 0 << S::Loading << S::SignedOut << false;
    QTest::newRow("403 other") << 0 << 403 << QByteArray(R"({"detail":{"code":"FORBIDDEN","message":"no"}})") << true
                               << 0 << S::SignedOut << S::SignedOut << true;
    QTest::newRow("500") << 0 << 500 << QByteArray(R"({"detail":"boom"})") << true << 0 << S::SignedOut << S::SignedOut
                         << true;
    QTest::newRow("refused") << 1 << 0 << QByteArray() << true << 0 << S::SignedOut << S::SignedOut << true;
    QTest::newRow("dropped") << 2 << 200 << user << true << 0 << S::SignedOut << S::SignedOut << true;
    QTest::newRow("undecodable") << 0 << 200 << QByteArray(R"({"id":"u1"})") << true << 0 << S::SignedOut
                                 << S::SignedOut << true;
    QTest::newRow("not json") << 0 << 200 << QByteArray("<html>") << true << 0 << S::SignedOut << S::SignedOut << true;
}

void SessionTest::restoreTable()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, tokenKept);
    QFETCH(int, orgs);
    QFETCH(AppState::AuthState, rightAfter);
    QFETCH(AppState::AuthState, oneTurnLater);
    QFETCH(bool, clientHasToken);

    SessionFixture f;
    f.tokens.setStoredToken(QStringLiteral("stored-token"));
    if (mode == 0)
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::raw(status, body, "application/json"));
    else if (mode == 2)
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::dropMidBody(status, body, 3));
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(2)));
    if (mode == 1)
        f.fake.stopListening();

    QCoro::waitFor(f.state->restoreSession());
    QCOMPARE(f.state->authState(), rightAfter);
    QCoreApplication::processEvents();
    QCOMPARE(f.state->authState(), oneTurnLater);

    QCOMPARE(f.tokens.token().has_value(), tokenKept);
    QCOMPARE(f.state->orgs().size(), orgs);
    QCOMPARE(f.state->api().hasToken(), clientHasToken);
    if (mode != 1) {
        QVERIFY(f.fake.requestCount() >= 1);
        const Request me = f.fake.requests().constFirst();
        QCOMPARE(me.apiPath(), QByteArray("/auth/me"));
        QCOMPARE(me.header("Authorization"), QByteArray("Bearer stored-token"));
    }
    if (oneTurnLater == AppState::AuthState::SignedIn) {
        QCOMPARE(f.fake.lastRequest().apiPath(), QByteArray("/orgs"));
        QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored-token"));
        QCOMPARE(f.state->userEmail(), QStringLiteral("ada@example.com"));
    }
}

void SessionTest::restoreWithoutTokenAsksNothing()
{
    SessionFixture f;
    QCoro::waitFor(f.state->restoreSession());
    QCOMPARE(f.state->authState(), AppState::AuthState::SignedOut);
    QCOMPARE(f.fake.requestCount(), 0);
}

void SessionTest::restoreUsesTheTokenJustRead()
{
    SessionFixture f;
    // The client was made before the store had anything; the restore reads it.
    f.tokens.setStoredToken(QStringLiteral("fresh"));
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, userJson()));
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(0)));
    QCoro::waitFor(f.state->restoreSession());
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.fake.requests().constFirst().header("Authorization"), QByteArray("Bearer fresh"));
}

void SessionTest::failedRestoreKeepsASignedInUser_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("500") << false;
    QTest::newRow("refused") << true;
}

void SessionTest::failedRestoreKeepsASignedInUser()
{
    QFETCH(bool, refuse);
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 1);
    f.fake.clearRoutes();
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(500, QStringLiteral("down")));
    if (refuse)
        f.fake.stopListening();
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    QCoro::waitFor(f.state->restoreSession());
    QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));
}

void SessionTest::refusedRestoreWhileSignedInSignsOut()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QCOMPARE(f.state->orgs().size(), 2);
    f.fake.clearRoutes();
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(401, QStringLiteral("expired")));
    QCoro::waitFor(f.state->restoreSession());
    QVERIFY(f.state->orgs().isEmpty());
    QVERIFY(!f.tokens.token());
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    QVERIFY(spy.wait(1000));
    QCOMPARE(f.state->authState(), AppState::AuthState::SignedOut);
    QVERIFY(!f.state->api().hasToken());
}

void SessionTest::signInStoresTokenAndLoadsWorkspaces()
{
    SessionFixture f;
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(3)));
    TokenResponse response;
    response.accessToken = QStringLiteral("new-token");
    response.user = User::fromJson(quilletkit::json::Object(QJsonValue(userJson(QStringLiteral("Grace"))), {}));
    QCoro::waitFor(f.state->signIn(response));
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("new-token")));
    QCOMPARE(f.state->orgs().size(), 3);
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer new-token"));
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Grace"));
}

void SessionTest::signInWithFailingWorkspacesStaysSignedIn()
{
    SessionFixture f;
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::raw(200, "[{\"id\":1}]", "application/json"));
    TokenResponse response;
    response.accessToken = QStringLiteral("t");
    response.user = User::fromJson(quilletkit::json::Object(QJsonValue(userJson()), {}));
    QCoro::waitFor(f.state->signIn(response));
    QVERIFY(f.state->isSignedIn());
    QVERIFY(f.state->orgs().isEmpty());
}

void SessionTest::signOutEmptiesWorkspacesAndKeepsStoredToken()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QSignalSpy orgsSpy(f.state.get(), &AppState::orgsChanged);
    QCoro::waitFor(f.state->signOut());
    QCOMPARE(f.state->authState(), AppState::AuthState::SignedOut);
    QVERIFY(f.state->orgs().isEmpty());
    QCOMPARE(orgsSpy.count(), 1);
    QVERIFY(!f.state->api().hasToken());
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));
    // Nothing is asked of the service while signed out.
    const qsizetype before = f.fake.requestCount();
    QCoro::waitFor(f.state->loadOrgs());
    QCoro::waitFor(f.state->refreshUser());
    QCOMPARE(f.fake.requestCount(), before);
}

void SessionTest::refreshUser()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"));
    f.fake.answerOnce("GET", QStringLiteral("/auth/me"), Reply::json(200, userJson(QStringLiteral("Ada L."))));
    QCoro::waitFor(f.state->refreshUser());
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Ada L."));
    // A failure leaves the state as it was (an expired token: see below).
    f.fake.answerOnce("GET", QStringLiteral("/auth/me"), Reply::error(503, QStringLiteral("busy")));
    QCoro::waitFor(f.state->refreshUser());
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Ada L."));
}

void SessionTest::refusalDuringTheSession_data()
{
    QTest::addColumn<bool>("signInRequest");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("endsSession");
    QTest::newRow("401 to the session's token") << false << Reply::error(401, QStringLiteral("expired")) << true;
    QTest::newRow("AUTH_REQUIRED to the session's token")
        << false << Reply::error(403, QJsonObject {{"code", "AUTH_REQUIRED"}, {"message", "Sign in again."}}) << true;
    QTest::newRow("other failure") << false << Reply::error(500, QStringLiteral("oops")) << false;
    // A wrong password is no verdict on the session.
    QTest::newRow("401 to a sign-in") << true << Reply::error(401, QStringLiteral("wrong password")) << false;
}

// A session the service stops accepting goes back to sign-in, with the stored
// token removed as at launch, instead of screens whose "Try again" cannot work.
void SessionTest::refusalDuringTheSession()
{
    QFETCH(bool, signInRequest);
    QFETCH(Reply, reply);
    QFETCH(bool, endsSession);
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    f.fake.answer("GET", QStringLiteral("/recordings/r1"), reply);
    f.fake.answer("POST", QStringLiteral("/auth/login"), reply);
    const auto failure = [&]() -> std::optional<APIError> {
        std::optional<APIError> caught;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                if (signInRequest)
                    co_await f.state->api().logIn(QStringLiteral("ada@example.com"), QStringLiteral("nope"));
                else
                    co_await f.state->api().getRecording(QStringLiteral("r1"));
            } catch (const APIError &error) {
                caught = error;
            }
        }());
        return caught;
    }();
    QVERIFY(failure);
    if (endsSession) {
        QTRY_COMPARE_WITH_TIMEOUT(f.state->authState(), AppState::AuthState::SignedOut, 5000);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.tokens.token());
        QVERIFY(f.state->orgs().isEmpty());
        QVERIFY(!f.state->api().hasToken());
        return;
    }
    // The sign-out would come a turn after the failure: give it those turns.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));
    QCOMPARE(f.state->orgs().size(), 2);
}

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
