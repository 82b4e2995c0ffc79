// Journeys through what the desktop session offers: the shortcut that starts
// a recording from anywhere, on a Wayland session with and without the
// desktop's GlobalShortcuts portal.
#include "FakeShortcutsPortal.h"
#include "Journey.h"
#include "StatusArea.h"
#include "core/Preferences.h"
#include "design/QuilletPalette.h"
#include "quilletkit/Palette.h"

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
    void panelStartedAfterTheAppGetsTheTrayIcon();
};

// No portal and no grab that works: the Record menu does not promise a
// shortcut, and Settings' one line on opening at login names none.
void DesktopJourneys::waylandWithoutPortalNamesNoShortcut()
{
    WaylandSession wayland;
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));

    QVERIFY2(recordMenuShows(j, u"Start Recording"_s), "the Record menu offers no plain \"Start Recording\"");
    QVERIFY2(!j.textItem(u"Super+Shift+R"_s, true), "the Record menu names a shortcut that does not work");
    j.key(Qt::Key_Escape);

    QVERIFY(settingsShow(j, u"Keep the quick recorder ready so the Record menu can start a recording any time."_s));
    QVERIFY2(!j.textItem(u"Super+Shift+R"_s, true), "Settings names a shortcut that does not work");
    QVERIFY2(!j.textItem(u"This desktop doesn't let apps set a shortcut"_s, true),
        "Settings adds a paragraph on why there is no shortcut");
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

// Opened at login, the app can start before the desktop's panel: the panel's
// status-notifier watcher comes up later, and the icon goes to it then. On
// this desktop (no portal states a colour scheme) the tray's panel wears the
// dark appearance chosen for the app.
void DesktopJourneys::panelStartedAfterTheAppGetsTheTrayIcon()
{
    Journey j;
    quillet::Preferences().setValue(u"quillet.appearance"_s, u"dark"_s);
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));

    StatusArea area;
    QVERIFY2(area.isRunning(), "no status area on the session bus");
    QVERIFY2(Journey::waitFor([&] { return !area.icon().isEmpty(); }, 10000),
        "the panel that came up after the app never got its icon");
    QVERIFY(Journey::waitFor([&] { return area.menuEntry(u"Start Recording"_s).has_value(); }));
    QVERIFY(area.menuEntry(u"Quit Quillet"_s));

    QVERIFY(area.clickIcon(QPoint(400, 12)));
    QQuickWindow *popover = j.waitForOtherWindowWith(u"Capture as"_s);
    QVERIFY2(popover, "the icon's panel never opened");
    // The window and the popover's face (the rectangle under its sections).
    QCOMPARE(popover->color(), quillet::QuilletPalette::color(quilletkit::paletteFor(true).background));
    const QQuickItem *face = j.named(u"recordSection"_s);
    while (face && !face->inherits("QQuickRectangle"))
        face = face->parentItem();
    QVERIFY(face && face->window() == popover);
    QCOMPARE(
        face->property("color").value<QColor>(), quillet::QuilletPalette::color(quilletkit::paletteFor(true).surface));
    const QString shots = qEnvironmentVariable("QUILLET_SHOTS_DIR");
    QVERIFY(Journey::comesToRest(j.named(u"recordSection"_s)));
    if (!shots.isEmpty())
        popover->grabWindow().save(shots + u"/tray-popover-dark.png"_s);
}

QUILLET_JOURNEY_MAIN(DesktopJourneys)
#include "tst_desktop.moc"
