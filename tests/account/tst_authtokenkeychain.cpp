#include "platform/AuthTokenKeychain.h"

#include <QProcess>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;

namespace {

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
};

ToolResult secretTool(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    p.waitForFinished(10000);
    return {p.exitCode(), p.readAllStandardOutput()};
}

QByteArray lookup()
{
    return secretTool({QStringLiteral("lookup"), QStringLiteral("server"), AuthTokenKeychain::Service,
                          QStringLiteral("user"), AuthTokenKeychain::Account})
        .out;
}

int storedItems()
{
    const QByteArray listing
        = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                         AuthTokenKeychain::Service, QStringLiteral("user"), AuthTokenKeychain::Account})
              .out;
    return int(listing.count("\nlabel = ") + (listing.startsWith("label = ") ? 1 : 0));
}

} // namespace

class TestAuthTokenKeychain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
            "run under scripts/with-services.sh (a session bus with an unlocked keyring)");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void init()
    {
        AuthTokenKeychain store;
        await(store.remove());
        QCOMPARE(storedItems(), 0);
    }

    void nothingStoredReadsAsNone()
    {
        AuthTokenKeychain store;
        QCOMPARE(await(store.load()), std::nullopt);
        QCOMPARE(store.token(), std::nullopt);
        QVERIFY(await(store.remove())); // nothing to delete: silent, and nothing is left
    }

    // The item is where other Secret Service clients look for it, a second
    // save replaces it (one item, the newest token), and the next launch reads it.
    void saveReplacesTheOneItem_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("ascii") << QStringLiteral("tok-first") << QStringLiteral("eyJhbGciOi.second");
        QTest::newRow("non-ascii") << QStringLiteral("älteres") << QStringLiteral("τοκεν-✓");
        QTest::newRow("empty is stored, not absent") << QStringLiteral("x") << QString();
    }
    void saveReplacesTheOneItem()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        {
            AuthTokenKeychain store;
            QVERIFY(await(store.save(first)));
            QVERIFY(await(store.save(second)));
            QCOMPARE(store.token(), std::optional<QString>(second));
        }
        QCOMPARE(lookup(), second.toUtf8());
        QCOMPARE(storedItems(), 1);

        AuthTokenKeychain nextLaunch;
        QCOMPARE(nextLaunch.token(), std::nullopt);
        const auto read = await(nextLaunch.load());
        QVERIFY(read.has_value());
        QCOMPARE(*read, second);
        QCOMPARE(nextLaunch.token(), read);
    }

    void removeDeletesItemAndMemoryCopy()
    {
        AuthTokenKeychain store;
        QVERIFY(await(store.save(QStringLiteral("to-be-removed"))));
        QVERIFY(await(store.remove()));
        QCOMPARE(store.token(), std::nullopt);
        QCOMPARE(storedItems(), 0);
        QCOMPARE(await(AuthTokenKeychain().load()), std::nullopt);
    }

    // Operations started back to back run in order: the last one wins.
    void overlappingOperationsKeepTheirOrder()
    {
        AuthTokenKeychain store;
        auto a = store.save(QStringLiteral("a"));
        auto b = store.remove();
        auto c = store.save(QStringLiteral("c"));
        await(std::move(a));
        await(std::move(b));
        await(std::move(c));
        QCOMPARE(lookup(), QByteArray("c"));
        QCOMPARE(storedItems(), 1);
    }

    // A save or removal asked for while a read is under way is newer than
    // what the read finds: the session in memory, and the read's answer, are
    // the newer one.
    void changeDuringAReadIsKept_data()
    {
        QTest::addColumn<std::optional<QString>>("change");
        QTest::newRow("save") << std::optional<QString>(QStringLiteral("new"));
        QTest::newRow("removal") << std::optional<QString>();
    }
    void changeDuringAReadIsKept()
    {
        QFETCH(std::optional<QString>, change);
        QVERIFY(await(AuthTokenKeychain().save(QStringLiteral("old"))));
        AuthTokenKeychain store;
        auto read = store.load();
        auto changed = change ? store.save(*change) : [](AuthTokenKeychain &s) -> QCoro::Task<bool> {
            co_await s.remove();
            co_return true;
        }(store);
        QCOMPARE(await(std::move(read)), change);
        QVERIFY(await(std::move(changed)));
        QCOMPARE(store.token(), change);
        QCOMPARE(storedItems(), change ? 1 : 0);
    }

    void undecodableItemReadsAsNoneAndStays()
    {
        const ToolResult stored
            = secretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("server"),
                             AuthTokenKeychain::Service, QStringLiteral("user"), AuthTokenKeychain::Account,
                             QStringLiteral("type"), QStringLiteral("plaintext")},
                QByteArray("\xff\xfe\x80", 3));
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(storedItems(), 1);
        AuthTokenKeychain store;
        QCOMPARE(await(store.load()), std::nullopt);
        QCOMPARE(storedItems(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAuthTokenKeychain)
#include "tst_authtokenkeychain.moc"
