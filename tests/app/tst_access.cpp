// Every control of the real application, as a screen reader and a keyboard
// user meet it: each screen's item tree, walked as the app builds it, holds no
// control that takes clicks without an accessible role and name; and each kind
// of control is reached with Tab and acts on Space.
#include "recorder/FloatingPanel.h"
#include "Journey.h"
#include "meetings/MeetingRecordingCoordinator.h"
#include "meetings/MeetingWindowSource.h"
#include "core/Preferences.h"
#include "StatusArea.h"
#include "TestTime.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

bool drawn(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return true;
}

bool takesLeftButton(const QObject *o)
{
    const QVariant buttons = o->property("acceptedButtons");
    return buttons.isValid() && (buttons.toInt() & Qt::LeftButton);
}

// Whether `item` reacts to a left click: a button of the controls, a mouse
// area, or an item with an enabled tap handler.
bool takesClicks(const QQuickItem *item)
{
    if (!item->isEnabled())
        return false;
    if (item->inherits("QQuickAbstractButton"))
        return true;
    if (item->inherits("QQuickMouseArea"))
        return takesLeftButton(item);
    const QObjectList children = item->children();
    for (const QObject *child : children) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() && takesLeftButton(child))
            return true;
    }
    return false;
}

// Roles a screen reader offers as something to act on.
bool actionable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    // The stock menu bar's entries, which Qt reads as the bar they open.
    case QAccessible::MenuBar:
        return true;
    default:
        return false;
    }
}

// What a screen reader says for a control: the nearest item at or above it
// that has a role of its own (an unmarked item is read through).
struct Reading
{
    const QQuickItem *node = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

Reading readingOf(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(i));
        if (!iface)
            continue;
        const QAccessible::Role role = iface->role();
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            continue;
        return {i, role, iface->text(QAccessible::Name).trimmed()};
    }
    return {};
}

QString describe(const QQuickItem *item)
{
    QString out = QString::fromLatin1(item->metaObject()->className());
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->objectName().isEmpty()) {
            out += u" in "_s + i->objectName();
            break;
        }
    }
    const QPointF at = item->mapToScene(QPointF(0, 0));
    return out + QStringLiteral(" at %1,%2").arg(at.x()).arg(at.y());
}

void walk(const QQuickItem *item, QStringList &faults)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (takesClicks(item)) {
        const Reading r = readingOf(item);
        if (!actionable(r.role))
            faults.append(describe(item) + QStringLiteral(": read as role %1").arg(int(r.role)));
        else if (r.name.isEmpty())
            faults.append(describe(item) + u": no accessible name"_s);
    }
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        walk(child, faults);
}

QStringList unnamedControls()
{
    // As when a screen reader starts: the controls fill in their roles and
    // names once told that assistive technology is active.
    QAccessible::setActive(true);
    QStringList faults;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            walk(quick->contentItem(), faults);
    }
    return faults;
}

// Whether the focus ring is drawn on `item` (a list: on its current row).
bool ringDrawn(const QQuickItem *item)
{
    if (const QVariant current = item->property("currentItem"); current.isValid())
        item = current.value<QQuickItem *>();
    if (!item)
        return false;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children) {
        if (child->objectName() == u"focusRing"_s && drawn(child))
            return true;
    }
    return false;
}

// The item a screen's keyboard focus would move within: an open modal popup
// (a dialog, a sheet, a menu) holds it, else the window.
const QQuickItem *focusScope(const QQuickWindow *window)
{
    const QQuickItem *scope = window->contentItem();
    const QList<QQuickItem *> layers = window->contentItem()->childItems();
    for (const QQuickItem *layer : layers) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        const QList<QQuickItem *> popups = layer->childItems();
        for (const QQuickItem *popup : popups) {
            // A popup's own item is a QQuickPopupItem; the topmost open modal one wins.
            if (popup->inherits("QQuickPopupItem") && drawn(popup))
                scope = popup;
        }
    }
    return scope;
}

bool isAncestor(const QQuickItem *above, const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i == above)
            return true;
    }
    return false;
}

// Every drawn, enabled control under `item` that takes clicks.
void collectControls(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || item->opacity() <= 0 || !item->isEnabled())
        return;
    // A menu bar is reached by its own keys (Alt, F10), as on every desktop.
    if (item->inherits("QQuickMenuBar"))
        return;
    if (takesClicks(item) && Journey::onScreen(item))
        out.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectControls(child, out);
}

