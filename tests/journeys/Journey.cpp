/*
 * Runs the application inside the test process against a fake service and acts on it as a user
 * would, by finding items in the visible Qt Quick windows and sending them input. Lookups walk the
 * live item tree afresh on each call, and actions turn the item found into window coordinates. An
 * item may be remade while events are processed, so waits look again instead of holding a pointer.
 * The constructor prepares service and folders, start or launch makes the application, and quit or
 * the destructor takes it down while the service still stands.
 */
#include "Journey.h"
#include "Wheel.h"

#include "app/Application.h"
#include "app/RendererChoice.h"
#include "TestTime.h"
#include "core/TokenStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <QtQml/qqmlextensionplugin.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Refers to the statically linked QML plugin so that the linker keeps it. The macro has to stand
// outside any namespace.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

namespace quillet::test {

namespace {

QList<QQuickWindow *> shownWindows()
{
    QList<QQuickWindow *> out;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            out.append(quick);
    }
    return out;
}

// Walks depth first, adding a parent before its children. A hidden or fully transparent item cuts
// off its whole subtree, but one that merely fails onScreen does not: its children may still reach
// into view.
void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &match, bool drawnOnly, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (match(item) && (!drawnOnly || Journey::onScreen(item)))
        out.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, match, drawnOnly, out);
}

/// The splash, when it shows: it stands right inside the window's root view.
QQuickItem *shownSplash(const QQuickItem *content)
{
    // Looks exactly two levels down. The first item with the name decides, so a splash that is
    // present but hidden gives null and the normal tree is searched.
    for (const QQuickItem *top : content->childItems()) {
        for (QQuickItem *item : top->childItems()) {
            if (item->objectName() == QLatin1String("loadingSplash"))
                return item->isVisible() ? item : nullptr;
        }
    }
    return nullptr;
}

// With drawnOnly false, items scrolled out of view count too, and a splash does not hide the
// screen beneath it.
QList<QQuickItem *> shownItems(const std::function<bool(QQuickItem *)> &match, bool drawnOnly)
{
    QList<QQuickItem *> out;
    for (QQuickWindow *w : shownWindows()) {
        QQuickItem *root = w->contentItem();
        // While the splash shows, the screen being built under it is not
        // on screen: the splash alone is.
        if (QQuickItem *splash = drawnOnly ? shownSplash(root) : nullptr)
            root = splash;
        collect(root, match, drawnOnly, out);
    }
    return out;
}

QList<QQuickItem *> drawnItems(const std::function<bool(QQuickItem *)> &match)
{
    return shownItems(match, true);
}

QString textOf(const QQuickItem *item)
{
    const QVariant text = item->property("text");
    // Other types are not converted: an item whose text property is missing or is not a string
    // reads as empty.
    return text.metaType() == QMetaType::fromType<QString>() ? text.toString() : QString();
}

} // namespace

Journey::Journey()
    : demo(fake, {})
{
    if (!fake.start())
        qFatal("the fake service did not start");
    demo.playLiveScript(live);
    // The application's folders, private to this journey.
    if (!m_home.isValid())
        qFatal("no temporary folder for the journey");
    // These variables hold for the whole process, so each new journey points them at its own
    // folder. They must be set before start makes the application, which would otherwise meet the
    // folders of the user running the test.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString dir = m_home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    }
    // setPath affects only QSettings objects made afterwards, another reason to do this before the
    // application exists.
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, m_home.path() + QStringLiteral("/XDG_CONFIG_HOME"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path() + QStringLiteral("/XDG_CONFIG_HOME"));
}

// The picture is taken first, while the windows still exist. The fake service is a member, so it
// outlives this body and is still there for whatever the application does as it closes.
Journey::~Journey()
{
    const QString shots = qEnvironmentVariable("QUILLET_SHOTS_DIR");
    if (!shots.isEmpty())
        shot(shots + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction()));
    m_app.reset();
    // Deferred deletions of the app's objects run before the fake goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Makes the application without waiting for its window. When desktopKeyring is set, no token store
