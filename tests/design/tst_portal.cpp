// The desktop's colour scheme and reduced-motion setting, read from a fake
// desktop portal on a private session bus.
#include "design/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace quillet;

namespace {

// Clients find the portal by these fixed names, so the fake has to use the same ones.
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString iface = QStringLiteral("org.freedesktop.portal.Settings");
const QString ns = QStringLiteral("org.freedesktop.appearance");

// Answers in place of the portal. The class info sets the interface name under which its slots and
// signals are exported; without it Qt would make up a name from the class, and calls to the
// portal's interface would not arrive.
class FakeSettings : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Looked up on each Read(). The signal below does not update it, so a change is known just to
    // those who listen.
    QVariantMap values;

public Q_SLOTS:
    // The old method answers with the value wrapped in one more variant.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        // A setting that is not there is answered with a text, a value of the wrong kind for a
        // scheme or a switch, instead of a D-Bus error.
        if (nameSpace != ns || !values.contains(key))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QStringLiteral("unknown"))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(key))));
    }

Q_SIGNALS:
    // Carries the value in a single variant, unlike the answer of Read().
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

} // namespace

class PortalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The fake portal has a connection of its own, as a real one would.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakePortal"));
        // A skip in initTestCase() skips the remaining tests as well, so a machine without a bus
        // reports no failure.
        if (!bus.isConnected() || !QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under scripts/with-services.sh)");
        // A bus name has one owner, so registration fails where a desktop's portal holds it
        // already. That is why a private bus is needed.
        if (!bus.registerService(service))
            QSKIP("a desktop portal already runs on this bus");
        QVERIFY(
            bus.registerObject(path, &m_settings, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }

    void readsAndFollowsTheDesktop()
    {
        // Filled before the reader is created, so its first questions find these values. For the
        // scheme 1 means dark, 2 light and 0 no preference, all sent as unsigned numbers.
        m_settings.values = {{QStringLiteral("color-scheme"), 1u}, {QStringLiteral("reduced-motion"), 0u}};
        PortalSystemAppearance appearance;
        QSignalSpy spy(&appearance, &SystemAppearance::changed);
        // The first answers arrive through the event loop, so the scheme is polled for up to three
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(appearance.prefersDark(), 3000);
        QVERIFY(appearance.statesScheme());
        QVERIFY(!appearance.reducedMotion());

        Q_EMIT m_settings.SettingChanged(ns, QStringLiteral("color-scheme"), QDBusVariant(2u));
        QVERIFY(spy.wait(3000));
        QVERIFY(!appearance.prefersDark());
        QVERIFY(appearance.statesScheme());

        // "No preference": light, and no scheme stated.
        Q_EMIT m_settings.SettingChanged(ns, QStringLiteral("color-scheme"), QDBusVariant(0u));
        QVERIFY(spy.wait(3000));
        QVERIFY(!appearance.prefersDark());
        QVERIFY(!appearance.statesScheme());

        Q_EMIT m_settings.SettingChanged(ns, QStringLiteral("reduced-motion"), QDBusVariant(1u));
        QVERIFY(spy.wait(3000));
        QVERIFY(appearance.reducedMotion());

        // Another namespace, or a value of the wrong kind, changes nothing.
        spy.clear();
        // The scheme is light by now and this message says dark, so acting on it in spite of its
        // namespace would show in the last check.
        Q_EMIT m_settings.SettingChanged(
            QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), QDBusVariant(1u));
        Q_EMIT m_settings.SettingChanged(ns, QStringLiteral("color-scheme"), QDBusVariant(QStringLiteral("dark")));
        // Proving that nothing happens means waiting out the full time, hence a much shorter limit
        // than above.
        QVERIFY(!spy.wait(300));
        QVERIFY(!appearance.prefersDark());
    }

private:
    // A member, so that it lives as long as its registration on the bus, across the test
    // functions.
    FakeSettings m_settings;
};

QTEST_GUILESS_MAIN(PortalTest)
#include "tst_portal.moc"