// Whether the sidebar of the main window holds `item`.
bool inSidebar(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (QString::fromLatin1(i->metaObject()->className()).startsWith(u"Sidebar_QMLTYPE"_s))
            return true;
    }
    return false;
}

// Whether `item` stands in the window's own bar, beside the menu bar, apart
// from the page's reading order.
bool inWindowBar(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i && i->parentItem(); i = i->parentItem()) {
        const QList<QQuickItem *> siblings = i->parentItem()->childItems();
        if (std::any_of(
                siblings.cbegin(), siblings.cend(), [](const QQuickItem *s) { return s->inherits("QQuickMenuBar"); }))
            return true;
    }
    return false;
}

// Where `item` stands on its page, wherever the page is scrolled: in the
// content of the view that scrolls it, placed where that view stands. A list
// that Tab lands on (or its current row) stands where the list does.
QRectF pagePlace(const QQuickItem *item)
{
    for (const QQuickItem *view = item; view; view = view->parentItem()) {
        if (view->inherits("QQuickItemView")) {
            const auto *content = view->property("contentItem").value<QQuickItem *>();
            if (view == item || item->parentItem() == content)
                item = view;
            break;
        }
    }
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (i->inherits("QQuickFlickable")) {
            const auto *content = i->property("contentItem").value<QQuickItem *>();
            const QRectF inContent = item->mapRectToItem(content, item->boundingRect());
            // A list that does not hold its first row has only a guess of
            // where it would be, from the mean height of the rows it holds,
            // which moves as rows of other heights are made: its rows stand
            // where they are in its content.
            QPointF origin(i->property("originX").toReal(), i->property("originY").toReal());
            if (i->inherits("QQuickItemView")) {
                QQuickItem *first = nullptr;
                QMetaObject::invokeMethod(
                    const_cast<QQuickItem *>(i), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
                if (!first)
                    origin = {};
            }
            return inContent.translated(pagePlace(i).topLeft() - origin);
        }
    }
    return Journey::sceneRect(item);
}

// A stop of the Tab cycle: the item with the keyboard focus, where it was
// drawn, and whether its focus ring showed.
struct Stop
{
    QPointer<QQuickItem> item;
    QRectF rect;
    bool ring = false;
};

// Whether a focus stop on `focused` reaches `control`: the control itself, an
// item inside it, or the list whose rows it is (the arrows move among them).
bool reaches(const QQuickItem *focused, const QQuickItem *control)
{
    if (isAncestor(control, focused))
        return true;
    for (const QQuickItem *view = focused; view; view = view->parentItem()) {
        if (view->inherits("QQuickItemView"))
            return isAncestor(view, control);
    }
    return false;
}

// Whether the ring shows on `item`, on its current row, or on the control
// that holds it.
bool ringShown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (ringDrawn(i))
            return true;
        if (i->inherits("QQuickControl") || i->inherits("QQuickItemView"))
            break;
    }
    return false;
}

} // namespace

class AccessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<StatusArea> m_statusArea;

    // The meeting prompt and the recording window, shown as the app's meeting
    // coordinator shows them, by one that looks for no meetings of its own.
    struct Panels
    {
        QTemporaryDir dir;
        quillet::Preferences prefs {dir.filePath(u"panels.ini"_s)};
        quillet::MeetingRecordingCoordinator coordinator {std::make_shared<quillet::FakeWindowSource>(), prefs};
        Panels()
        {
            coordinator.detector().setPollInterval(std::chrono::hours(1));
            coordinator.attach(nullptr, nullptr);
        }
    };

    // Does one step of the way to a screen: "menu:T" opens the context menu
    // of the library card titled T, "tray" clicks the status-area icon, "prompt" and "hud"
    // show the panels; anything else is an item's name or a text, clicked
    // (the view it stands in moved to show it first).
    void step(Journey &j, std::unique_ptr<Panels> &panels, const QString &what)
    {
        if (what == u"tray"_s) {
            QVERIFY(m_statusArea->clickIcon());
            return;
        }
        if (what == u"prompt"_s || what == u"hud"_s) {
            if (!panels)
                panels = std::make_unique<Panels>();
            if (what == u"prompt"_s)
                panels->coordinator.showPrompt({u"zoom"_s, u"Zoom"_s, u"Weekly sync"_s, u"zoom|Weekly sync"_s});
            else
                panels->coordinator.showDemoHUD();
            QWindow *panel = what == u"prompt"_s ? static_cast<QWindow *>(panels->coordinator.promptPanel())
                                                 : static_cast<QWindow *>(panels->coordinator.hudPanel());
            QVERIFY(panel && QTest::qWaitForWindowExposed(panel));
            return;
        }
        const bool menu = what.startsWith(u"menu:"_s);
        const QString target = menu ? what.mid(5) : what;
        // A menu of the library list's own row, not of the same title elsewhere.
        const auto find = [&] {
            if (menu)
                return j.libraryCard(target);
            return j.named(target) ? j.named(target) : j.textItem(target);
        };
        // Below the fold of a long view (the page made only as it comes into
        // view): the view is moved until it shows. Where the view went past
        // it (it filled in above while it was moved), it goes back to its
        // top for the next try.
        const auto bringIntoView = [&] {
            if (Journey::waitFor([&] { return find() != nullptr; }, 3000))
                return;
            QList<QQuickItem *> views = j.window()->contentItem()->findChildren<QQuickItem *>();
            if (QQuickItem *page = j.named(u"pageScroll"_s))
                views.prepend(page);
            views.removeIf([](QQuickItem *view) {
                return !view->inherits("QQuickFlickable") || !Journey::onScreen(view) || view->height() <= 300;
            });
            for (QQuickItem *view : std::as_const(views)) {
                if (j.scrollUntilShown(view, find))
                    return;
            }
            for (QQuickItem *view : std::as_const(views))
                view->setProperty("contentY", view->property("originY"));
        };
        // A view still settling on a slow machine may remake the row that
        // holds the control as it comes to rest: it is looked for again.
        for (int tries = 0;; ++tries) {
            bringIntoView();
            if (find() && !Journey::onScreen(find())) {
                for (QQuickItem *view = find()->parentItem(); view; view = view->parentItem()) {
                    if (view->inherits("QQuickFlickable") && Journey::onScreen(view)) {
                        j.scrollUntilShown(view, find);
                        break;
                    }
                }
            }
            if (find() && Journey::comesToRest(find()) && Journey::onScreen(find()))
                break;
            QVERIFY2(tries < 4, qPrintable(target + u" never came to rest on screen"_s));
        }
        if (menu)
            j.rightClick(find());
        else
            j.click(find());
    }

    // Opens the screen of the current row of the table.
    void openScreen(Journey &j, std::unique_ptr<Panels> &panels)
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, section);
        QFETCH(QString, recording);
        QFETCH(QStringList, steps);
        QFETCH(QString, ready);
        // Pictures of the focus rings are taken in the appearance asked for.
        if (const QString appearance = qEnvironmentVariable("QUILLET_SHOTS_APPEARANCE"); !appearance.isEmpty())
            quillet::Preferences().setValue(u"quillet.appearance"_s, appearance);
        j.launch(signedIn);
        // The library first has its rows and the sidebar all its sections
        // (the team's comes once the workspaces load, and the rows are made
        // anew), as a user sees them before moving on.
        if (signedIn) {
            QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
            QVERIFY(j.waitForText(u"Team"_s, 10000));
        }
        if (!section.isEmpty())
            j.goTo(section);
        if (!recording.isEmpty())
            j.openRecording(recording);
        for (const QString &s : steps) {
            step(j, panels, s);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(Journey::waitFor([&] { return j.named(ready) || j.textItem(ready, true); }, 10000), qPrintable(ready));
    }

    // Each screen as the user reaches it: from the section or recording
    // opened, the `steps` taken (see step()); `ready` (an item's name or a
    // text) is drawn once the screen has loaded.
    static void screens()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("ready");
        const QString weekly = u"Weekly product sync"_s;
        const auto row = [](const char *name, bool signedIn, const QString &section, const QString &recording,
                             const QStringList &steps, const QString &ready) {
            QTest::newRow(name) << signedIn << section << recording << steps << ready;
        };
        // The screens.
        row("welcome", false, {}, {}, {}, u"I already have an account"_s);
        row("library", true, u"Library"_s, {}, {}, weekly);
        row("recording", true, {}, weekly, {}, u"actionsBar"_s);
        row("live", true, u"Live Transcription"_s, {}, {}, u"startButton"_s);
        row("ask", true, u"Ask Memory"_s, {}, {}, u"What did we decide about pricing?"_s);
        row("templates", true, u"Templates"_s, {}, {}, u"templateGrid"_s);
        row("messages", true, u"Messages"_s, {}, {}, u"Sam Rivera"_s);
        row("team", true, u"Team"_s, {}, {}, u"Your role: "_s);
        row("settings", true, u"Settings"_s, {}, {}, u"accountCard"_s);
        // The dialogs, sheets and menus they open.
        row("sign-in sheet", false, {}, {}, {u"I already have an account"_s}, u"submitButton"_s);
        row("import", true, u"Library"_s, {}, {u"importButton"_s}, u"chooserList"_s);
        row("new folder", true, u"Library"_s, {}, {u"newFolder"_s}, u"Folder name"_s);
        row("row menu", true, u"Library"_s, {}, {u"menu:"_s + weekly}, u"Copy Public Link"_s);
        row("rename", true, u"Library"_s, {}, {u"menu:"_s + weekly, u"Rename"_s}, u"renameField"_s);
        row("move to folder", true, u"Library"_s, {}, {u"menu:"_s + weekly, u"Move to Folder"_s}, u"No folder"_s);
        row("delete", true, u"Library"_s, {}, {u"menu:"_s + weekly, u"Delete"_s}, u"Delete this recording?"_s);
        row("export menu", true, {}, weekly, {u"exportButton"_s}, u"downloadAudio"_s);
        row("share", true, {}, weekly, {u"shareButton"_s}, u"Open in Browser"_s);
        row("rename speaker", true, {}, weekly, {u"transcriptHeader"_s, u"speakerChip"_s}, u"speakerNameField"_s);
        row("change email", true, u"Settings"_s, {}, {u"changeEmailButton"_s}, u"newEmailField"_s);
        row("change password", true, u"Settings"_s, {}, {u"changePasswordButton"_s}, u"newPasswordField"_s);
        row("delete account", true, u"Settings"_s, {}, {u"deleteAccountButton"_s}, u"Delete everything"_s);
        // The windows beside the main one.
        row("tray popup", true, {}, {}, {u"tray"_s}, u"recordButton"_s);
        row("meeting prompt", true, {}, {}, {u"prompt"_s}, u"Not now"_s);
        row("recording window", true, {}, {}, {u"hud"_s}, u"stopButton"_s);
    }

