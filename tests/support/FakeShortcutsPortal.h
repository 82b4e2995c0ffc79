#pragma once

// The desktop's GlobalShortcuts portal, owned on a connection of its own to
// the test's session bus: it opens sessions, binds (or refuses) shortcuts as
// scripted, answers on the request objects as a real portal does, and presses
// a bound shortcut on request.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace quillet::test {

struct PortalShortcutEntry
{
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace quillet::test

Q_DECLARE_METATYPE(quillet::test::PortalShortcutEntry)

namespace quillet::test {

class FakeShortcutsPortal : public QDBusVirtualObject
{
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    /// What the portal answers (0 granted, 1 the user cancelled, 2 ended otherwise).
    uint createAnswer = 0;
    uint bindAnswer = 0;
    /// How the desktop names the keys it bound; left out when empty.
    QString trigger = QStringLiteral("Ctrl+Alt+R");
    /// Whether the bound list holds the shortcuts asked for (false: the user left them out).
    bool bindsRequested = true;

    /// Calls received, by method name ("CreateSession", "BindShortcuts", "Close").
    QStringList calls;
    /// The shortcuts of the last BindShortcuts.
    QList<PortalShortcutEntry> requested;
    QString sessionHandle;

    explicit FakeShortcutsPortal(const QString &connectionName = QStringLiteral("fake-shortcuts-portal"))
        : m_name(connectionName)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        m_registered = m_bus.registerVirtualObject(path, this, QDBusConnection::SubPath);
        m_owned = m_registered && m_bus.registerService(service);
    }
    ~FakeShortcutsPortal() override
    {
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
    }

    [[nodiscard]] bool owned() const { return m_owned; }

    /// The user presses the shortcut `id` of `session` (the open one by default).
    void press(const QString &id, QString session = {})
    {
        if (session.isEmpty())
            session = sessionHandle;
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Activated"));
        signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), id,
            QVariant::fromValue(quint64(QDateTime::currentMSecsSinceEpoch())), QVariantMap {}});
        m_bus.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        Q_UNUSED(connection);
        calls << message.member();
        const QVariantList arguments = message.arguments();
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        if (message.interface() == u"org.freedesktop.portal.Session" && message.member() == u"Close") {
            m_bus.send(message.createReply());
            return true;
        }
        if (message.interface() != interface || arguments.isEmpty()) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.constLast().value<QDBusArgument>());
        const QString request = path + QStringLiteral("/request/") + sender + u'/'
            + options.value(QStringLiteral("handle_token")).toString();
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        uint answer = 0;
        QVariantMap results;
        if (message.member() == u"CreateSession") {
            answer = createAnswer;
            sessionHandle = path + QStringLiteral("/session/") + sender + u'/'
                + options.value(QStringLiteral("session_handle_token")).toString();
            results.insert(QStringLiteral("session_handle"), sessionHandle);
        } else if (message.member() == u"BindShortcuts" && arguments.size() == 4) {
            answer = bindAnswer;
            requested = qdbus_cast<QList<PortalShortcutEntry>>(arguments[1].value<QDBusArgument>());
            QList<PortalShortcutEntry> bound;
            if (bindsRequested) {
                for (PortalShortcutEntry entry : std::as_const(requested)) {
                    entry.properties.remove(QStringLiteral("preferred_trigger"));
                    if (!trigger.isEmpty())
                        entry.properties.insert(QStringLiteral("trigger_description"), trigger);
                    bound.append(entry);
                }
            }
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        }
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response.setArguments({answer, results});
        m_bus.send(response);
        return true;
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_owned = false;
};

} // namespace quillet::test
