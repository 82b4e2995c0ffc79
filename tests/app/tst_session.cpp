// The session over the wire: restore, sign-in, sign-out and the workspaces.
#include "AppTestSupport.h"

#include "service/APIError.h"
#include "platform/NetworkWatch.h"
#include "TestCertificates.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

// Takes AppState through sessions against a fake service and checks the auth state, the stored
// token, the client's token and the workspaces. Tests script replies by method and path, run a
// coroutine of the state to its end with QCoro::waitFor, then look at the state and often at the
// requests the service recorded. A sign-out forced by a refusal comes in a later turn of the event
// loop, so tests turn the loop before they judge it. The metatype declarations let AuthState and
// Reply be columns of the data tables.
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
    void unreachableServiceIsAskedAgain_data();
    void unreachableServiceIsAskedAgain();
    void signInWhileARestoreWaitsEndsTheWait();
    void failedRestoreKeepsASignedInUser_data();
    void failedRestoreKeepsASignedInUser();
    void refusedRestoreWhileSignedInSignsOut();
    void signInStoresTokenAndLoadsWorkspaces();
    void signInWithFailingWorkspacesStaysSignedIn();
    void signOutKeepsWorkspacesAndStoredToken();
    void refreshUser();
    void refusalDuringTheSession_data();
    void refusalDuringTheSession();
    void refusalWhileARecordingRunsEndsTheSessionAfterIt_data();
    void refusalWhileARecordingRunsEndsTheSessionAfterIt();
    void refusedRestoreWhileARecordingRunsEndsTheSessionAfterIt();
};

