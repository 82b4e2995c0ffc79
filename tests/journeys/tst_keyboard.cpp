// A journey made with the keyboard alone: from a signed-out launch through a
// recording, Ask, a quick recording and a meeting prompt, with Tab, the arrow
// keys, Return, Space, Escape, the menu keys and typing. Not one pointer
// event reaches any of the app's windows on the way.
#include "Journey.h"
#include "OtherApp.h"
#include "TestTime.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

/// Notes every pointer event (mouse, wheel, touch, tablet) delivered to a window.
class PointerWatch : public QObject
{
public:
    PointerWatch() { qApp->installEventFilter(this); }
    ~PointerWatch() override { qApp->removeEventFilter(this); }
    PointerWatch(const PointerWatch &) = delete;
    PointerWatch &operator=(const PointerWatch &) = delete;

    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType() && isPointer(event->type()))
            seen.append(
                u"%1 to %2"_s.arg(int(event->type())).arg(QString::fromLatin1(watched->metaObject()->className())));
        return false;
    }

private:
    static bool isPointer(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }
};

/// Another application on the desktop, in a meeting: a window titled as a
/// conferencing application titles its meeting, launched from that
/// application's desktop entry.
class MeetingApp : public OtherApp
{
public:
    MeetingApp()
        : OtherApp(u"zoom"_s, "[Desktop Entry]\nType=Application\nName=Zoom\nExec=zoom\n")
    { }
    [[nodiscard]] bool start() { return OtherApp::start({u"Zoom Meeting"_s, u"440"_s}); }
};

/// The shown window other than the main one that draws an item called `name`.
QQuickWindow *panelWith(const Journey &j, const QString &name)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (quick && quick != j.window() && quick->isVisible() && quick->contentItem()->findChild<QQuickItem *>(name))
            return quick;
    }
    return nullptr;
}

/// Activates `window` as a pager or the window switcher does (_NET_ACTIVE_WINDOW).
bool activate(QWindow *window)
{
    QProcess p;
    p.start(u"xdotool"_s, {u"windowactivate"_s, QString::number(window->winId())});
    return p.waitForFinished(within(10000)) && p.exitCode() == 0
        && Journey::waitFor([window] { return QGuiApplication::focusWindow() == window; }, 10000);
}

/// Whether `item` or an item inside it draws exactly `text`.
bool draws(const QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return false;
    if (item->property("text").toString() == text)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](const QQuickItem *c) { return draws(c, text); });
}

/// Moves the current row of the list called `listName` with Down (at most
/// `rows` times) until it is the row that draws `text`.
bool moveTo(const Journey &j, const QString &listName, const QString &text, int rows = 30)
{
    QQuickItem *list = j.named(listName);
    for (int i = 0; list && i <= rows; ++i) {
        if (draws(list->property("currentItem").value<QQuickItem *>(), text))
            return true;
        const int index = list->property("currentIndex").toInt();
        j.key(Qt::Key_Down);
        // The next press once this one has moved the list, as a user's comes
        // once the row has moved: a busy machine lays the rows out late.
        (void)Journey::waitFor([&] { return list->property("currentIndex").toInt() != index; }, 1000);
    }
    return list && draws(list->property("currentItem").value<QQuickItem *>(), text);
}

/// Whether the library list's current row has the keyboard and shows its
/// ring, and no other ring shows beside it.
bool ringedNow(const Journey &j)
{
    QQuickItem *list = j.named(u"recordingList"_s);
    auto *row = list ? list->property("currentItem").value<QQuickItem *>() : nullptr;
    if (!row || row->window()->activeFocusItem() != row)
        return false;
    QList<QQuickItem *> rings;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->objectName() == u"focusRing")
            rings.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(j.window()->contentItem());
    return rings.size() == 1 && rings.constFirst()->parentItem() == row;
}

/// Waits, as the user's eye does, until the list's row settles with its ring.
bool listRinged(const Journey &j)
{
    return Journey::waitFor([&] { return ringedNow(j); });
}

/// Opens the Record menu of the menu bar by keys and presses its entry `entry`.
bool fromRecordMenu(const Journey &j, const QString &entry)
{
    j.key(Qt::Key_F10);
    if (!j.waitForText(u"Quit Quillet"_s, 5000))
        return false;
    j.key(Qt::Key_Right);
    if (!j.waitForText(entry, 5000, true))
        return false;
    j.key(Qt::Key_Down);
    j.key(Qt::Key_Return);
    return j.waitForNoText(entry, 5000, true);
}

} // namespace

class KeyboardJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everythingByKeyboard();
    void libraryListBothWays();
    void recordingPaneBackToTheList();
};

#define STEP(what, condition) QVERIFY2(condition, what)

