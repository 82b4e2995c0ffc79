#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

namespace quillet {

/// Notifications through org.freedesktop.Notifications on the session bus.
/// Clicks are honoured only for notifications this object sent and still shows.
class FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    /// How many shown notifications it keeps track of: for a server that never
    /// reports one closed, the oldest beyond it are forgotten and no longer
    /// replaced or clicked through.
    static constexpr qsizetype maxTracked = 100;

    explicit FreedesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~FreedesktopNotifier() override;

    void show(const DesktopNotification &notification) override;

    /// Escapes `text` for a server that reads markup in bodies.
    [[nodiscard]] static QString escapeMarkup(const QString &text);
    /// How many shown notifications it keeps the server's ids of (tests).
    [[nodiscard]] qsizetype trackedCount() const { return m_serverIds.size(); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void askCapabilities();
    void pump();
    void send(const DesktopNotification &notification);
    /// Remembers the server's `id` for `key`, forgetting the oldest beyond `maxTracked`.
    void track(const QString &key, uint id);
    /// Reports `key` as closed unless a notification under it is still shown or on its way.
    void closeIfGone(const QString &key);

    QDBusConnection m_bus;
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    QList<DesktopNotification> m_queue;
    QSet<QString> m_inFlight; // keys whose Notify has not been answered yet
    QHash<QString, uint> m_serverIds; // key -> id the server gave it
    QList<QString> m_shownOrder; // the keys of m_serverIds, oldest first
    QHash<uint, QString> m_clickable; // server id -> key, for notifications with a default action
};

} // namespace quillet