// The rows fall into four groups. A decodable user signs in. A 401, or a 403 with AUTH_REQUIRED,
// is a verdict on the token and removes it. Another answer that settles the try, such as 404 or a
// body that is no user, signs out but keeps the token. A service that was not reached or is busy
// leaves the state at Loading, with a later try to come.
void SessionTest::restoreTable_data()
{
    // 0: answer, 1: refuse the connection, 2: drop mid-answer, 3: a server whose certificate nobody trusts
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("tokenKept");
    QTest::addColumn<int>("orgs");
    // The state when restoreSession() has finished, before the event loop turns again. It differs
    // from the next column only in the rows where the token is refused.
    QTest::addColumn<AppState::AuthState>("rightAfter");
    QTest::addColumn<AppState::AuthState>("oneTurnLater");
    // The client holds a token of its own apart from the stored one. After a restore the two agree
    // in every row, which signOut() does not keep up.
    QTest::addColumn<bool>("clientHasToken");
    QTest::addColumn<bool>("waits"); // to ask again later

    const QByteArray user = QJsonDocument(userJson()).toJson(QJsonDocument::Compact);
    using S = AppState::AuthState;
    QTest::newRow("200") << 0 << 200 << user << true << 2 << S::SignedIn << S::SignedIn << true << false;
    QTest::newRow("401 any code") << 0 << 401 << QByteArray(R"({"detail":{"code":"TOKEN_EXPIRED","message":"x"}})")
                                  << false << 0 << S::Loading << S::SignedOut << false << false;
    QTest::newRow("401 bare") << 0 << 401 << QByteArray(R"({"detail":"Not authenticated"})") << false << 0 << S::Loading
                              << S::SignedOut << false << false;
    QTest::newRow("403 AUTH_REQUIRED") << 0 << 403
                                       << QByteArray(R"({"detail":{"code":"AUTH_REQUIRED","message":"Sign in"}})")
                                       << false << 0 << S::Loading << S::SignedOut << false << false;
    // Only the code separates this from the row above: FORBIDDEN does not condemn the token, so it
    // stays and the sign-out is immediate, not a turn later.
    QTest::newRow("403 other") << 0 << 403 << QByteArray(R"({"detail":{"code":"FORBIDDEN","message":"no"}})") << true
                               << 0 << S::SignedOut << S::SignedOut << true << false;
    QTest::newRow("404") << 0 << 404 << QByteArray(R"({"detail":"Not Found"})") << true << 0 << S::SignedOut
                         << S::SignedOut << true << false;
    // The service was not reached or could not answer: the session waits for it.
    QTest::newRow("500") << 0 << 500 << QByteArray(R"({"detail":"boom"})") << true << 0 << S::Loading << S::Loading
                         << true << true;
    QTest::newRow("503") << 0 << 503 << QByteArray() << true << 0 << S::Loading << S::Loading << true << true;
    // A 429 is handled like the 5xx answers, although it is a 4xx: the service puts the request
    // off and says nothing about the session.
    QTest::newRow("429") << 0 << 429 << QByteArray() << true << 0 << S::Loading << S::Loading << true << true;
    QTest::newRow("refused") << 1 << 0 << QByteArray() << true << 0 << S::Loading << S::Loading << true << true;
    // The status is 200 and the body a valid user, but the connection goes before the body is
    // complete. The status alone must not sign in.
    QTest::newRow("dropped") << 2 << 200 << user << true << 0 << S::Loading << S::Loading << true << true;
    // A failed handshake (a network that intercepts connections, a clock far
    // off) says nothing of the session: it waits as for no network.
    QTest::newRow("untrusted certificate") << 3 << 200 << user << true << 0 << S::Loading << S::Loading << true << true;
    // Valid JSON, but without the fields a user needs. The service was reached and did answer, so
    // no later try is planned.
    QTest::newRow("undecodable") << 0 << 200 << QByteArray(R"({"id":"u1"})") << true << 0 << S::SignedOut
                                 << S::SignedOut << true << false;
    QTest::newRow("not json") << 0 << 200 << QByteArray("<html>") << true << 0 << S::SignedOut << S::SignedOut << true
                              << false;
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
    QFETCH(bool, waits);

    SessionFixture f;
    // The same service, behind a certificate nobody trusts.
    QTemporaryDir certificateDir;
    FakeService untrusted;
    if (mode == 3) {
        const std::optional<TestCertificates> certificates = TestCertificates::make(certificateDir.path());
        QVERIFY(certificates);
        QVERIFY(untrusted.startTls(certificates->selfSignedServer));
        untrusted.answer("GET", QStringLiteral("/auth/me"), Reply::raw(status, body, "application/json"));
        // The service address is given to AppState when it is made, so pointing it at the TLS
        // server takes a new state. It shares the fixture's token store and network manager.
        f.state = std::make_unique<AppState>(untrusted.baseUrl(), &f.tokens, &f.nam);
    }
    FakeNetworkWatch watch;
    f.state->setNetworkWatch(&watch);
    // With waits of an hour no second try can fall inside the test, so what is checked is the
    // outcome of the first one alone.
    f.state->setRestoreRetryDelays(1h, 1h);
    f.tokens.setStoredToken(QStringLiteral("stored-token"));
    if (mode == 0)
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::raw(status, body, "application/json"));
    else if (mode == 2)
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::dropMidBody(status, body, 3));
    // Two workspaces are on offer whatever /auth/me says, so a row that expects 0 shows that a
    // restore that did not sign in loads none.
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(2)));
    if (mode == 1)
        f.fake.stopListening();

    QCoro::waitFor(f.state->restoreSession());
    // Checked before the loop turns: after a 401 the state is still Loading here and becomes
    // SignedOut only in the turn below.
    QCOMPARE(f.state->authState(), rightAfter);
    QCoreApplication::processEvents();
    QCOMPARE(f.state->authState(), oneTurnLater);

    QCOMPARE(f.tokens.token().has_value(), tokenKept);
    QCOMPARE(f.state->orgs().size(), orgs);
    QCOMPARE(f.state->api().hasToken(), clientHasToken);
    QCOMPARE(f.state->restoreWaiting(), waits);
    // The network is watched only by a session that waits for it.
    QCOMPARE(watch.started(), waits);
    // The handshake fails before any HTTP request is sent, so the server counts none and the
    // stored token never goes out to it.
    if (mode == 3)
        QCOMPARE(untrusted.requestCount(), 0);
    // In the other two modes the plain fake service sees no request: it has stopped listening, or
    // the state talks to the TLS server.
    if (mode == 0 || mode == 2) {
        QVERIFY(f.fake.requestCount() >= 1);
        const Request me = f.fake.requests().constFirst();
        QCOMPARE(me.apiPath(), QByteArray("/auth/me"));
        QCOMPARE(me.header("Authorization"), QByteArray("Bearer stored-token"));
    }
    if (oneTurnLater == AppState::AuthState::SignedIn) {
        // The workspaces are asked for after the user, with the same token, so /orgs is the last
        // request recorded.
        QCOMPARE(f.fake.lastRequest().apiPath(), QByteArray("/orgs"));
        QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored-token"));
        QCOMPARE(f.state->userEmail(), QStringLiteral("ada@example.com"));
    }
}

