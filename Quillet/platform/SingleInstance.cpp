#include "platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QStandardPaths>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcInstance, "com.quillet.macos.singleInstance")

namespace quillet {

namespace {
const QString interfaceName = QStringLiteral("com.quillet.macos.Instance");
constexpr int forwardTimeoutMs = 10000;
} // namespace

SingleInstance::SingleInstance(const QDBusConnection &bus, QString serviceName, QString lockPath, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_serviceName(std::move(serviceName))
{
    if (lockPath.isEmpty()) {
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillet");
        QDir().mkpath(folder);
        lockPath = folder + QStringLiteral("/instance.lock");
    }
    m_lock = std::make_unique<QLockFile>(lockPath);
    // A lock left by a copy that died is taken over: its process is gone.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(objectPath);
    }
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments)
{
    const QStringList ownArguments = arguments.mid(1);
    if (!m_bus.isConnected() || !m_bus.interface()) {
        // No bus to find the first copy by: the lock in the data folder does.
        if (!m_lock->tryLock(0) && m_lock->error() == QLockFile::LockFailedError) {
            m_error = QStringLiteral("Another Quillet runs on this data folder.");
            return Role::Elsewhere;
        }
        queue(ownArguments);
        return Role::Alone;
    }
    // The object is in place before the name is, so a launch that finds the
    // name can always reach it.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        m_error = QStringLiteral("Couldn't publish the instance object on the session bus.");
        return Role::Failed;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        // Also held here, so a later copy without the bus finds this one.
        m_lock->tryLock(0);
        queue(ownArguments);
        return Role::Primary;
    }
    m_bus.unregisterObject(objectPath);

    QDBusMessage call
        = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName, QStringLiteral("Forward"));
    call << ownArguments;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, forwardTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Forwarded;
    m_error
        = reply.errorMessage().isEmpty() ? QStringLiteral("The running Quillet did not answer.") : reply.errorMessage();
    return Role::Failed;
}

QList<QUrl> SingleInstance::takeUrls()
{
    return std::exchange(m_urls, {});
}

QList<QUrl> SingleInstance::appUrls(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == urlScheme)
            urls.append(url);
    }
    return urls;
}

void SingleInstance::Forward(const QStringList &arguments)
{
    qCDebug(lcInstance) << "Quillet was launched again with" << arguments.size() << "argument(s)";
    queue(arguments);
    Q_EMIT activationRequested();
}

void SingleInstance::queue(const QStringList &arguments)
{
    const QList<QUrl> urls = appUrls(arguments);
    if (urls.isEmpty())
        return;
    m_urls.append(urls);
    Q_EMIT urlsReceived();
}

} // namespace quillet