// is handed over and signedIn has no effect here.
void Journey::start(bool signedIn)
{
    ApplicationSetup setup;
    setup.serviceURL = fake.baseUrl();
    if (!desktopKeyring) {
        auto tokens = std::make_unique<InMemoryTokenStore>();
        if (signedIn)
            tokens->setStoredToken(demo.issueToken());
        setup.tokens = std::move(tokens);
    }
    // The clock holds a pointer to this journey and asks now() on each call, so the application
    // must not outlive the journey.
    setup.clock = [this] { return now(); };
    setup.sweepScratch = sweepScratch;
    m_app = std::make_unique<Application>(std::move(setup));
    if (!m_app->start())
        QFAIL("the interface did not load");
}

// Returns once a landmark of the expected first screen is drawn: the sidebar when signed in, the
// welcome screen's sign-in text otherwise.
void Journey::launch(bool signedIn)
{
    start(signedIn);
    QVERIFY(QTest::qWaitForWindowExposed(window(), within(10000)));
    if (signedIn)
        QVERIFY2(waitFor([this] { return named(QStringLiteral("sections")) != nullptr; }, 15000),
            "the main window never showed");
    else
        QVERIFY2(waitForText(QStringLiteral("I already have an account"), 15000), "the welcome screen never showed");
}

// Null before start and after quit.
QQuickWindow *Journey::window() const
{
    return m_app ? m_app->mainWindow() : nullptr;
}

// The fake service and the folders stay, so a later start finds what this run stored, as after a
// real restart.
void Journey::quit()
{
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem *Journey::textItem(const QString &text, bool partial) const
{
    const QList<QQuickItem *> found = drawnItems([&](QQuickItem *item) {
        const QString t = textOf(item);
        return partial ? t.contains(text) : t == text;
    });
    // The last match is the deepest or latest in the tree: where a button and the label inside it
    // carry the same text, this gives the label. named takes the first match instead, the
    // outermost.
    return found.isEmpty() ? nullptr : found.constLast();
}

QList<QQuickItem *> Journey::textItems(const QString &text) const
{
    return drawnItems([&](QQuickItem *item) { return textOf(item).contains(text); });
}

QQuickItem *Journey::named(const QString &name) const
{
    const QList<QQuickItem *> found = drawnItems([&](QQuickItem *item) { return item->objectName() == name; });
    return found.isEmpty() ? nullptr : found.constFirst();
}

// Also finds items that are out of view or under the splash, so the result may not be clickable.
QQuickItem *Journey::laidOut(const QString &name) const
{
    const QList<QQuickItem *> found = shownItems([&](QQuickItem *item) { return item->objectName() == name; }, false);
    return found.isEmpty() ? nullptr : found.constFirst();
}

bool Journey::waitForText(const QString &text, int ms, bool partial) const
{
    return waitFor([&] { return textItem(text, partial) != nullptr; }, ms);
}

// Succeeds at once if the text has not appeared yet, so wait for the text first when its going
// away is what matters.
bool Journey::waitForNoText(const QString &text, int ms, bool partial) const
{
    return waitFor([&] { return textItem(text, partial) == nullptr; }, ms);
}

bool Journey::waitFor(const std::function<bool()> &condition, int ms)
{
    // qWaitFor keeps processing events between checks, without which the interface in this same
    // thread could not change.
    return QTest::qWaitFor(condition, within(ms));
}

// Judges by the centre alone: an item half scrolled away counts while its centre is in view, and
// one covered by another item counts too.
bool Journey::onScreen(const QQuickItem *item)
{
    if (!item || !item->window() || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Where a click on it lands: the pixel its centre rounds to, inside the
    // window's last row and column.
    if (!QRect(QPoint(0, 0), item->window()->size()).contains(centre.toPoint()))
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() <= 0 || !i->isVisible())
            return false;
        // An ancestor matters only if it clips, as a scrolling view does; without clipping,
        // children are drawn beyond its edges.
        if (i != item && i->clip() && !i->contains(i->mapFromScene(centre)))
            return false;
    }
    return true;
}

QRectF Journey::sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The view's content item also holds children that are not rows, so only those with a recordingId
// property are kept. The order is that of the child list, which need not be the order on screen.
QList<QQuickItem *> Journey::recordingRows(const QQuickItem *list)
{
    QList<QQuickItem *> rows = list->property("contentItem").value<QQuickItem *>()->childItems();
    rows.removeIf([](const QQuickItem *row) { return !row->property("recordingId").isValid(); });
    return rows;
}