// With an empty store the restore settles on SignedOut by itself, without a request and without
// waiting for a service that may be out of reach.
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
    // A client still using what it knew when it was made, before the store was filled, would not
    // send this token.
    QCOMPARE(f.fake.requests().constFirst().header("Authorization"), QByteArray("Bearer fresh"));
}

void SessionTest::unreachableServiceIsAskedAgain_data()
{
    QTest::addColumn<bool>("networkComesBack"); // else the waits alone bring the next try
    QTest::addColumn<int>("busyAnswers"); // 503s answered once the service listens again
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<AppState::AuthState>("end");
    QTest::addColumn<bool>("tokenKept");
    const Reply user = Reply::json(200, userJson());
    using S = AppState::AuthState;
    QTest::newRow("by waiting, signed in") << false << 0 << user << S::SignedIn << true;
    QTest::newRow("through busy answers, signed in") << false << 2 << user << S::SignedIn << true;
    QTest::newRow("when the network is back, signed in") << true << 0 << user << S::SignedIn << true;
    // A busy answer comes first and a refusal second: the wait goes on through the 503 and ends at
    // the 401, which removes the token as it would on a first try.
    QTest::newRow("refused then") << false << 1 << Reply::error(401, QStringLiteral("expired")) << S::SignedOut
                                  << false;
    QTest::newRow("refused then, AUTH_REQUIRED")
        << true << 0 << Reply::error(403, QJsonObject {{"code", "AUTH_REQUIRED"}, {"message", "Sign in again."}})
        << S::SignedOut << false;
    // As in restoreTable, a 403 without AUTH_REQUIRED ends in SignedOut but leaves the token
    // stored. It also ends the wait.
    QTest::newRow("forbidden then") << false << 0 << Reply::error(403, QStringLiteral("no")) << S::SignedOut << true;
}

// A launch before the network is up keeps the stored session and asks again
// until the service decides.
void SessionTest::unreachableServiceIsAskedAgain()
{
    QFETCH(bool, networkComesBack);
    QFETCH(int, busyAnswers);
    QFETCH(Reply, answer);
    QFETCH(AppState::AuthState, end);
    QFETCH(bool, tokenKept);

    SessionFixture f;
    FakeNetworkWatch watch;
    f.state->setNetworkWatch(&watch);
    // Only the network's return can bring the next try when the waits are long.
    if (networkComesBack)
        f.state->setRestoreRetryDelays(1h, 1h);
    else
        f.state->setRestoreRetryDelays(20ms, 80ms);
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.stopListening();
    // Placed before the first try so that the count covers the whole way: the failed try must emit
    // nothing, since the state is Loading before and after it.
    QSignalSpy states(f.state.get(), &AppState::authStateChanged);
    QCoro::waitFor(f.state->restoreSession());
    QCOMPARE(f.state->authState(), AppState::AuthState::Loading);
    QVERIFY(f.state->restoreWaiting());
    QVERIFY(watch.started());

    // These are used up before the standing answer set below. With 2 busy answers the service
    // replies 503, 503 and then the user.
    for (int i = 0; i < busyAnswers; ++i)
        f.fake.answerOnce("GET", QStringLiteral("/auth/me"), Reply::error(503, QStringLiteral("busy")));
    f.fake.answer("GET", QStringLiteral("/auth/me"), answer);
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(2)));
    // The replies are in place before the service listens again. With waits this short, a try
    // could arrive at once and would otherwise find no route.
    QVERIFY(f.fake.resume());
    if (networkComesBack)
        watch.goOnline();
    QTRY_COMPARE_WITH_TIMEOUT(f.state->authState(), end, 5000);
    QVERIFY(!f.state->restoreWaiting());
    // Loading went straight to the outcome, never through a signed-out screen.
    QCOMPARE(states.count(), 1);
    QCOMPARE(f.tokens.token().has_value(), tokenKept);
    const auto asked = std::count_if(f.fake.requests().cbegin(), f.fake.requests().cend(),
        [](const Request &r) { return r.apiPath() == "/auth/me"; });
    // Tries made while the service was not listening never reached it and are not recorded. What
    // remains is one request for each busy answer and one for the deciding answer: 2 + 1 = 3 in
    // the longest row. One more would mean that asking went on after the decision.
    QCOMPARE(asked, busyAnswers + 1);
    for (const Request &r : f.fake.requests())
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer stored"));
    // The state turns SignedIn before the workspaces have arrived, so their number is waited for,
    // not read once.
    if (end == AppState::AuthState::SignedIn)
        QTRY_COMPARE(f.state->orgs().size(), 2);
}