private slots:
    void initTestCase()
    {
        // Made before the first launch: Qt looks for a status area once.
        m_statusArea = std::make_unique<StatusArea>();
        QVERIFY2(m_statusArea->isRunning(), "no status area on the session bus");
    }

    // On each screen, every control that takes clicks has a role and a name.
    void everyControlIsNamed_data() { screens(); }
    void everyControlIsNamed()
    {
        Journey j;
        std::unique_ptr<Panels> panels;
        openScreen(j, panels);
        if (QTest::currentTestFailed())
            return;
        // The screen at rest: a row a list is just making or putting away
        // has no name for a moment.
        QStringList faults;
        (void)Journey::waitFor(
            [&] {
                faults = unnamedControls();
                return faults.isEmpty();
            },
            2000);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }
    // On each screen, Tab goes round every control in reading order and
    // shows the focus ring on each: Tab is pressed until the focus comes
    // back to where it started; no drawn, enabled control may be left out,
    // the sidebar comes before the content, and the content goes down its
    // columns, left column first (controls side by side on a row in any order).
    void tabGoesRoundEveryControl_data() { screens(); }
    void tabGoesRoundEveryControl()
    {
        Journey j;
        std::unique_ptr<Panels> panels;
        openScreen(j, panels);
        if (QTest::currentTestFailed())
            return;
        // The window the screen stands in: a panel when one was shown.
        QQuickWindow *window = j.window();
        if (panels)
            window = qobject_cast<QQuickWindow *>(panels->coordinator.hudPanel()
                    ? static_cast<QWindow *>(panels->coordinator.hudPanel())
                    : panels->coordinator.promptPanel());
        else if (QTest::currentDataTag() == QByteArray("tray popup"))
            window = qobject_cast<QQuickWindow *>(j.named(u"recordButton"_s)->window());
        QVERIFY(window);
        if (window != j.window()) {
            window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window));
        }
        // Let the screen settle: menus and dialogs open, lists lay out.
        QList<QQuickItem *> controls;
        const auto collect = [&] {
            controls.clear();
            collectControls(const_cast<QQuickItem *>(focusScope(window)), controls);
            return !controls.isEmpty();
        };
        QVERIFY2(Journey::waitFor(collect, 5000), "no control drawn");
        QTest::qWait(within(300));
        collect();

        QList<Stop> stops;
        const auto focused = [&] { return window->activeFocusItem(); };
        // With QUILLET_SHOTS_DIR set, a picture of the first ring drawn in
        // the sidebar, on a library row, and elsewhere on this screen.
        const QString shotsDir = qEnvironmentVariable("QUILLET_SHOTS_DIR");
        QStringList shotsLeft {u"sidebar"_s, u"row"_s, u"first"_s};
        const auto shoot = [&](const Stop &stop) {
            if (shotsDir.isEmpty() || !stop.ring || !stop.item)
                return;
            bool row = false;
            for (const QQuickItem *i = stop.item; i && !row; i = i->parentItem())
                row = i->objectName() == u"recordingList"_s;
            const QString kind = inSidebar(stop.item) ? u"sidebar"_s : row ? u"row"_s : u"first"_s;
            if (!shotsLeft.removeOne(kind))
                return;
            window->grabWindow().save(u"%1/focus-%2-%3-%4.png"_s.arg(shotsDir,
                QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), kind,
                qEnvironmentVariable("QUILLET_SHOTS_APPEARANCE", u"default"_s)));
        };
        j.key(Qt::Key_Tab);
        QTest::qWait(20);
        const QQuickItem *first = focused();
        QVERIFY2(first, "Tab gives nothing the focus");
        for (int presses = 0; presses < 200; ++presses) {
            QQuickItem *now = focused();
            if (!now)
                break;
            if (presses > 0 && now == first)
                break;
            // Where the control stands once the page has stopped moving to
            // show it: a list lays out the rows it makes over a few frames.
            const QPointer<QQuickItem> stop(now);
            QElapsedTimer settle;
            settle.start();
            QRectF at = pagePlace(now);
            while (settle.elapsed() < within(1000)) {
                QTest::qWait(30);
                if (!stop || pagePlace(stop) == at)
                    break;
                at = pagePlace(stop);
            }
            if (!stop)
                break;
            stops.append({now, pagePlace(now), ringShown(now)});
            shoot(stops.constLast());
            j.key(Qt::Key_Tab);
            QTest::qWait(20);
        }
        QVERIFY2(focused() == first, "Tab does not come back round to where it started");

        // Judged: the controls drawn both before and after the walk. One that
        // came or went meanwhile (a banner that an answer took away) may
        // have stood where Tab had already passed.
        const QList<QQuickItem *> before = controls;
        collect();
        controls.removeIf([&](QQuickItem *control) { return !before.contains(control); });
        QStringList faults;
        for (const QQuickItem *control : std::as_const(controls)) {
            const auto reached = [&](const Stop &s) { return s.item && reaches(s.item, control); };
            if (std::none_of(stops.cbegin(), stops.cend(), reached))
                faults.append(describe(control) + u": Tab never reaches it"_s);
            else if (std::none_of(stops.cbegin(), stops.cend(), [&](const Stop &s) { return reached(s) && s.ring; }))
                faults.append(describe(control) + u": no focus ring"_s);
        }

        // Reading order, from the sidebar's first stop, or else from the
        // first stop in reading order (the top left one).
        auto sidebarStart
            = std::find_if(stops.cbegin(), stops.cend(), [](const Stop &s) { return s.item && inSidebar(s.item); });
        if (sidebarStart == stops.cend() && !stops.isEmpty()) {
            sidebarStart = std::min_element(stops.cbegin(), stops.cend(), [](const Stop &a, const Stop &b) {
                return std::pair(a.rect.top(), a.rect.left()) < std::pair(b.rect.top(), b.rect.left());
            });
        }
        QList<Stop> order(sidebarStart == stops.cend() ? stops.cbegin() : sidebarStart, stops.cend());
        order.append(QList<Stop>(stops.cbegin(), sidebarStart == stops.cend() ? stops.cbegin() : sidebarStart));
        bool contentSeen = false;
        for (qsizetype i = 0; i < order.size(); ++i) {
            const Stop &now = order.at(i);
            if (!now.item || inWindowBar(now.item))
                continue;
            const bool sidebar = inSidebar(now.item);
            if (sidebar && contentSeen)
                faults.append(describe(now.item) + u": in the sidebar, reached after the content"_s);
            contentSeen = contentSeen || !sidebar;
            qsizetype previous = i - 1;
            while (previous >= 0 && (!order.at(previous).item || inWindowBar(order.at(previous).item)))
                --previous;
            if (previous < 0 || sidebar != inSidebar(order.at(previous).item))
                continue;
            const QRectF before = order.at(previous).rect;
            const bool nextColumn = now.rect.left() >= before.right() - 1;
            const bool above = now.rect.bottom() <= before.top();
            if (above && !nextColumn)
                faults.append(describe(now.item) + u": reached after "_s + describe(order.at(previous).item)
                    + u", which stands below it"_s);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }
    // Each kind of control, reached with Tab from the window's start and
    // used with the keys a keyboard user presses: then `shows` (an item's
    // name or a text) is drawn, `gone` is not.
    void keyboardReachesEveryKind_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("gone");
        QTest::newRow("new recording") << u"newRecording"_s << QList<int> {Qt::Key_Space} << u"startButton"_s
                                       << QString();
        QTest::newRow("sidebar row") << u"sections"_s
                                     << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}
                                     << u"startButton"_s << QString();
        QTest::newRow("library row") << u"recordingList"_s
                                     << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}
                                     << u"actionsBar"_s << QString();
        QTest::newRow("account footer") << u"accountFooter"_s << QList<int> {Qt::Key_Return} << u"accountCard"_s
                                        << QString();
        QTest::newRow("text button") << u"gotIt"_s << QList<int> {Qt::Key_Space} << QString()
                                     << u"Welcome to Quillet"_s;
    }
    void keyboardReachesEveryKind()
    {
        QFETCH(QString, control);
        QFETCH(QList<int>, keys);
        QFETCH(QString, shows);
        QFETCH(QString, gone);
        Journey j;
        j.launch();
        QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
        const QQuickItem *target = j.tabTo(control);
        QVERIFY2(target, "Tab never reaches it");
        // The ring comes with the frame after Tab.
        QVERIFY2(Journey::waitFor([&] { return ringDrawn(target); }), "no focus ring");
        for (int key : keys)
            j.key(key);
        if (!shows.isEmpty())
            QVERIFY2(Journey::waitFor([&] { return j.named(shows) || j.textItem(shows); }), qPrintable(shows));
        if (!gone.isEmpty())
            QVERIFY(j.waitForNoText(gone));
    }
    // The user's teams arrive while the keys move down the sidebar: the Team
    // row appears and the keys stay on the row they were on.
    void sidebarKeysStayWhenARowAppears()
    {
        Journey j;
        QObject holder;
        auto *gate = new QObject(&holder);
        j.fake.answerOnce("GET", u"/orgs"_s,
            Reply::json(200,
                QJsonArray {QJsonObject {
                    {u"id"_s, u"org-acme"_s}, {u"name"_s, u"Acme"_s}, {u"role"_s, u"owner"_s}, {u"member_count"_s, 3}}})
                .heldUntil(gate));
        j.launch();
        QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
        QVERIFY(j.tabTo(u"sections"_s));
        j.key(Qt::Key_Down);
        QVERIFY(!j.textIn(u"sections"_s, u"Team"_s));
        delete gate;
        QVERIFY2(Journey::waitFor([&] { return j.textIn(u"sections"_s, u"Team"_s) != nullptr; }), "no Team row");
        j.key(Qt::Key_Return);
        QVERIFY2(Journey::waitFor([&] { return j.named(u"startButton"_s) != nullptr; }),
            "Return did not open the row the keys were on");
    }
    // The recording page moves by the keys of long views: End shows its
    // foot, past the transcript, Home its top again.
    void recordingPageMovesByKeys()
    {
        Journey j;
        j.launch();
        j.openRecording(u"Weekly product sync"_s);
        QVERIFY(Journey::waitFor([&] { return j.named(u"actionsBar"_s) != nullptr; }, 10000));
        const QQuickItem *page = j.tabTo(u"pageScroll"_s);
        QVERIFY2(page, "Tab never reaches the page");
        QVERIFY(page->property("atYBeginning").toBool());
        QVERIFY2(!page->property("atYEnd").toBool(), "the page fits the window");
        j.key(Qt::Key_End);
        QVERIFY2(Journey::waitFor([&] { return page->property("atYEnd").toBool(); }), "End left the page where it was");
        j.key(Qt::Key_PageUp);
        QVERIFY(Journey::waitFor([&] { return !page->property("atYEnd").toBool(); }));
        j.key(Qt::Key_Home);
        QVERIFY(Journey::waitFor([&] { return page->property("atYBeginning").toBool(); }));
    }
};

QUILLET_JOURNEY_MAIN(AccessTest)
#include "tst_access.moc"
