#include "platform/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcNotifier, "com.quillet.macos.notifications")

namespace quillet {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : DesktopNotifier(parent)
    , m_bus(bus)
{
    // Naming the service makes the bus deliver only signals sent by the owner
    // of org.freedesktop.Notifications, not by any peer that emits the same name.
    m_bus.connect(
        service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(
        service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

QString FreedesktopNotifier::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void FreedesktopNotifier::show(const DesktopNotification &notification)
{
    // A newer notification for the same key supersedes one still waiting.
    m_queue.removeIf([&](const DesktopNotification &n) { return n.key == notification.key; });
    m_queue.append(notification);
    pump();
}

// Whether bodies are read as markup decides how they are written, so the
// server is asked once before the first notification goes out.
void FreedesktopNotifier::askCapabilities()
{
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // Without its answer we cannot tell how a body would be read: drop
            // what waits and ask again with the next notification.
            qCWarning(lcNotifier) << "The notification service did not answer:" << reply.error().message();
            const QList<DesktopNotification> dropped = std::exchange(m_queue, {});
            for (const DesktopNotification &n : dropped)
                closeIfGone(n.key);
            return;
        }
        m_capabilities = reply.value();
        pump();
    });
}

void FreedesktopNotifier::pump()
{
    if (!m_capabilities) {
        askCapabilities();
        return;
    }
    for (qsizetype i = 0; i < m_queue.size();) {
        if (m_inFlight.contains(m_queue.at(i).key)) {
            ++i; // sent after the earlier one's id is known, so it can replace it
            continue;
        }
        send(m_queue.takeAt(i));
    }
}

void FreedesktopNotifier::send(const DesktopNotification &notification)
{
    const bool markup = m_capabilities->contains(QStringLiteral("body-markup"));
    const QString body = markup ? escapeMarkup(notification.body) : notification.body;
    const QStringList actions
        = notification.clickable ? QStringList {defaultAction, QStringLiteral("Open")} : QStringList {};
    const QVariantMap hints {
        {QStringLiteral("desktop-entry"), QStringLiteral("quillet")},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
    };
    const uint replaces = m_serverIds.value(notification.key, 0);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Quillet") << replaces << QString() << notification.title << body << actions << hints
         << int(-1);
    m_inFlight.insert(notification.key);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, key = notification.key, clickable = notification.clickable, replaces](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            m_inFlight.remove(key);
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                qCWarning(lcNotifier) << "A notification could not be shown:" << reply.error().message();
                closeIfGone(key);
            } else {
                const uint id = reply.value();
                if (replaces && replaces != id)
                    m_clickable.remove(replaces);
                track(key, id);
                if (clickable)
                    m_clickable.insert(id, key);
                else
                    m_clickable.remove(id);
            }
            pump();
        });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != defaultAction)
        return;
    const auto it = m_clickable.constFind(id);
    if (it == m_clickable.cend())
        return; // another application's notification, or one we no longer show
    Q_EMIT activated(it.value());
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint)
{
    m_clickable.remove(id);
    QStringList keys;
    for (auto it = m_serverIds.begin(); it != m_serverIds.end();) {
        if (it.value() == id) {
            keys.append(it.key());
            m_shownOrder.removeOne(it.key());
            it = m_serverIds.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &key : std::as_const(keys))
        closeIfGone(key);
}

void FreedesktopNotifier::track(const QString &key, uint id)
{
    m_serverIds.insert(key, id);
    m_shownOrder.removeOne(key);
    m_shownOrder.append(key);
    if (m_shownOrder.size() <= maxTracked)
        return;
    // The oldest is most likely long gone from a server that keeps no count.
    const QString oldest = m_shownOrder.takeFirst();
    m_clickable.remove(m_serverIds.take(oldest));
}

void FreedesktopNotifier::closeIfGone(const QString &key)
{
    // A replacement that is still on its way, or one the server still shows, keeps the key.
    const bool queued
        = std::any_of(m_queue.cbegin(), m_queue.cend(), [&key](const DesktopNotification &n) { return n.key == key; });
    if (!queued && !m_inFlight.contains(key) && !m_serverIds.contains(key))
        Q_EMIT closed(key);
}

} // namespace quillet