// A sign-in while the stored session waits replaces it: no later try of the
// old one changes the new session.
void SessionTest::signInWhileARestoreWaitsEndsTheWait()
{
    SessionFixture f;
    // Waits of 20 ms leave room for about seven tries in the 150 ms that pass below, so a wait
    // that had not ended would show itself.
    f.state->setRestoreRetryDelays(20ms, 20ms);
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.stopListening();
    QCoro::waitFor(f.state->restoreSession());
    QVERIFY(f.state->restoreWaiting());

    // A trap for the old session: if it asked again, the 401 would sign the new user out.
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(401, QStringLiteral("expired")));
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(1)));
    QVERIFY(f.fake.resume());
    TokenResponse response;
    response.accessToken = QStringLiteral("new-token");
    response.user = User::fromJson(quilletkit::json::Object(QJsonValue(userJson(QStringLiteral("Grace"))), {}));
    QCoro::waitFor(f.state->signIn(response));
    QVERIFY(f.state->isSignedIn());
    QVERIFY(!f.state->restoreWaiting());
    // Several of the old waits pass.
    QTest::qWait(150);
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("new-token")));
    // The first try met a closed port and was not recorded, so any /auth/me in the list would be a
    // later try of the old session.
    for (const Request &r : f.fake.requests())
        QVERIFY(r.apiPath() != "/auth/me");
}

// One row has the service answer with an error, the other has it unreachable; neither says
// anything about the token.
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
    // The fixture's sign-in left routes that answer successfully; they go, so that the restore
    // meets the failure set here.
    f.fake.clearRoutes();
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(500, QStringLiteral("down")));
    if (refuse)
        f.fake.stopListening();
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    QCoro::waitFor(f.state->restoreSession());
    // A forced sign-out would come a turn after the restore, so the check needs that turn to mean
    // anything.
    QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
    // No signal at all: the state must not even pass through Loading, which would take a signed-in
    // user's screens away for a moment.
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
    // The stored token and the workspaces are gone as soon as the restore returns, before the
    // state changes. A refusal of some other request, in refusalDuringTheSession, keeps the list.
    QVERIFY(f.state->orgs().isEmpty());
    QVERIFY(!f.tokens.token());
    // Made only after the restore has returned, and it still catches the change, because the move
    // to SignedOut comes in a later turn.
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
    // The last request is the one for the workspaces, so signIn() must give the client the new
    // token before it asks for them.
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer new-token"));
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Grace"));
}

void SessionTest::signInWithFailingWorkspacesStaysSignedIn()
{
    SessionFixture f;
    // A 200 whose list does not decode, since the id is a number. waitFor would rethrow an
    // exception leaving signIn(), so the failure has to be dealt with inside it, with the user
    // signed in and the list empty.
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::raw(200, "[{\"id\":1}]", "application/json"));
    TokenResponse response;
    response.accessToken = QStringLiteral("t");
    response.user = User::fromJson(quilletkit::json::Object(QJsonValue(userJson()), {}));
    QCoro::waitFor(f.state->signIn(response));
    QVERIFY(f.state->isSignedIn());
    QVERIFY(f.state->orgs().isEmpty());
}

