/*
 * Plays the panel's side of the tray icon protocol on the session bus and reads back what an
 * application shows there. Applications register their icons with a watcher object living on a
 * second thread, and its mutex-guarded list of names is how they reach the main thread. Each query
 * or click starts from icon(), which picks the newest name still on the bus, and then calls that
 * application directly. Menu calls first ask the item for its Menu property, the object path they
 * must address. The watcher has to hold its bus name before the application makes its first icon.
 */
#include "StatusArea.h"

#include <QTest>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace quillet::test {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

/// The value of a D-Bus variant (a plain value, or a structure left for the reader).
QVariant unwrap(const QVariant &value)
{
    // Takes off one layer only: the answer to a property Get arrives wrapped in a D-Bus variant,
    // while values in a property map may already be plain and pass through unchanged.
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}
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
    // Read by icon() on the main thread and by D-Bus property reads on the watcher's thread. The
    // copy made under the lock lets the caller iterate while another icon registers.
    [[nodiscard]] QStringList registeredItems() const
    {
        QMutexLocker lock(&m_lock);
        return m_items;
    }
    // Constant, so an application finds a host at once; RegisterStatusNotifierHost can therefore
    // ignore its argument.
    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }

public Q_SLOTS:
    // Names are appended in order of arrival and never removed, so the newest is last and dead
    // ones stay until icon() skips them.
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
    // The watcher is created without a parent because Qt refuses to move an object that has one.
    // Its deletion is tied to the end of the thread instead, so the destructor never deletes it.
    m_watcher->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_watcher, &QObject::deleteLater);
    m_thread->start();
    // Registered from the watcher's own thread, which then answers its calls.
    QMetaObject::invokeMethod(
        m_watcher,
        [this] {
            // The object is exported before the name is claimed, so whoever sees the name appear
            // can already call it. A failed step skips the rest and leaves m_running false. The
            // blocking call makes the result final before the constructor returns, and needs the
            // thread's event loop already started.
            m_running = m_bus.isConnected()
                && m_bus.registerObject(
                    watcherPath, m_watcher, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                && m_bus.registerService(watcherService);
        },
        Qt::BlockingQueuedConnection);
}

StatusArea::~StatusArea()
{
    // The name goes first, so that no new caller finds a watcher about to stop. The wait is
    // required: destroying a QThread that still runs aborts the program.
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
    // Searches from the end: with names A, B, C registered in that order and C gone from the bus,
    // the answer is B.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (m_bus.interface()->isServiceRegistered(*it))
            return *it;
    }
    return {};
}

bool StatusArea::clickIcon(QPoint at) const
{
    const QString service = icon();
    if (service.isEmpty())
        return false;
    QDBusMessage click = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    // The default point sends 0, 0. send() does not wait for an answer, so true means the call was
    // queued, not that the application has acted on it; callers wait for the effect.
    click << at.x() << at.y();
    return m_bus.send(click);
}

// Calls to the app, whose objects the journey's main thread serves, run a
// local event loop while they wait for the answer.
QVariant StatusArea::itemProperty(const QString &name) const
{
    const QString service = icon();
    if (service.isEmpty())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << itemInterface << name;
    const QDBusMessage reply = m_bus.call(get, QDBus::BlockWithGui);
    // An unknown property comes back as an error message, which ends here as an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrap(reply.arguments().constFirst());
}

QList<StatusArea::MenuEntry> StatusArea::menu() const
{
    const QString service = icon();
    const auto path = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>();
    if (service.isEmpty() || path.path().isEmpty() || path.path() == u'/')
        return {};
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path.path(), menuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the menu's root, depth 1 asks for its direct entries only, and the empty name
    // list asks for all properties.
    call << 0 << 1 << QStringList();
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui);
    // The signature is checked before reading because the extraction below relies on exactly this
    // layout; the first argument, the layout's revision, is not used.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2
        || reply.signature() != u"u(ia{sv}av)")
        return {};
    // (id, properties, children): each child a variant holding the same structure.
    const auto root = reply.arguments().at(1).value<QDBusArgument>();
    int rootId = -1;
    QVariantMap rootProperties;
    // A QDBusArgument is read strictly forward, so id, properties and children must be taken in
    // the order they were written.
    root.beginStructure();
    root >> rootId >> rootProperties;
    QList<MenuEntry> entries;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const auto item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.endStructure();
        entry.separator = unwrap(properties.value(QStringLiteral("type"))).toString() == u"separator";
        entry.label = unwrap(properties.value(QStringLiteral("label"))).toString();
        // Exporters may leave out properties that have their default value, so a missing "enabled"
        // or "visible" counts as true.
        entry.enabled = unwrap(properties.value(QStringLiteral("enabled"), true)).toBool();
        entry.visible = unwrap(properties.value(QStringLiteral("visible"), true)).toBool();
        entries.append(entry);
    }
    root.endArray();
    root.endStructure();
    return entries;
}

std::optional<StatusArea::MenuEntry> StatusArea::menuEntry(const QString &prefix) const
{
    // Reads the menu afresh and takes the first match in menu order. A disabled entry matches too,
    // so callers that care must check `enabled`.
    for (const MenuEntry &entry : menu()) {
        if (entry.visible && !entry.separator && entry.label.startsWith(prefix))
            return entry;
    }
    return std::nullopt;
}

bool StatusArea::clickMenuEntry(int id) const
{
    const QString service = icon();
    const auto path = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>();
    if (service.isEmpty() || path.path().isEmpty())
        return false;
    QDBusMessage event = QDBusMessage::createMethodCall(service, path.path(), menuInterface, QStringLiteral("Event"));
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString()))
          << uint(QDateTime::currentSecsSinceEpoch());
    // Unlike clickIcon(), this waits for the application's reply. True means that it accepted the
    // event, not that the entry's action has finished.
    return m_bus.call(event, QDBus::BlockWithGui).type() == QDBusMessage::ReplyMessage;
}

void StatusAreaJourneys::initTestCase()
{
    // A failure here makes Qt Test skip the program's journeys, and returns before the status area
    // is made.
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the sound server of scripts/with-services.sh");
    m_statusArea = std::make_unique<StatusArea>();
    QVERIFY2(m_statusArea->isRunning(), "no status area on the session bus");
}

void StatusAreaJourneys::cleanupTestCase()
{
    // Does nothing when initTestCase() failed before making the area.
    m_statusArea.reset();
}

} // namespace quillet::test

#include "StatusArea.moc"
