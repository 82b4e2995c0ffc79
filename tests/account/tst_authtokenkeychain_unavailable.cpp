#include "session/AppState.h"
#include "platform/AuthTokenKeychain.h"
#include "settings/AccountSettingsModel.h"

#include <QNetworkAccessManager>

#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;

namespace {

/// Signs `app` in with `token`, as the sign-in sheet does.
/// The two lines a save the keyring refuses writes to the log.
void expectSaveRefused()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Quillet: failed to save auth token")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be stored")));
}

void signIn(AppState &app, const QString &token)
{
    TokenResponse response;
    response.accessToken = token;
    response.tokenType = QStringLiteral("bearer");
    response.user.email = QStringLiteral("ada@example.com");
    QCoro::waitFor(app.signIn(response));
}

} // namespace

class TestAuthTokenKeychainUnavailable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // No keyring: exactly one console line, no fallback file, and the
    // session keeps its token in memory.
    void failedSaveKeepsTheSessionInMemory()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^Quillet: failed to save auth token to Keychain \\([^\\n]*\\)\\.$")));
        AuthTokenKeychain store;
        QCOMPARE(QCoro::waitFor(store.save(QStringLiteral("secret-token"))), false);
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("secret-token")));
        QCOMPARE(QCoro::waitFor(store.load()), std::nullopt);
    }

    // A sign-in the keyring cannot keep: the session lasts the run, and the
    // user is told once, with the keyring's reason, even across sign-ins.
    void signInWithoutKeyringTellsOnce()
    {
        expectSaveRefused();
        AuthTokenKeychain store;
        QNetworkAccessManager nam;
        AppState app(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &store, &nam);
        QSignalSpy told(&app, &AppState::sessionNotStoredChanged);
        QVERIFY(!app.sessionNotStored());
        signIn(app, QStringLiteral("first-token"));
        QVERIFY(app.isSignedIn());
        QVERIFY(app.sessionNotStored());
        // Told in words of ours, that say what happened: here there is no
        // keyring at all. The keyring's bus error is for the log.
        QCOMPARE(app.sessionNotStoredReason(), QStringLiteral("No keyring is available on this desktop."));
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("first-token")));
        QCOMPARE(told.size(), 1);

        app.dismissSessionNotStored();
        QVERIFY(!app.sessionNotStored());
        expectSaveRefused();
        signIn(app, QStringLiteral("second-token"));
        QVERIFY(app.isSignedIn());
        QVERIFY(!app.sessionNotStored());
        QCOMPARE(told.size(), 2); // the dismissal only
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("second-token")));
    }

    // Signing out when the keyring cannot forget the session: the session
    // ends and the workspaces go all the same, and the user is told that the
    // session is still stored (the next launch would sign them back in) until
    // they dismiss it or sign in again.
    void signOutTellsWhenTheKeyringKeepsTheSession()
    {
        expectSaveRefused();
        AuthTokenKeychain store;
        QNetworkAccessManager nam;
        AppState app(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &store, &nam);
        signIn(app, QStringLiteral("token"));
        QVERIFY(app.isSignedIn());
        QSignalSpy told(&app, &AppState::sessionStillStoredChanged);

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Quillet: failed to remove auth token from Keychain \\([^\\n]+\\)\\.$")));
        AccountSettingsModel account(&app, nullptr);
        account.signOut();
        QVERIFY(!app.isSignedIn());
        QVERIFY(!app.hasOrgs());
        QTRY_VERIFY(app.sessionStillStored());
        QCOMPARE(told.size(), 1);
        app.dismissSessionStillStored();
        QVERIFY(!app.sessionStillStored());
        QCOMPARE(told.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAuthTokenKeychainUnavailable)
#include "tst_authtokenkeychain_unavailable.moc"
