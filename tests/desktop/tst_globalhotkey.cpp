#include "FakeShortcutsPortal.h"
#include "app/GlobalHotKeyManager.h"
#include "platform/PortalHotKeyGrabber.h"
#include "platform/XcbHotKeyGrabber.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

void xdotool(const QStringList &arguments)
{
    // A search walks the whole window tree, where a window another client
    // closes meanwhile fails the walk ("BadWindow"): that walk is tried again.
    const int attempts = arguments.value(0) == u"search" ? 5 : 1;
    QByteArray error;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), arguments);
        QVERIFY2(p.waitForFinished(10000), "xdotool did not finish");
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return;
        error = p.readAllStandardError();
    }
    QFAIL(error.constData());
}

// Another X client holding Super+Shift+R, as a second application would.
class OtherClientGrab
{
public:
    OtherClientGrab()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0x72);
        m_keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, 1, m_root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4, m_keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        m_held = error == nullptr;
        std::free(error);
    }
    ~OtherClientGrab() { xcb_disconnect(m_connection); }
    [[nodiscard]] bool held() const { return m_held; }
    void release()
    {
        xcb_ungrab_key(m_connection, m_keycode, m_root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_keycode = 0;
    bool m_held = false;
};

} // namespace

class TestGlobalHotKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A second client in front: the key must reach us while another window has focus.
        m_other.start(QStringLiteral("xmessage"),
            {QStringLiteral("-name"), QStringLiteral("quillet-focus"), QStringLiteral("-title"),
                QStringLiteral("quillet-focus"), QStringLiteral("other application")});
        QVERIFY(m_other.waitForStarted());
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral("quillet-focus"), QStringLiteral("windowactivate"),
            QStringLiteral("--sync")});
    }

    void cleanupTestCase()
    {
        m_other.kill();
        m_other.waitForFinished();
    }

    void firesOnlyForTheExactCombination_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("fires");
        QTest::newRow("super+shift+r") << QStringList {QStringLiteral("super+shift+r")} << 1;
        QTest::newRow("super+r") << QStringList {QStringLiteral("super+r")} << 0;
        QTest::newRow("shift+r") << QStringList {QStringLiteral("shift+r")} << 0;
        QTest::newRow("ctrl+super+shift+r") << QStringList {QStringLiteral("ctrl+super+shift+r")} << 0;
        QTest::newRow("r") << QStringList {QStringLiteral("r")} << 0;
        QTest::newRow("caps lock on") << QStringList {QStringLiteral("Caps_Lock"), QStringLiteral("super+shift+r"),
            QStringLiteral("Caps_Lock")}
                                      << 1;
        QTest::newRow("num lock on") << QStringList {QStringLiteral("Num_Lock"), QStringLiteral("super+shift+r"),
            QStringLiteral("Num_Lock")}
                                     << 1;
    }

    void firesOnlyForTheExactCombination()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, fires);
        GlobalHotKeyManager hotKey(std::make_unique<XcbHotKeyGrabber>());
        int count = 0;
        hotKey.setOnFire([&] { ++count; });
        hotKey.registerHotKey();
        hotKey.registerHotKey(); // a second registration must not add a second grab or filter
        QVERIFY(hotKey.isRegistered());

        xdotool(QStringList {QStringLiteral("key")} + keys);
        // Events arrive in order: once this marker press is seen, any earlier fire was too.
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+r")});
        QTRY_VERIFY(count >= fires + 1);
        QTest::qWait(100);
        QCOMPARE(count, fires + 1);
    }

    // Holding the keys past the auto-repeat delay is one press: the recording
    // must not start and stop again and again.
    void heldKeyFiresOnce()
    {
        GlobalHotKeyManager hotKey(std::make_unique<XcbHotKeyGrabber>());
        int count = 0;
        hotKey.setOnFire([&] { ++count; });
        hotKey.registerHotKey();
        QVERIFY(hotKey.isRegistered());

        xdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+r")});
        QTRY_COMPARE(count, 1);
        // Longer than the server's repeat delay (660 ms), so repeats arrive.
        QTest::qWait(1500);
        xdotool({QStringLiteral("keyup"), QStringLiteral("super+shift+r")});
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+r")});
        QTRY_VERIFY(count >= 2);
        QTest::qWait(100);
        QCOMPARE(count, 2);
    }

    // A combination another client holds is not retried in the background:
    // Settings says why there is no shortcut, and only a later registration
    // (the next launch's) takes it once it is free.
    void takenCombinationIsTakenOnlyByALaterRegistration()
    {
        OtherClientGrab other;
        QVERIFY(other.held());
        GlobalHotKeyManager hotKey(std::make_unique<XcbHotKeyGrabber>());
        int count = 0;
        hotKey.setOnFire([&] { ++count; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not available")));
        hotKey.registerHotKey();
        QVERIFY(!hotKey.isRegistered());
        QCOMPARE(hotKey.unavailableReason(),
            QStringLiteral("Another application is using the shortcut for starting a recording. "
                           "Use the Record menu or the tray icon instead."));

        // Free again (a third client can take it): nothing takes it by itself.
        other.release();
        {
            OtherClientGrab probe;
            QVERIFY(probe.held());
            probe.release();
        }
        QVERIFY(!hotKey.isRegistered());

        hotKey.registerHotKey();
        QVERIFY(hotKey.isRegistered());
        QCOMPARE(hotKey.unavailableReason(), QString());
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+r")});
        QTRY_COMPARE(count, 1);
    }

    void registeringTwiceGrabsOnce()
    {
        auto grabber = std::make_unique<FakeHotKeyGrabber>();
        FakeHotKeyGrabber *fake = grabber.get();
        GlobalHotKeyManager hotKey(std::move(grabber));
        hotKey.registerHotKey();
        hotKey.registerHotKey();
        QCOMPARE(fake->attempts(), 1);
    }

    void pressWithoutActionOrAfterReplacingIt()
    {
        auto grabber = std::make_unique<FakeHotKeyGrabber>();
        FakeHotKeyGrabber *fake = grabber.get();
        GlobalHotKeyManager hotKey(std::move(grabber));
        hotKey.registerHotKey();
        fake->press(); // no action yet: nothing happens

        int first = 0;
        int second = 0;
        hotKey.setOnFire([&] { ++first; });
        hotKey.setOnFire([&] { ++second; });
        fake->press();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }

    // Where the desktop offers the GlobalShortcuts portal, the shortcut is
    // asked of it: bound once, named as the desktop names it, fired by the
    // desktop's presses of that shortcut of that session only.
    void portalBindsTheShortcutAndFiresOnItsPresses()
    {
        auto portal = std::make_unique<FakeShortcutsPortal>();
        QVERIFY(portal->owned());
        auto hotKey = std::make_unique<GlobalHotKeyManager>(std::make_unique<PortalHotKeyGrabber>());
        int count = 0;
        hotKey->setOnFire([&] { ++count; });
        hotKey->registerHotKey();
        // While the desktop answers there is no shortcut, and nothing to apologise for.
        QVERIFY(!hotKey->isRegistered());
        QCOMPARE(hotKey->shortcutText(), QString());
        QCOMPARE(hotKey->unavailableReason(), QString());
        QTRY_VERIFY(hotKey->isRegistered());
        hotKey->registerHotKey();
        QCOMPARE(portal->calls, (QStringList {QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts")}));
        QCOMPARE(portal->requested.size(), 1);
        QCOMPARE(portal->requested[0].id, QStringLiteral("toggle-recording"));
        QCOMPARE(portal->requested[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("LOGO+SHIFT+r"));
        // The keys the desktop bound, which the user may have changed.
        QCOMPARE(hotKey->shortcutText(), QStringLiteral("Ctrl+Alt+R"));
        QCOMPARE(hotKey->unavailableReason(), QString());

        // Another shortcut, or ours in another session: not ours to run. The
        // portal's signals arrive in order, so the last press counts them all.
        portal->press(QStringLiteral("something-else"));
        portal->press(
            QStringLiteral("toggle-recording"), FakeShortcutsPortal::path + QStringLiteral("/session/x/other"));
        portal->press(QStringLiteral("toggle-recording"));
        QTRY_COMPARE(count, 1);
        portal->press(QStringLiteral("toggle-recording"));
        QTRY_COMPARE(count, 2);

        // The session ends with the application.
        hotKey.reset();
        QTRY_VERIFY(portal->calls.contains(QStringLiteral("Close")));
    }

    // Without a portal, or when the desktop or the user says no, there is no
    // shortcut: nothing is named, Settings gets the reason, nothing is retried.
    void portalRefusals_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<uint>("createAnswer");
        QTest::addColumn<uint>("bindAnswer");
        QTest::addColumn<bool>("bindsRequested");
        QTest::addColumn<QString>("reason");
        const QString noPortal = QStringLiteral("This desktop doesn't let apps set a shortcut that works in every "
                                                "window, so there is no shortcut for starting a recording. Use the "
                                                "Record menu or the tray icon instead.");
        const QString refused = QStringLiteral("The desktop didn't allow a shortcut for starting a recording. "
                                               "Use the Record menu or the tray icon instead.");
        QTest::newRow("no portal on the bus") << false << 0u << 0u << true << noPortal;
        QTest::newRow("session refused") << true << 2u << 0u << true << refused;
        QTest::newRow("user cancelled the binding") << true << 0u << 1u << true << refused;
        QTest::newRow("user left the shortcut out") << true << 0u << 0u << false << refused;
    }

    void portalRefusals()
    {
        QFETCH(bool, portal);
        QFETCH(uint, createAnswer);
        QFETCH(uint, bindAnswer);
        QFETCH(bool, bindsRequested);
        QFETCH(QString, reason);
        std::unique_ptr<FakeShortcutsPortal> fake;
        if (portal) {
            fake = std::make_unique<FakeShortcutsPortal>();
            QVERIFY(fake->owned());
            fake->createAnswer = createAnswer;
            fake->bindAnswer = bindAnswer;
            fake->bindsRequested = bindsRequested;
        }
        GlobalHotKeyManager hotKey(std::make_unique<PortalHotKeyGrabber>());
        QSignalSpy changed(&hotKey, &GlobalHotKeyManager::registeredChanged);
        hotKey.registerHotKey();
        QTRY_COMPARE(hotKey.unavailableReason(), reason);
        QVERIFY(changed.count() >= 1);
        QVERIFY(!hotKey.isRegistered());
        QCOMPARE(hotKey.shortcutText(), QString());
        const QStringList calls = fake ? fake->calls : QStringList();
        hotKey.registerHotKey();
        QTest::qWait(50);
        QCOMPARE(fake ? fake->calls : QStringList(), calls);
    }

    // The desktop's name for the keys goes into menus: one plain, short line;
    // a binding the desktop does not name shows no keys.
    void portalTriggerText_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Super+Shift+R"
                               << "Super+Shift+R";
        QTest::newRow("not named") << ""
                                   << "";
        QTest::newRow("line breaks and controls") << "Ctrl+\nAlt+\tR\x07"
                                                  << "Ctrl+Alt+R";
        QTest::newRow("too long") << QString(200, u'K') << QString(40, u'K');
    }

    void portalTriggerText()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, shown);
        FakeShortcutsPortal portal;
        QVERIFY(portal.owned());
        portal.trigger = trigger;
        GlobalHotKeyManager hotKey(std::make_unique<PortalHotKeyGrabber>());
        hotKey.registerHotKey();
        QTRY_VERIFY(hotKey.isRegistered());
        QCOMPARE(hotKey.shortcutText(), shown);
    }

private:
    QProcess m_other;
};

QTEST_MAIN(TestGlobalHotKey)
#include "tst_globalhotkey.moc"