// Compares bottom edges because the rows come in no promised order. Null when no row has its
// centre on screen.
QQuickItem *Journey::lowestRow(const QQuickItem *list)
{
    QQuickItem *lowest = nullptr;
    for (QQuickItem *row : recordingRows(list)) {
        if (onScreen(row) && (!lowest || sceneRect(row).bottom() > sceneRect(lowest).bottom()))
            lowest = row;
    }
    return lowest;
}

QQuickItem *Journey::scrollingView(const QQuickItem *item)
{
    // Starts at the parent, so passing a view gives the one around it, not the view itself.
    QQuickItem *view = item ? item->parentItem() : nullptr;
    while (view && !view->inherits("QQuickFlickable"))
        view = view->parentItem();
    return view;
}

QQuickItem *Journey::menuBarEntry(const QString &title) const
{
    // textItems also matches parts of a text, hence the exact comparison after it.
    for (QQuickItem *item : textItems(title)) {
        if (item->inherits("QQuickMenuBarItem") && item->window() == window()
            && item->property("text").toString() == title)
            return item;
    }
    return nullptr;
}

QQuickItem *Journey::libraryCard(const QString &title) const
{
    return textIn(QStringLiteral("recordingList"), title);
}

// Gives the text of the first visible sibling of the title that holds an object named "label".
// Empty when the card is not drawn or has no such sibling.
QString Journey::cardStatus(const QString &title) const
{
    QQuickItem *titleText = libraryCard(title);
    if (!titleText || !titleText->parentItem())
        return {};
    const QList<QQuickItem *> beside = titleText->parentItem()->childItems();
    for (QQuickItem *item : beside) {
        auto *label = item->findChild<QQuickItem *>(QStringLiteral("label"));
        if (label && item->isVisible())
            return label->property("text").toString();
    }
    return {};
}

// QVERIFY leaves only the function it stands in. After a failure here the calling test goes on
// unless it checks for that itself.
void Journey::click(QQuickItem *item) const
{
    QVERIFY2(item, "nothing to click");
    clickAt(item, QPointF(item->width() / 2, item->height() / 2));
}

