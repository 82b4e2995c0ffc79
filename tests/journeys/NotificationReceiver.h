#pragma once

#include "TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

namespace quillet::test {

// The desktop's notification service, owned on a connection of its own to the
// test's session bus; it keeps what the app shows and when it arrived. Like
// the other servers a test starts, it is waited for: on a busy machine the
// bus may answer its first request for the name late, or not in time.
class NotificationReceiver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        QString title;
        QString body;
        qint64 at; // ms on `clock`
    };

    explicit NotificationReceiver(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        takeName();
    }
    ~NotificationReceiver() override { leave(); }

    /// Whether the name is this receiver's; until it is, asks for it again,
    /// for up to a minute.
    [[nodiscard]] bool owned()
    {
        const QDeadlineTimer deadline(within(60000));
        while (!m_owned && !deadline.hasExpired()) {
            QTest::qWait(100);
            leave();
            takeName();
        }
        return m_owned;
    }
    [[nodiscard]] QList<Shown> titled(const QString &title) const
    {
        QList<Shown> out;
        for (const Shown &s : m_shown) {
            if (s.title == title)
                out.append(s);
        }
        return out;
    }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &, uint replacesId, const QString &, const QString &summary,
        const QString &body, const QStringList &, const QVariantMap &, int)
    {
        m_shown.append({summary, body, m_clock.elapsed()});
        return replacesId ? replacesId : uint(m_shown.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

private:
    static inline const QString connectionName = QStringLiteral("journey-notifications");
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    void takeName()
    {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        m_owned = m_bus.isConnected() && m_bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots)
            && m_bus.registerService(service);
    }
    void leave()
    {
        if (m_bus.isConnected()) {
            m_bus.unregisterService(service);
            m_bus.unregisterObject(path);
        }
        QDBusConnection::disconnectFromBus(connectionName);
        m_owned = false;
    }

    const QElapsedTimer &m_clock;
    QDBusConnection m_bus {connectionName};
    bool m_owned = false;
    QList<Shown> m_shown;
};

} // namespace quillet::test
