/*
 * Tests the token store against a real Secret Service on the session bus. The store's coroutines
 * are run to their end with await(), and the outcome is then checked from outside: the secret-tool
 * program looks up and counts the items, and direct D-Bus calls lock and unlock the keyring. All
 * tests share one keyring and one item, so init() removes the item before each of them, and a test
 * that locks the keyring has to open it again. KeyringPrompter takes the place of the desktop's
 * password prompt, which lets a test decide what the user does.
 */
#include "platform/AuthTokenKeychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace quillet;

namespace {

// Runs an event loop until the task is done. KeyringPrompter relies on that: it lives in this same
// thread, and its slots can only be called while the loop runs.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
};

// The default input is a null QByteArray, which leaves standard input alone. Any other value, even
// an empty one, is written and the channel closed, because the tool reads a secret until the end
// of its input.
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

// The result is empty both for a missing item and for a stored empty token; storedItems() tells
// the two apart.
QByteArray lookup()
{
    return secretTool({QStringLiteral("lookup"), QStringLiteral("server"), AuthTokenKeychain::Service,
                          QStringLiteral("user"), AuthTokenKeychain::Account})
        .out;
}

// Counts the label lines, one for each item. The first may open the output with no newline before
// it, hence the second term: one at the very start and one further down give 1 + 1 = 2. Without
// --all the tool would stop at one match and duplicates would go unnoticed.
int storedItems()
{
    const QByteArray listing
        = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                         AuthTokenKeychain::Service, QStringLiteral("user"), AuthTokenKeychain::Account})
              .out;
    return int(listing.count("\nlabel = ") + (listing.startsWith("label = ") ? 1 : 0));
}

// The Secret Service's secret, (oayays).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields makes up the D-Bus signature: object path, two byte arrays, string. The
// begin and end calls turn them into one structure instead of four separate arguments.
QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order they are written. No test reads a secret this way, but
// registering the type with Qt D-Bus needs both operators.
const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed here and
// opened again after it. QVariant::fromValue() needs it to carry a Secret.
Q_DECLARE_METATYPE(Secret)

namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
// The password scripts/with-services.sh gives the test keyring.
const QByteArray keyringPassword = "quillet-tests";

// Blocks for up to 10 seconds without running the event loop, so no slot of this process is served
// meanwhile. A failure comes back as an error message, not an exception; callers check the type or
// end up with default values.
QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

QString defaultCollection()
{
    const QDBusMessage reply = secretsCall(
        secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"), {u"default"_qs});
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

// The property arrives wrapped in a D-Bus variant, hence the extra step through QDBusVariant. A
// failed call gives false, the same as an unlocked keyring.
bool keyringLocked()
{
    const QDBusMessage reply = secretsCall(defaultCollection(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), {u"org.freedesktop.Secret.Collection"_qs, u"Locked"_qs});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// Lock takes a list of paths, even for a single keyring. The reply alone is not taken as proof;
// the Locked property is read back as well.
bool lockKeyring()
{
    const QDBusMessage reply = secretsCall(secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(defaultCollection())})});
    return reply.type() == QDBusMessage::ReplyMessage && keyringLocked();
}

