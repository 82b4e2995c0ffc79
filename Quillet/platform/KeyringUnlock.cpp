#include "platform/KeyringUnlock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QObject>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcKeyringUnlock, "com.quillet.macos.keyring")

namespace quillet::platform {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// A keyring that does not answer a plain question at once is taken as none.
constexpr int questionLimitMs = 2000;

std::chrono::milliseconds left(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// One call, waited for through the event loop; none on an error or no answer.
QCoro::Task<std::optional<QDBusMessage>> ask(QDBusMessage call, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs));
    std::unique_ptr<QDBusPendingCallWatcher> owner(watcher);
    if (!watcher->isFinished())
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcKeyringUnlock).noquote() << "the keyring did not answer" << call.member() << reply.errorName();
        co_return std::nullopt;
    }
    co_return reply;
}

QCoro::Task<std::optional<bool>> isLocked(QString collection)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        secretsService, collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << collectionInterface << QStringLiteral("Locked");
    const std::optional<QDBusMessage> reply = co_await ask(call, questionLimitMs);
    if (!reply || reply->arguments().isEmpty())
        co_return std::nullopt;
    const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool)
        co_return std::nullopt;
    co_return value.toBool();
}

// Hears the prompt's one answer.
class PromptWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant &) { Q_EMIT done(dismissed); }
Q_SIGNALS:
    void done(bool dismissed);
};

} // namespace

QCoro::Task<KeyringState> unlockKeyring(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return KeyringState::Absent;
    QDBusMessage readAlias
        = QDBusMessage::createMethodCall(secretsService, secretsPath, serviceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const std::optional<QDBusMessage> alias = co_await ask(readAlias, questionLimitMs);
    if (!alias || alias->arguments().isEmpty())
        co_return KeyringState::Absent;
    const QString collection = alias->arguments().constFirst().value<QDBusObjectPath>().path();
    // No default collection yet: storing makes one, and nothing is locked.
    if (collection.isEmpty() || collection == u"/")
        co_return KeyringState::Unlocked;
    const std::optional<bool> locked = co_await isLocked(collection);
    if (!locked)
        co_return KeyringState::Absent;
    if (!*locked)
        co_return KeyringState::Unlocked;

    QDBusMessage unlock
        = QDBusMessage::createMethodCall(secretsService, secretsPath, serviceInterface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(collection)});
    const std::optional<QDBusMessage> unlocking = co_await ask(unlock, questionLimitMs);
    if (!unlocking || unlocking->arguments().size() < 2)
        co_return KeyringState::Locked;
    const QString prompt = unlocking->arguments().at(1).value<QDBusObjectPath>().path();
    if (!prompt.isEmpty() && prompt != u"/") {
        qCInfo(lcKeyringUnlock) << "the keyring is locked; asking the user to unlock it";
        // Listening before the prompt shows: its answer may come at once.
        PromptWaiter waiter;
        bus.connect(secretsService, prompt, promptInterface, QStringLiteral("Completed"), &waiter,
            SLOT(completed(bool, QDBusVariant)));
        QDBusMessage show
            = QDBusMessage::createMethodCall(secretsService, prompt, promptInterface, QStringLiteral("Prompt"));
        show << QString(); // no window of ours to stay above
        // The answer is read by the event loop, so only once this waits for it.
        bus.send(show);
        const auto dismissed = co_await qCoro(&waiter, &PromptWaiter::done, left(deadline));
        bus.disconnect(secretsService, prompt, promptInterface, QStringLiteral("Completed"), &waiter,
            SLOT(completed(bool, QDBusVariant)));
        if (!dismissed) {
            // Left up on the screen: it is taken down, so it does not wait for
            // an answer nobody reads.
            bus.send(
                QDBusMessage::createMethodCall(secretsService, prompt, promptInterface, QStringLiteral("Dismiss")));
            qCInfo(lcKeyringUnlock) << "the keyring's prompt was not answered in time";
        }
    }
    // Whatever the prompt said, the collection itself tells.
    const std::optional<bool> stillLocked = co_await isLocked(collection);
    co_return stillLocked.value_or(true) ? KeyringState::Locked : KeyringState::Unlocked;
}

} // namespace quillet::platform

#include "KeyringUnlock.moc"