void KeyboardJourneys::everythingByKeyboard()
{
    PointerWatch pointer;
    Journey j;
    j.launch(false);
    STEP("the new window has no keyboard",
        Journey::waitFor([&] { return QGuiApplication::focusWindow() == j.window(); }));

    // Signing in.
    STEP("Tab never reaches \"I already have an account\"", j.tabTo(u"haveAccount"_s));
    j.key(Qt::Key_Space);
    STEP("Tab never reaches the email field", j.tabTo(u"emailField"_s));
    j.type(j.demo.email());
    STEP("Tab never reaches the password field", j.tabTo(u"passwordField"_s));
    j.type(j.demo.password());
    j.key(Qt::Key_Return);
    STEP("signing in never ended on the library", j.waitForText(u"Weekly product sync"_s, 15000));
    QCOMPARE(j.received("POST", u"/auth/login"_s).size(), 1);

    // A recording, opened from the library's list.
    STEP("Tab never reaches the library's list", j.tabTo(u"recordingList"_s));
    STEP("the arrow keys never reach the recording's row", moveTo(j, u"recordingList"_s, u"Weekly product sync"_s));
    j.key(Qt::Key_Return);
    STEP("Return did not open the recording",
        Journey::waitFor(
            [&] {
                QQuickItem *title = j.named(u"recordingTitle"_s);
                return title && title->property("text").toString() == u"Weekly product sync";
            },
            10000));

    // Played.
    STEP("the play button waits for its audio",
        Journey::waitFor(
            [&] {
                QQuickItem *play = j.named(u"playPause"_s);
                return play && play->isEnabled();
            },
            10000));
    STEP("Tab never reaches the play button", j.tabTo(u"playPause"_s));
    j.key(Qt::Key_Space);
    STEP("the playing time never moved", j.waitForText(u"0:01"_s, 15000));
    j.key(Qt::Key_Space);

    // Its transcript searched.
    STEP("Tab never reaches the transcript's heading", j.tabTo(u"transcriptHeader"_s));
    if (!j.named(u"searchToggle"_s))
        j.key(Qt::Key_Space);
    STEP("Tab never reaches the transcript's search", j.tabTo(u"searchToggle"_s));
    j.key(Qt::Key_Space);
    STEP("the search field does not have the keyboard",
        Journey::waitFor([&] { return j.tabTo(u"searchField"_s, 0) != nullptr; }));
    j.type(u"first version"_s);
    STEP("the search found nothing", j.waitForText(u"1 match"_s));

    // A highlight added on the segment found, from its menu: the rows
    // follow the search field.
    QQuickItem *segment = j.tabTo(u"segmentRow"_s, 20);
    STEP("Tab never reaches the segment found", segment);
    STEP("the segment reached is another",
        draws(segment, u"We agreed to ship the first version by the end of the month."_s));
    j.key(Qt::Key_Menu);
    STEP("the segment's menu never opened", j.waitForText(u"Add Highlight"_s));
    j.key(Qt::Key_Down);
    j.key(Qt::Key_Return);
    STEP("the highlight never reached the service",
        Journey::waitFor([&] { return j.received("POST", u"/recordings/rec-01/highlights"_s).size() == 1; }));
    STEP("the segment is not tinted", Journey::waitFor([&] { return segment->property("highlighted").toBool(); }));

    // Ask: a question sent.
    STEP("Tab never reaches the sidebar", j.tabTo(u"sections"_s));
    STEP("the arrow keys never reach Ask Memory", moveTo(j, u"sections"_s, u"Ask Memory"_s));
    j.key(Qt::Key_Return);
    STEP("Tab never reaches the question field", j.tabTo(u"questionField"_s));
    j.type(u"What did we decide about pricing?"_s);
    j.key(Qt::Key_Return);
    STEP("the question never reached the service", Journey::waitFor([&] {
        return !j.received("POST", u"/memory/threads"_s).isEmpty() || !j.received("POST", u"/memory/ask"_s).isEmpty();
    }));

    // A meeting starts: its prompt shows without taking the keyboard; the
    // window switcher brings it forward, and the keys answer it.
    {
        MeetingApp meeting;
        STEP("the meeting application did not start", meeting.start());
        STEP("no prompt for the meeting", Journey::waitFor([&] { return panelWith(j, u"notNowButton"_s); }, 20000));
        QQuickWindow *prompt = panelWith(j, u"notNowButton"_s);
        QVERIFY(QGuiApplication::focusWindow() != prompt);
        STEP("the prompt could not be activated", activate(prompt));
        STEP("Tab never reaches \"Not now\"", j.tabTo(u"notNowButton"_s, 5));
        j.key(Qt::Key_Return);
        STEP("the prompt stayed", Journey::waitFor([&] { return !panelWith(j, u"notNowButton"_s); }));
        STEP("\"Not now\" started a recording", !j.textItem(u"Recording…"_s));
    }

    // Back to the main window, by the window switcher.
    STEP("the main window could not be activated", activate(j.window()));

    // A quick recording, started and stopped from the Record menu.
    STEP("the Record menu did not start a recording", fromRecordMenu(j, u"Start Recording"_s));
    STEP("no recording runs", j.waitForText(u"Recording…"_s, 20000));
    STEP("the recording's time never moved", j.waitForText(u"0:02"_s, 20000));
    STEP("the Record menu did not stop the recording", fromRecordMenu(j, u"Stop Recording"_s));
    STEP("the recording never went up",
        Journey::waitFor(
            [&] {
                for (const Request &r : j.fake.requests()) {
                    if (r.method == "POST" && r.apiPath().endsWith("/upload"))
                        return true;
                }
                return false;
            },
            30000));
    STEP("the recording goes on", j.waitForNoText(u"Recording…"_s));

    QVERIFY2(pointer.seen.isEmpty(), qPrintable(pointer.seen.join(u", "_s)));
}

