#include "StatusArea.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace quillet::test {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

/// The watcher's side of the protocol. It runs on a thread of its own: an
/// application asks it, with calls that wait for the answer, whether a host
/// is there, and the journey's application runs on the main thread.
class StatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    [[nodiscard]] QStringList registeredItems() const
    {
        QMutexLocker lock(&m_lock);
        return m_items;
    }
    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_lock);
        m_items.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    mutable QMutex m_lock;
    QStringList m_items;
};

StatusArea::StatusArea()
    : m_thread(std::make_unique<QThread>())
    , m_watcher(new StatusNotifierWatcher)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("quillet-journey-status-area")))
{
    m_watcher->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_watcher, &QObject::deleteLater);
    m_thread->start();
    // Registered from the watcher's own thread, which then answers its calls.
    QMetaObject::invokeMethod(
        m_watcher,
        [this] {
            m_running = m_bus.isConnected()
                && m_bus.registerObject(
                    watcherPath, m_watcher, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                && m_bus.registerService(watcherService);
        },
        Qt::BlockingQueuedConnection);
}

StatusArea::~StatusArea()
{
    m_bus.unregisterService(watcherService);
    m_bus.unregisterObject(watcherPath);
    m_thread->quit();
    m_thread->wait();
    QDBusConnection::disconnectFromBus(m_bus.name());
}

QString StatusArea::icon() const
{
    // Each start of the app registers an icon of its own; those of earlier
    // journeys have left the bus.
    const QStringList items = m_watcher->registeredItems();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (m_bus.interface()->isServiceRegistered(*it))
            return *it;
    }
    return {};
}

bool StatusArea::clickIcon() const
{
    const QString service = icon();
    if (service.isEmpty())
        return false;
    QDBusMessage click = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    click << 0 << 0;
    return m_bus.send(click);
}

} // namespace quillet::test

#include "StatusArea.moc"
