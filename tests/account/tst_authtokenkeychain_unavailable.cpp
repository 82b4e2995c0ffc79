#include "AuthTokenKeychain.h"

#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;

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
};

QTEST_GUILESS_MAIN(TestAuthTokenKeychainUnavailable)
#include "tst_authtokenkeychain_unavailable.moc"
