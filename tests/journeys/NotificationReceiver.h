#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quillet::test {

// The desktop's notification service, owned on a connection of its own to the
// test's session bus; it keeps what the app shows and when it arrived.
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
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("journey-notifications")))
    {
        m_bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportScriptableSlots);
        m_owned = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationReceiver() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("journey-notifications"));
    }

    [[nodiscard]] bool owned() const { return m_owned; }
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
    const QElapsedTimer &m_clock;
    QDBusConnection m_bus;
    bool m_owned = false;
    QList<Shown> m_shown;
};

} // namespace quillet::test