// The library's list is one stop of the Tab order, reached both ways, with
// its current row ringed: Shift+Tab came back from the welcome card inside
// the list straight to the folder bar. The same once the card is dismissed.
void KeyboardJourneys::libraryListBothWays()
{
    PointerWatch pointer;
    Journey j;
    j.launch();
    STEP("the new window has no keyboard",
        Journey::waitFor([&] { return QGuiApplication::focusWindow() == j.window(); }));
    STEP("the library never showed", j.waitForText(u"Weekly product sync"_s, 10000));

    STEP("Tab never reaches the library's list", j.tabTo(u"recordingRow"_s));
    STEP("the list's row shows no focus ring", listRinged(j));
    STEP("Tab never goes on to the dashboard", j.tabTo(u"startCard"_s, 5));
    // Back over the welcome card's "Got it", then the list.
    STEP("Shift+Tab passes the list by", j.tabTo(u"recordingRow"_s, 2, true));
    STEP("the list's row shows no focus ring after Shift+Tab", listRinged(j));
    if (const QString dir = qEnvironmentVariable("QUILLET_SHOTS_DIR"); !dir.isEmpty())
        j.shot(dir + u"/libraryListBothWays-ring"_s);
    STEP("Shift+Tab from the list does not go on to the folder bar", j.tabTo(u"folderStrip"_s, 1, true));

    // The welcome card dismissed from the keyboard: the list keeps the keyboard.
    STEP("Tab never reaches \"Got it\"", j.tabTo(u"gotIt"_s, 5));
    j.key(Qt::Key_Space);
    STEP("the welcome card stayed", j.waitForNoText(u"Welcome to Quillet"_s));
    STEP("the keyboard went out of sight with the welcome card", listRinged(j));
    STEP("Tab from the list never reaches the dashboard", j.tabTo(u"startCard"_s, 1));
    STEP("Shift+Tab passes the list by without the card", j.tabTo(u"recordingRow"_s, 1, true));
    STEP("the list's row shows no focus ring without the card", listRinged(j));
    STEP("Shift+Tab from the list does not go on to the folder bar without the card",
        j.tabTo(u"folderStrip"_s, 1, true));

    QVERIFY2(pointer.seen.isEmpty(), qPrintable(pointer.seen.join(u", "_s)));
}

// Shift+Tab goes up an open recording's page, past its first control, to
// the library's list, the reverse of Tab's way from the list down the page.
// Each press comes once the focus has settled, as a user's does: the stop
// before the page's rows held the focus instead of the page, and the next
// press went on from wherever the page had made that stop among its rows
// (round the page for ever when it made its rows from the bottom up).
void KeyboardJourneys::recordingPaneBackToTheList()
{
    PointerWatch pointer;
    Journey j;
    j.launch();
    STEP("the new window has no keyboard",
        Journey::waitFor([&] { return QGuiApplication::focusWindow() == j.window(); }));
    STEP("the library never showed", j.waitForText(u"Weekly product sync"_s, 10000));
    STEP("Tab never reaches the library's list", j.tabTo(u"recordingList"_s));
    STEP("the arrow keys never reach the recording's row", moveTo(j, u"recordingList"_s, u"Weekly product sync"_s));
    j.key(Qt::Key_Return);
    STEP("Return did not open the recording",
        Journey::waitFor([&] { return j.named(u"actionsBar"_s) != nullptr; }, 10000));
    STEP("Tab never reaches the page's first row", j.tabTo(u"renameButton"_s, 20));

    const auto settled = [&] {
        const QQuickItem *focused = j.window()->activeFocusItem();
        return focused && !focused->property("tabGuard").toBool();
    };
    const auto backTo = [&](const QString &name, int presses) {
        for (int i = 0; i < presses; ++i) {
            j.key(Qt::Key_Backtab, Qt::ShiftModifier);
            if (!Journey::waitFor(settled, 2000))
                return false;
            if (j.tabTo(name, 0))
                return true;
        }
        return false;
    };
    STEP("Shift+Tab never goes up to the page's first control", backTo(u"emailSummary"_s, 12));
    STEP("Shift+Tab from the page passes the list by", backTo(u"recordingRow"_s, 2));
    STEP("the list's row shows no focus ring after Shift+Tab", listRinged(j));

    QVERIFY2(pointer.seen.isEmpty(), qPrintable(pointer.seen.join(u", "_s)));
}

QUILLET_JOURNEY_MAIN(KeyboardJourneys)
#include "tst_keyboard.moc"