// Only sends the request. The application sees it when it next processes events, so the caller has
// to wait for the effect.
void Journey::closeWindow() const
{
    QQuickWindow *w = window();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY2(w && x11, "no window on an X server to close");
    xcb_connection_t *connection = x11->connection();
    // Asks the X server for the atom's number and waits for the reply. xcb allocates replies with
    // malloc, so they are released with free.
    const auto atom = [connection](const char *name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    // A client message to the window's owner, as the window manager sends it.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(w->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, false, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // xcb queues requests in a buffer; without the flush this one might not leave until much
    // later.
    xcb_flush(connection);
}

// Minimizing asks the window manager, so it needs one running; otherwise the window is unmapped
// directly. Either way the change arrives later, as events.
void Journey::putWindowAway(bool minimize) const
{
    QQuickWindow *w = window();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY2(w && x11, "no window on an X server to put away");
    xcb_connection_t *connection = x11->connection();
    const auto window = xcb_window_t(w->winId());
    if (minimize) {
        // The request to iconify a window, sent to the root as a panel sends it.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, 15, "WM_CHANGE_STATE"), nullptr),
            &std::free);
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        event.data.data32[0] = 3; // IconicState
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The window manager listens on the root for these two event masks, so a message sent with
        // them reaches it and not the window itself.
        xcb_send_event(connection, false, root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
    } else {
        xcb_unmap_window(connection, window);
    }
    xcb_flush(connection);
}

void Journey::clickAt(QQuickItem *item, QPointF at, Qt::MouseButton button) const
{
    QVERIFY2(item && item->window(), "nothing to click");
    // Scene coordinates are the window's own. The rounding is the same as in onScreen, so an item
    // that passes there is clicked inside the window.
    const QPoint point = item->mapToScene(at).toPoint();
    QTest::mouseClick(item->window(), button, Qt::NoModifier, point);
}

void Journey::clickText(const QString &text, int ms, bool partial) const
{
    QVERIFY2(waitForText(text, ms, partial), qPrintable(QStringLiteral("\"%1\" was never drawn").arg(text)));
    click(textItem(text, partial));
}

void Journey::clickNamed(const QString &name, int ms) const
{
    QVERIFY2(waitFor([&] { return onScreen(named(name)); }, ms),
        qPrintable(QStringLiteral("\"%1\" never showed").arg(name)));
    // A page still settling, or a view still carried on by the wheel, would
    // take the press for itself.
    QVERIFY2(comesToRest(named(name)), qPrintable(QStringLiteral("\"%1\" never came to rest").arg(name)));
    // Looked up again, since the waits above process events and may have seen the item replaced.
    click(named(name));
}

// Turns the wheel over the middle of the given item until the target rests in view, asking for the
// target anew each round because a list makes and drops rows as it scrolls. It scrolls down unless
// it knows the target lies above.
bool Journey::scrollUntilShown(QQuickItem *over, const std::function<QQuickItem *()> &target, int steps) const
{
    if (!over || !over->window())
        return false;
    const QPoint point = over->mapToScene(QPointF(over->width() / 2, over->height() / 2)).toPoint();
    QPointer<QQuickItem> seen;
    for (int i = 0; i < steps; ++i) {
        if (QQuickItem *t = target(); t && onScreen(t)) {
            seen = t;
            // The user stops the view there as the target shows; only where
            // it comes to rest counts.
            QQuickItem *view = scrollingView(t);
            // Without this the view would coast on and could carry the target out again during the
            // wait for rest.
            if (view)
                QMetaObject::invokeMethod(view, "cancelFlick");
            const QVariant stoppedAt = view ? view->property("contentY") : QVariant();
            if (comesToRest(t) && onScreen(target()))
                return true;
            // The target moved while the view stood still: the page was
            // still being laid out (a card above it made, and the target put
            // away until its row shows again), so where it was tells nothing.
            if (view && view->property("contentY") == stoppedAt)
                seen = nullptr;
        }
        // Back up when the view went on past the target.
        const bool past = seen && seen->mapToScene(QPointF(0, seen->height())).y() < over->mapToScene({}).y();
        // With the view's top at 100, a target last seen with its bottom edge at 80 lies above it
        // and the wheel turns back up; at 500 it goes on down. If the target's item has been
        // destroyed, seen is null and the direction is down.
        turnWheel(over->window(), point, past ? 1 : -1);
        QTest::qWait(60);
    }
    // The last turn has had no check yet, so it gets one here, without the wait for rest.
    QQuickItem *t = target();
    return t && onScreen(t);
}

QWindow *Journey::keyboardWindow() const
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused;
    // No window of the app has the keyboard (another program's window took
    // it): the user clicks back into the window they were typing in.
    QQuickWindow *w = window();
    if (w) {
        w->requestActivate();
        if (!QTest::qWaitForWindowActive(w, within(5000)))
            qWarning("the window never took the keyboard back");
    }
    return w;
}

// The events carry only text and a key code of 0, so any character can be typed whatever the
// keyboard layout. Handlers that look at key codes need key() instead. The window is chosen once,
// for the whole text.
void Journey::type(const QString &text) const
{
    QWindow *w = keyboardWindow();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

void Journey::key(int key, Qt::KeyboardModifiers modifiers) const
{
    QTest::keyClick(keyboardWindow(), Qt::Key(key), modifiers);
}

void Journey::rightClick(QQuickItem *item) const
{
    QVERIFY2(item, "nothing to click");
    clickAt(item, QPointF(item->width() / 2, item->height() / 2), Qt::RightButton);
}

QQuickItem *Journey::tabTo(const QString &name, int presses, bool backwards) const
{
    // Looks once more often than it presses: with two presses it looks, tabs, looks, tabs and
    // looks. Focus that is already in place therefore costs no press.
    for (int i = 0; i <= presses; ++i) {
        auto *focused = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
        // Controls often give the focus to an inner item, so the named item may be any ancestor of
        // the focused one; that ancestor is returned.
        for (QQuickItem *item = focused ? focused->activeFocusItem() : nullptr; item; item = item->parentItem()) {
            if (item->objectName() == name)
                return item;
        }
        if (i < presses)
            backwards ? key(Qt::Key_Backtab, Qt::ShiftModifier) : key(Qt::Key_Tab);
    }
    return nullptr;
}

// The text must match exactly, while the named ancestor may be at any height above it.
QQuickItem *Journey::textIn(const QString &ancestorName, const QString &text) const
{
    const QList<QQuickItem *> found = textItems(text);
    for (QQuickItem *item : found) {
        if (textOf(item) != text)
            continue;
        for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (p->objectName() == ancestorName)
                return item;
        }
    }
    return nullptr;
}