// What the user typing the password at the keyring's prompt does.
bool unlockKeyringWithPassword()
{
    // A plain session has no key exchange, so the secret built below leaves its parameters empty.
    // The second argument must be a D-Bus variant, hence the wrapper.
    const QDBusMessage session = secretsCall(secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("OpenSession"), {u"plain"_qs, QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage)
        return false;
    // The reply holds the algorithm's output first and the session's path second, so the path is
    // at index 1.
    const Secret secret {session.arguments().value(1).value<QDBusObjectPath>(), {}, keyringPassword, u"text/plain"_qs};
    // Sends the password as a Secret, which only works once qDBusRegisterMetaType<Secret>() has
    // been called; the test does that before locking anything.
    const QDBusMessage unlocked
        = secretsCall(secretsPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"),
            {QVariant::fromValue(QDBusObjectPath(defaultCollection())), QVariant::fromValue(secret)});
    return unlocked.type() == QDBusMessage::ReplyMessage && !keyringLocked();
}

/// The desktop's keyring prompt, as the keyring daemon reaches it on the
/// session bus. It notes each time it is asked to show, does what the user
/// is told to do (type the password, or close it), and ends the prompt.
class KeyringPrompter : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
public:
    // Set by the test before the keyring is asked to open; it decides whether the password is
    // typed or the prompt is just closed.
    bool userUnlocks = false;
    int shown = 0;

    // The object is registered before the name, so a caller that finds the name also finds the
    // object. Returns false if either step fails, for example when another process already owns
    // the name.
    bool serve()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(u"/org/gnome/keyring/Prompter"_qs, this, QDBusConnection::ExportScriptableSlots)
            && bus.registerService(u"org.gnome.keyring.SystemPrompter"_qs);
    }
    // Gives up the name and the path, so that the prompter of the next data row can register them
    // again.
    ~KeyringPrompter() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(u"org.gnome.keyring.SystemPrompter"_qs);
        bus.unregisterObject(u"/org/gnome/keyring/Prompter"_qs);
    }

public Q_SLOTS:
    Q_SCRIPTABLE void BeginPrompting(const QDBusObjectPath &)
    {
        ++shown;
        if (userUnlocks)
            unlockKeyringWithPassword();
        // Sent in both cases, because the prompt ends here either way. Whether the user unlocked
        // is seen from the keyring's state, which was changed before this reply.
        sendErrorReply(QDBusError::Failed, u"closed"_qs);
    }
    Q_SCRIPTABLE void StopPrompting(const QDBusObjectPath &) { }
};

} // namespace