// A sign-out takes the token from the client only. The stored token and the workspace list stay,
// and no orgsChanged is emitted.
void SessionTest::signOutKeepsWorkspacesAndStoredToken()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QSignalSpy orgsSpy(f.state.get(), &AppState::orgsChanged);
    QCoro::waitFor(f.state->signOut());
    QCOMPARE(f.state->authState(), AppState::AuthState::SignedOut);
    QCOMPARE(f.state->orgs().size(), 2);
    QCOMPARE(orgsSpy.count(), 0);
    QVERIFY(!f.state->api().hasToken());
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));
    // Nothing is asked of the service while signed out.
    const qsizetype before = f.fake.requestCount();
    QCoro::waitFor(f.state->loadOrgs());
    QCoro::waitFor(f.state->refreshUser());
    // Both calls return without a request when nobody is signed in, so callers need not check the
    // state first.
    QCOMPARE(f.fake.requestCount(), before);
}

void SessionTest::refreshUser()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"));
    // Used up by the first refresh, so the new name can only come from this reply and the 503
    // below meets the second refresh.
    f.fake.answerOnce("GET", QStringLiteral("/auth/me"), Reply::json(200, userJson(QStringLiteral("Ada L."))));
    QCoro::waitFor(f.state->refreshUser());
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Ada L."));
    // A failure leaves the state as it was (an expired token: see below).
    f.fake.answerOnce("GET", QStringLiteral("/auth/me"), Reply::error(503, QStringLiteral("busy")));
    QCoro::waitFor(f.state->refreshUser());
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.state->userName().toString(), QStringLiteral("Ada L."));
}

// Three replies are crossed with two clients, which makes six rows, and a failed sign-in is the
// seventh. Only a 401 or AUTH_REQUIRED to a request made with the session's token ends the
// session, whichever client sent it.
void SessionTest::refusalDuringTheSession_data()
{
    QTest::addColumn<bool>("screenClient");
    QTest::addColumn<bool>("signInRequest");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("endsSession");
    for (const bool screen : {false, true}) {
        const char *client = screen ? "a screen's own client" : "the shared client";
        QTest::addRow("401 to the session's token, %s", client)
            << screen << false << Reply::error(401, QStringLiteral("expired")) << true;
        QTest::addRow("AUTH_REQUIRED to the session's token, %s", client)
            << screen << false
            << Reply::error(403, QJsonObject {{"code", "AUTH_REQUIRED"}, {"message", "Sign in again."}}) << true;
        QTest::addRow("other failure, %s", client)
            << screen << false << Reply::error(500, QStringLiteral("oops")) << false;
    }
    // A wrong password is no verdict on the session.
    QTest::newRow("401 to a sign-in") << false << true << Reply::error(401, QStringLiteral("wrong password")) << false;
}

namespace {
/// What `request` threw on `api`; none when it succeeded.
std::optional<APIError> failureOf(APIClient &api, bool signInRequest)
{
    std::optional<APIError> caught;
    // The lambda takes its locals by reference and is itself a temporary. Both hold because
    // waitFor returns only when the coroutine is done, within this one statement.
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            if (signInRequest)
                co_await api.logIn(QStringLiteral("ada@example.com"), QStringLiteral("nope"));
            else
                co_await api.getRecording(QStringLiteral("r1"));
        } catch (const APIError &error) {
            // Only an APIError counts as the expected failure; any other exception passes on
            // through waitFor to the test.
            caught = error;
        }
    }());
    return caught;
}
} // namespace

// A session the service stops accepting goes back to sign-in, with the stored
// token removed as at launch, instead of screens whose "Try again" cannot
// work; a refusal to a client a screen made for itself (the recording page,
// the team screen, the settings' privacy part) counts as one to the shared client.
void SessionTest::refusalDuringTheSession()
{
    QFETCH(bool, screenClient);
    QFETCH(bool, signInRequest);
    QFETCH(Reply, reply);
    QFETCH(bool, endsSession);
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    // Both routes give the row's reply, so the request that failureOf makes is all that tells the
    // rows apart.
    f.fake.answer("GET", QStringLiteral("/recordings/r1"), reply);
    f.fake.answer("POST", QStringLiteral("/auth/login"), reply);
    const std::unique_ptr<APIClient> own = f.state->makeScreenClient();
    QVERIFY(failureOf(screenClient ? *own : f.state->api(), signInRequest));
    // A sign-in goes out without the session's token although a user is signed in, and that is why
    // its 401 cannot speak for the session.
    QCOMPARE(f.fake.lastRequest().header("Authorization"), signInRequest ? QByteArray() : "Bearer stored");
    if (endsSession) {
        QTRY_COMPARE_WITH_TIMEOUT(f.state->authState(), AppState::AuthState::SignedOut, 5000);
        // One refusal brings one change of state, straight from SignedIn to SignedOut.
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.tokens.token());
        // The workspaces are the signed-out session's until the next sign-in.
        QCOMPARE(f.state->orgs().size(), 2);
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

// A recording can end in two ways: its owner says so, or the QObject that stands for it is
// destroyed without a word.
void SessionTest::refusalWhileARecordingRunsEndsTheSessionAfterIt_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("the recording ends") << false;
    QTest::newRow("its recorder goes") << true;
}

