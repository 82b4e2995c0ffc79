// Journeys through what the desktop session offers: the shortcut that starts
// a recording from anywhere, on a Wayland session with and without the
// desktop's GlobalShortcuts portal.
#include "FakeShortcutsPortal.h"
#include "Journey.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

// The app runs as under XWayland: an X connection whose root grab sees keys
// only while one of the app's own windows has the focus.
class WaylandSession
{
public:
    WaylandSession() { qputenv("WAYLAND_DISPLAY", "wayland-quillet-journey"); }
    ~WaylandSession() { qunsetenv("WAYLAND_DISPLAY"); }
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;
};

/// Opens the Record menu and waits for its start/stop entry to read `title`.
bool recordMenuShows(const Journey &j, const QString &title)
{
    QQuickItem *record = j.menuBarEntry(u"Record"_s);
    if (!record)
        return false;
    j.click(record);
    return j.waitForText(title, 10000);
}

/// Opens Settings and turns the wheel over its first card until `text` (part
/// of a text of its General card) shows.
bool settingsShow(const Journey &j, const QString &text)
{
    j.goTo(u"Settings"_s);
    if (!j.waitForText(u"Sign out"_s, 10000))
        return false;
    return j.scrollUntilShown(j.textItem(u"Sign out"_s), [&] { return j.textItem(text, true); });
}

} // namespace

class DesktopJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void waylandWithoutPortalNamesNoShortcut();
    void portalShortcutStartsAndStopsARecording();
};

// No portal and no grab that works: the Record menu does not promise a
// shortcut, and Settings says why there is none.
void DesktopJourneys::waylandWithoutPortalNamesNoShortcut()
{
    WaylandSession wayland;
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));

    QVERIFY2(recordMenuShows(j, u"Start Recording"_s), "the Record menu offers no plain \"Start Recording\"");
    QVERIFY2(!j.textItem(u"Super+Shift+R"_s, true), "the Record menu names a shortcut that does not work");
    j.key(Qt::Key_Escape);

    QVERIFY2(settingsShow(j, u"This desktop doesn't let apps set a shortcut that works in every window"_s),
        "Settings does not say why there is no shortcut");
    QVERIFY(j.scrollUntilShown(j.named(u"sectionLayer"_s), [&] {
        return j.textItem(u"Keep the quick recorder ready so the Record menu can start a recording any time."_s);
    }));
    QVERIFY2(!j.textItem(u"Super+Shift+R"_s, true), "Settings names a shortcut that does not work");
}

// With the portal, the shortcut is the one the desktop bound: named as the
// desktop names it, and its presses start and stop a recording.
void DesktopJourneys::portalShortcutStartsAndStopsARecording()
{
    WaylandSession wayland;
    FakeShortcutsPortal portal(u"journey-shortcuts-portal"_s);
    QVERIFY(portal.owned());
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QVERIFY2(Journey::waitFor([&] { return portal.calls.contains(u"BindShortcuts"_s); }, 10000),
        "the app never asked the portal for its shortcut");

    // The open menu follows what the shortcut does.
    QVERIFY2(recordMenuShows(j, u"Start Recording  (Ctrl+Alt+R)"_s), "the Record menu does not name the bound keys");
    portal.press(u"toggle-recording"_s);
    QVERIFY2(j.waitForText(u"Stop Recording  (Ctrl+Alt+R)"_s, 15000), "the portal's shortcut started no recording");
    j.clickText(u"Cancel Recording"_s);
    QVERIFY(recordMenuShows(j, u"Start Recording  (Ctrl+Alt+R)"_s));
    j.key(Qt::Key_Escape);

    QVERIFY(settingsShow(
        j, u"Keep the quick recorder ready so Ctrl+Alt+R or the Record menu can start a recording any time."_s));
    QVERIFY(!j.textItem(u"Super+Shift+R"_s, true));
}

QUILLET_JOURNEY_MAIN(DesktopJourneys)
#include "tst_desktop.moc"
