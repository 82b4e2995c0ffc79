/*
 * Checks what the next launch makes of a session that an earlier one saved in the keyring. The
 * test signs in through one Launch, destroys it, and restores through a second over the same
 * keyring and fake service. The keyring is read back with the secret-tool command, apart from the
 * store under test, so both that command and a working keyring are needed.
 */
#include "AccountFixture.h"
#include "account/AuthModel.h"
#include "platform/AuthTokenKeychain.h"

#include <QProcess>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;
using namespace quillet::test;

namespace {

// No matching entry, or a tool that does not start, gives an empty array.
QByteArray keyringToken()
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("server"), AuthTokenKeychain::Service, QStringLiteral("user"),
            AuthTokenKeychain::Account});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// One launch of the application: its keyring store and state over the fake.
struct Launch
{
    // Declared before app, which holds a pointer to it and so must be destroyed first.
    AuthTokenKeychain tokens;
    std::unique_ptr<AppState> app;

    Launch(FakeService &fake, QNetworkAccessManager &nam)
        : app(std::make_unique<AppState>(fake.baseUrl(), &tokens, &nam))
    { }
    AppState::AuthState restore()
    {
        QCoro::waitFor(app->restoreSession());
        return app->authState();
    }
};

} // namespace

// The session across launches with the real keyring behind it.
class TestSessionKeychain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Waits for the removal to finish: a token left by an earlier row would sign the first launch
    // in, where SignedOut is expected.
    void init()
    {
        AuthTokenKeychain store;
        QCoro::waitFor(store.remove());
    }

    void signInStoresTokenForTheNextLaunch_data()
    {
        QTest::addColumn<Reply>("me");
        QTest::addColumn<bool>("serviceDown");
        QTest::addColumn<AppState::AuthState>("state");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("valid") << Reply::json(200, userJson()) << false << AppState::AuthState::SignedIn << true;
        QTest::newRow("rejected: removed") << Reply::error(401, QStringLiteral("Not authenticated")) << false
                                           << AppState::AuthState::SignedOut << false;
        // Unreachable at launch, the stored session waits for the service.
        QTest::newRow("service down: kept")
            << Reply::json(200, userJson()) << true << AppState::AuthState::Loading << true;
    }
    void signInStoresTokenForTheNextLaunch()
    {
        QFETCH(Reply, me);
        QFETCH(bool, serviceDown);
        QFETCH(AppState::AuthState, state);
        QFETCH(bool, tokenKept);

        FakeService fake;
        QVERIFY(fake.start());
        QNetworkAccessManager nam;
        fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        fake.answer("POST", QStringLiteral("/auth/login"), tokenReply(QStringLiteral("tok-42")));
        fake.answer("GET", QStringLiteral("/auth/me"), me);
        {
            // The scope ends the first launch and its in-memory token, so the second can get
            // tok-42 only from the keyring.
            Launch first(fake, nam);
            QCOMPARE(first.restore(), AppState::AuthState::SignedOut);
            AuthModel sheet;
            sheet.setAppState(first.app.get());
            sheet.setEmail(QStringLiteral("ada@example.com"));
            sheet.setPassword(QStringLiteral("secret1"));
            sheet.submit();
            QTRY_COMPARE(first.app->authState(), AppState::AuthState::SignedIn);
            QTRY_COMPARE(keyringToken(), QByteArray("tok-42"));
        }
        // Forgets the first launch's requests, so the count of /auth/me below is the second
        // launch's alone.
        fake.clearRequests();
        if (serviceDown)
            fake.stopListening();

        Launch next(fake, nam);
        next.restore();
        QTRY_COMPARE(next.app->authState(), state);
        if (!serviceDown) {
            const QList<Request> asked = requestsTo(fake, "GET", "/auth/me");
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().header("Authorization"), QByteArray("Bearer tok-42"));
        }
        // Polled, because a rejected token may leave the keyring a little after the state changes.
        QTRY_COMPARE(keyringToken(), tokenKept ? QByteArray("tok-42") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestSessionKeychain)
#include "tst_sessionkeychain.moc"