// A refusal while a recording runs stops nothing: the session (and with it
// every screen, a live recording's included) stays until the recording has
// ended, and only then goes back to sign-in.
void SessionTest::refusalWhileARecordingRunsEndsTheSessionAfterIt()
{
    QFETCH(bool, destroyed);
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    // Held by pointer so that the test can destroy it while the state still counts it as
    // recording.
    auto quick = std::make_unique<QObject>();
    QObject live;
    f.state->setRecordingRunning(quick.get(), true);
    f.state->setRecordingRunning(&live, true);
    f.state->setRecordingRunning(&live, false);
    // Recordings are tracked by their owner: "live" has started and ended, but "quick" still runs,
    // so the flag stays true. A single shared on/off value would be false by now.
    QVERIFY(f.state->recordingRunning());
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    f.fake.answer("GET", QStringLiteral("/recordings/r1"), Reply::error(401, QStringLiteral("expired")));
    QVERIFY(failureOf(f.state->api(), false));
    // A second refusal, from a screen's client that is gone at the end of this statement. The two
    // together must lead to one sign-out later, not two.
    QVERIFY(failureOf(*f.state->makeScreenClient(), false));
    // The sign-out would come a turn after the failure: give it those turns.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));

    if (destroyed)
        quick.reset();
    else
        f.state->setRecordingRunning(quick.get(), false);
    // The flag drops at once, also when the owner was only destroyed. The held-back sign-out
    // follows in a later turn, hence the wait below.
    QVERIFY(!f.state->recordingRunning());
    QTRY_COMPARE_WITH_TIMEOUT(f.state->authState(), AppState::AuthState::SignedOut, 5000);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!f.tokens.token());
    QVERIFY(!f.state->api().hasToken());

    // Signed in again, a recording that ends brings no sign-out of its own.
    TokenResponse response;
    response.accessToken = QStringLiteral("new-token");
    response.user = User::fromJson(quilletkit::json::Object(QJsonValue(userJson(QStringLiteral("Ada"))), {}));
    QCoro::waitFor(f.state->signIn(response));
    // The refusal was used up by the sign-out above. Were it still remembered, the end of this
    // recording would sign out the new session as well.
    f.state->setRecordingRunning(&live, true);
    f.state->setRecordingRunning(&live, false);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
}

// The window shown again restores the session; the service's refusal of it
// while a recording runs waits for that recording exactly as a refusal in
// the session does, rather than taking the screens (and a live recording)
// with an immediate sign-out.
void SessionTest::refusedRestoreWhileARecordingRunsEndsTheSessionAfterIt()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QObject live;
    f.state->setRecordingRunning(&live, true);
    f.fake.clearRoutes();
    f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(401, QStringLiteral("expired")));
    QSignalSpy spy(f.state.get(), &AppState::authStateChanged);
    QCoro::waitFor(f.state->restoreSession());
    // The sign-out would come a turn after the restore: give it those turns.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(spy.count(), 0);
    // With nothing recording, a refused restore has already dropped the token and the workspaces
    // when it returns. Here both must stay, so that the session is whole until the recording ends.
    QVERIFY(f.state->api().hasToken());
    QCOMPARE(f.state->orgs().size(), 2);

    // The only recording ends, and the refusal held back since the restore is now carried out
    // without another request to the service.
    f.state->setRecordingRunning(&live, false);
    QTRY_COMPARE_WITH_TIMEOUT(f.state->authState(), AppState::AuthState::SignedOut, 5000);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!f.tokens.token());
    QVERIFY(!f.state->api().hasToken());
}

// The QCoreApplication made here supplies the event loop that waitFor, the spies and the queued
// sign-outs depend on; no display is needed.
QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