class TestAuthTokenKeychain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A failure here keeps the test functions from running, so a missing session bus gives one
    // clear message instead of a failure in each test.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
            "run under scripts/with-services.sh (a session bus with an unlocked keyring)");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    // Runs before each test and each data row. The item count from secret-tool confirms the
    // removal independently of the store's own answer.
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
        // The token must come back as an optional that holds an empty string. The lookup alone
        // could not show this, so the item count of 1 is what proves that something was stored.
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
        // A new store knows no token until load() has run, so the value read next can only come
        // from the keyring.
        QCOMPARE(nextLaunch.token(), std::nullopt);
        const auto read = await(nextLaunch.load());
        QVERIFY(read.has_value());
        QCOMPARE(*read, second);
        QCOMPARE(nextLaunch.token(), read);
    }

    // A locked keyring is asked to open, which brings up the desktop's
    // prompt: once the user unlocks it the token is stored or removed; a
    // keyring left locked stores nothing and removes nothing, and says so.
    void aLockedKeyringIsAskedToOpen_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("userUnlocks");
        QTest::newRow("save, unlocked at the prompt") << true << true;
        QTest::newRow("save, prompt closed") << true << false;
        QTest::newRow("remove, unlocked at the prompt") << false << true;
        QTest::newRow("remove, prompt closed") << false << false;
    }
    void aLockedKeyringIsAskedToOpen()
    {
        QFETCH(bool, saving);
        QFETCH(bool, userUnlocks);
        qDBusRegisterMetaType<Secret>();
        const QString earlier = u"kept-token"_qs;
        // A removal needs an item to act on, and it has to be saved while the keyring is still
        // open.
        if (!saving) {
            AuthTokenKeychain store;
            QVERIFY(await(store.save(earlier)));
        }
        KeyringPrompter prompter;
        QVERIFY(prompter.serve());
        prompter.userUnlocks = userUnlocks;
        // Runs even when a failed check leaves the function early. Without it the keyring would
        // stay locked and spoil the tests that follow.
        const auto unlockAfter = qScopeGuard([] {
            if (keyringLocked())
                unlockKeyringWithPassword();
        });
        QVERIFY(lockKeyring());

        AuthTokenKeychain store;
        if (!userUnlocks) {
            QTest::ignoreMessage(QtWarningMsg,
                saving ? "Quillet: failed to save auth token to Keychain (the keyring stayed locked)."
                       : "Quillet: failed to remove auth token from Keychain (the keyring stayed locked).");
        }
        // The keyring's prompt calls come in while await() runs the loop, so the operation and the
        // simulated user make progress together.
        const bool done = saving ? await(store.save(u"new-token"_qs)) : await(store.remove());
        QVERIFY2(prompter.shown >= 1, "the keyring's prompt was never asked for");
        QCOMPARE(done, userUnlocks);
        if (saving && !userUnlocks)
            QCOMPARE(store.saveFailure(), u"The keyring is locked."_qs);
        QCOMPARE(keyringLocked(), !userUnlocks);
        // The lookup below needs an open keyring. If the user already unlocked it, the second
        // condition is enough, whatever the repeated unlock call returns.
        QVERIFY(unlockKeyringWithPassword() || !keyringLocked());
        // With the prompt closed, a save leaves nothing, since init() had emptied the keyring,
        // while a removal leaves the earlier token in place.
        if (saving)
            QCOMPARE(lookup(), userUnlocks ? QByteArray("new-token") : QByteArray());
        else
            QCOMPARE(lookup(), userUnlocks ? QByteArray() : earlier.toUtf8());
    }

    void removeDeletesItemAndMemoryCopy()
    {
        AuthTokenKeychain store;
        QVERIFY(await(store.save(QStringLiteral("to-be-removed"))));
        QVERIFY(await(store.remove()));
        QCOMPARE(store.token(), std::nullopt);
        QCOMPARE(storedItems(), 0);
        // A fresh store has no copy in memory, so this shows that the keyring itself is empty.
        QCOMPARE(await(AuthTokenKeychain().load()), std::nullopt);
    }

    // Operations started back to back run in order: the last one wins.
    void overlappingOperationsKeepTheirOrder()
    {
        AuthTokenKeychain store;
        // All three are started before the first is awaited, so they really overlap. Run out of
        // order, the removal could come last and leave no item, or "a" could overwrite "c".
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
        // An optional with a value stands for a save, an empty one for a removal; the same value
        // is also the expected result.
        QTest::addColumn<std::optional<QString>>("change");
        QTest::newRow("save") << std::optional<QString>(QStringLiteral("new"));
        QTest::newRow("removal") << std::optional<QString>();
    }
    void changeDuringAReadIsKept()
    {
        QFETCH(std::optional<QString>, change);
        // Saved through a separate, temporary store, so that the one under test has no token in
        // memory and must really read "old" from the keyring.
        QVERIFY(await(AuthTokenKeychain().save(QStringLiteral("old"))));
        AuthTokenKeychain store;
        auto read = store.load();
        // The store is passed as a parameter and not captured: captures live in the lambda object,
        // a temporary that is gone at the end of this statement, while the coroutine may still be
        // suspended. The reference points to store itself, which outlives it.
        auto changed = change ? store.save(*change) : [](AuthTokenKeychain &s) -> QCoro::Task<bool> {
            co_await s.remove();
            co_return true;
        }(store);
        // The read was started first, yet it has to return the newer change and not the "old" it
        // may have found.
        QCOMPARE(await(std::move(read)), change);
        QVERIFY(await(std::move(changed)));
        QCOMPARE(store.token(), change);
        QCOMPARE(storedItems(), change ? 1 : 0);
    }

    void undecodableItemReadsAsNoneAndStays()
    {
        // Stored under the same server and user attributes, so load() finds this item. The bytes
        // are not valid UTF-8, and their length is passed explicitly.
        const ToolResult stored
            = secretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("server"),
                             AuthTokenKeychain::Service, QStringLiteral("user"), AuthTokenKeychain::Account,
                             QStringLiteral("type"), QStringLiteral("plaintext")},
                QByteArray("\xff\xfe\x80", 3));
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(storedItems(), 1);
        AuthTokenKeychain store;
        QCOMPARE(await(store.load()), std::nullopt);
        // load() reports that there is no token but must not delete what it cannot read.
        QCOMPARE(storedItems(), 1);
    }
};

// Creates a QCoreApplication without a display connection, which is enough for the event loop and
// D-Bus.
QTEST_GUILESS_MAIN(TestAuthTokenKeychain)
#include "tst_authtokenkeychain.moc"