bool Journey::comesToRest(const QQuickItem *item)
{
    if (!item)
        return false;
    // A view that goes on moving may remake its rows: one gone never rests.
    const QPointer<const QQuickItem> watched(item);
    return comesToRest([&]() -> const QQuickItem * { return watched; });
}

// Samples the position of the item's top left corner and restarts the timer whenever it differs
// from the last sample or nothing is found. Because find runs each time, a new item in the same
// place counts as the same one.
bool Journey::comesToRest(const std::function<const QQuickItem *()> &find)
{
    // A place an item is unlikely to have, so the first sample normally counts as a move and
    // starts the timer afresh.
    QPointF last(-1, -1);
    QElapsedTimer still;
    still.start();
    return waitFor(
        [&] {
            const QQuickItem *item = find();
            const QPointF at = item ? item->mapToScene({}) : QPointF(-1, -1);
            if (!item || at != last) {
                last = at;
                still.restart();
            }
            return item && still.elapsed() >= within(400);
        },
        10000);
}

void Journey::goTo(const QString &title) const
{
    QVERIFY2(named(QStringLiteral("sections")), "no sidebar");
    QVERIFY2(waitFor([&] { return textIn(QStringLiteral("sections"), title) != nullptr; }),
        qPrintable(QStringLiteral("no sidebar row \"%1\"").arg(title)));
    // The row says whether it is the open section. A click that a window
    // still taking its size let pass is given again.
    const auto opened = [&] {
        // The nearest ancestor with a selected property decides, as the title's text item need not
        // have one.
        for (const QQuickItem *i = textIn(QStringLiteral("sections"), title); i; i = i->parentItem()) {
            if (const QVariant selected = i->property("selected"); selected.isValid())
                return selected.toBool();
        }
        return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(textIn(QStringLiteral("sections"), title));
        if (waitFor(opened, 2000))
            return;
    }
    // Turns three fruitless attempts into a recorded failure, after one more look.
    QVERIFY2(opened(), qPrintable(QStringLiteral("the sidebar row \"%1\" never opened").arg(title)));
}

void Journey::openRecording(const QString &title) const
{
    QVERIFY2(waitForText(title, 10000), qPrintable(QStringLiteral("no card \"%1\" in the library").arg(title)));
    // The library still settling as it shows would take the press for itself;
    // a row remade in the same place (its status moving on) is at rest too.
    QVERIFY2(comesToRest([&] { return textItem(title); }),
        qPrintable(QStringLiteral("the card \"%1\" never came to rest").arg(title)));
    click(textItem(title));
}

// The first window gets the plain name and later ones a number: for the path "a" two windows give
// a.png and a-2.png.
void Journey::shot(const QString &path) const
{
    int n = 0;
    for (QQuickWindow *w : shownWindows())
        w->grabWindow().save(path + (n++ ? QStringLiteral("-%1.png").arg(n) : QStringLiteral(".png")));
}

// Copies the matching requests in the order the fake service lists them. Both method and path must
// match exactly.
QList<Request> Journey::received(const QByteArray &method, const QString &path) const
{
    QList<Request> out;
    for (const Request &r : fake.requests()) {
        if (r.method == method && QString::fromUtf8(r.apiPath()) == path)
            out.append(r);
    }
    return out;
}

int runJourneys(int argc, char **argv, QObject *journeys)
{
    chooseRenderer();
    // QApplication removes the arguments it knows from argc and argv, leaving the rest for qExec
    // to read.
    QApplication app(argc, argv);
    Application::nameProcess();
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(journeys, argc, argv);
}

// The first recording with the title wins; an empty string means there is none.
QString Journey::recordingId(const QString &title)
{
    for (const QJsonObject &r : demo.recordings()) {
        if (r.value(QStringLiteral("title")).toString() == title)
            return r.value(QStringLiteral("id")).toString();
    }
    return {};
}

// The text may be part of a longer one. If several other windows show it, the last match is
// returned.
QQuickWindow *Journey::waitForOtherWindowWith(const QString &text) const
{
    QQuickWindow *shown = nullptr;
    const bool found = waitFor([&] {
        for (QQuickItem *item : textItems(text)) {
            if (item->window() != window() && item->window()->isVisible())
                shown = item->window();
        }
        return shown != nullptr;
    });
    return found ? shown : nullptr;
}

} // namespace quillet::test
