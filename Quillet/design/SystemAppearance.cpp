#include "design/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppearance, "com.quillet.macos.appearance")

namespace quillet {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString reducedMotionKey = QStringLiteral("reduced-motion");

// The deprecated Read method wraps the value in one more variant than ReadOne;
// peel every layer so both shapes give the plain number.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

PortalSystemAppearance::PortalSystemAppearance(QObject *parent)
    : SystemAppearance(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcAppearance) << "no session bus; using the light appearance";
        return;
    }
    // QtDBus only knows its own types once its type table is set up; before
    // that, a slot taking a QDBusVariant is refused and the signal never arrives.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
    const bool connected = bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
        this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (!connected)
        qCWarning(lcAppearance) << "cannot follow the desktop's appearance changes";
    read(colorSchemeKey);
    read(reducedMotionKey);
}

void PortalSystemAppearance::read(const QString &key)
{
    // Asynchronous so that a slow or absent portal never delays the first frame.
    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceNamespace << key;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (reply.isError()) {
            qCDebug(lcAppearance) << "portal setting" << key << "unavailable:" << reply.error().name();
            return;
        }
        apply(key, reply.value());
    });
}

void PortalSystemAppearance::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns == appearanceNamespace)
        apply(key, value.variant());
}

void PortalSystemAppearance::apply(const QString &key, const QVariant &raw)
{
    const QVariant value = unwrap(raw);
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok)
        return;
    // color-scheme: 1 prefers dark, 2 prefers light, 0 has no preference (light here).
    if (key == colorSchemeKey) {
        const bool states = number == 1 || number == 2;
        const bool dark = number == 1;
        const bool darkChanged = std::exchange(m_dark, dark) != dark;
        const bool statesChanged = std::exchange(m_statesScheme, states) != states;
        if (darkChanged || statesChanged)
            Q_EMIT changed();
    } else if (key == reducedMotionKey) {
        if (std::exchange(m_reducedMotion, number == 1) != (number == 1))
            Q_EMIT changed();
    }
}

} // namespace quillet
