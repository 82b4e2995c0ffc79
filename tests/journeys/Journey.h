#pragma once

// Journey: the real application, started as main.cpp starts it (every
// subsystem, Main.qml, the pages made ahead), against the demo account of the
// fake service on 127.0.0.1. A journey drives the window with input events
// only and judges what is drawn and what the service received:
//
//     Journey j;
//     j.launch();                          // signed in from a stored session
//     j.openRecording(u"Weekly product sync"_s);
//     QVERIFY(j.waitForText(u"Transcript"_s));
//     QCOMPARE(j.received("GET", u"/recordings/rec-01/highlights"_s).size(), 1);
//
// Each journey runs in private data, config and cache folders, and reads the
// time from a clock it can move (advanceClock).

#include "DemoService.h"
#include "FakeLiveSocket.h"
#include "FakeService.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace quillet {
class Application;
class InMemoryTokenStore;
} // namespace quillet

namespace quillet::test {

class Journey
{
public:
    Journey();
    ~Journey();
    Journey(const Journey &) = delete;
    Journey &operator=(const Journey &) = delete;

    FakeService fake;
    FakeLiveSocket live {fake};
    DemoService demo;

    /// Starts the application, signed in from a stored session token (as a
    /// launch after an earlier sign-in), or signed out; waits for its first
    /// screen (the library, or the welcome screen).
    void launch(bool signedIn = true);
    /// Starts the application without waiting for anything.
    void start(bool signedIn = true);
    /// Keeps the session token in the desktop keyring, as the shipped app
    /// does, instead of in memory; set before start(). Nothing is stored
    /// beforehand, so `signedIn` has no effect.
    bool desktopKeyring = false;
    /// Replaces the launch's sweep of the scratch folder, when set before start().
    std::function<void()> sweepScratch;
    [[nodiscard]] Application &app() const { return *m_app; }
    [[nodiscard]] QQuickWindow *window() const;
    /// Ends the application; a later launch() is the next launch, on the
    /// same settings and data.
    void quit();

    // ---- what is drawn ----
    /// A drawn item, on screen in any of the app's windows, whose text is
    /// `text` (or, with `partial`, contains it); null when none.
    [[nodiscard]] QQuickItem *textItem(const QString &text, bool partial = false) const;
    /// Every drawn item whose text contains `text`.
    [[nodiscard]] QList<QQuickItem *> textItems(const QString &text) const;
    /// Waits for a window other than the main one to show `text`; null when none does.
    [[nodiscard]] QQuickWindow *waitForOtherWindowWith(const QString &text) const;
    /// A drawn item showing exactly `text` inside an item called
    /// `ancestorName` (a list's rows, a card); null when none.
    [[nodiscard]] QQuickItem *textIn(const QString &ancestorName, const QString &text) const;
    /// A drawn item called `name` in any of the app's windows; null when none.
    [[nodiscard]] QQuickItem *named(const QString &name) const;
    /// A shown item called `name`, on screen or scrolled off it; null when none.
    [[nodiscard]] QQuickItem *laidOut(const QString &name) const;
    /// The id of the demo account's recording with this title; empty when none has it.
    [[nodiscard]] QString recordingId(const QString &title);
    /// Waits until `text` is drawn on screen.
    [[nodiscard]] bool waitForText(const QString &text, int ms = 5000, bool partial = false) const;
    /// Waits until `text` is drawn nowhere.
    [[nodiscard]] bool waitForNoText(const QString &text, int ms = 5000, bool partial = false) const;
    /// Waits until `condition` holds; `ms` (like every time-out here) is
    /// stretched on a sanitizer build.
    [[nodiscard]] static bool waitFor(const std::function<bool()> &condition, int ms = 5000);
    /// Waits until `item` has stayed in place a moment: a turn of the wheel
    /// carries a view on, a menu or grid places its items as it shows, and a
    /// press on something moving stops it rather than clicking it.
    [[nodiscard]] static bool comesToRest(const QQuickItem *item);
    /// Whether whatever `find` gives (looked up again at each look, so a row
    /// remade in the same place counts) stays in one place for a moment.
    [[nodiscard]] static bool comesToRest(const std::function<const QQuickItem *()> &find);
    /// Whether `item` is drawn and inside its window and every clipping item above it.
    [[nodiscard]] static bool onScreen(const QQuickItem *item);
    /// Where `item` is drawn, in its window's coordinates.
    [[nodiscard]] static QRectF sceneRect(const QQuickItem *item);
    /// The recording rows `list` has made, shown or not.
    [[nodiscard]] static QList<QQuickItem *> recordingRows(const QQuickItem *list);
    /// The on-screen recording row of `list` drawn lowest; null when none shows.
    [[nodiscard]] static QQuickItem *lowestRow(const QQuickItem *list);
    /// The view that scrolls `item`: the nearest Flickable above it; null when none.
    [[nodiscard]] static QQuickItem *scrollingView(const QQuickItem *item);
    /// The main window's menu-bar entry titled `title`; null when none.
    [[nodiscard]] QQuickItem *menuBarEntry(const QString &title) const;
    /// The library card titled `title`: its title as drawn in the list; null
    /// when the list draws no such card.
    [[nodiscard]] QQuickItem *libraryCard(const QString &title) const;
    /// The word of the status pill on the library card titled `title` ("Ready");
    /// empty when the card is not drawn.
    [[nodiscard]] QString cardStatus(const QString &title) const;

    // ---- input ----
    /// A left click at the centre of `item` (or at `at` in its coordinates).
    void click(QQuickItem *item) const;
    void clickAt(QQuickItem *item, QPointF at, Qt::MouseButton button = Qt::LeftButton) const;
    /// Waits for `text` to be drawn and clicks it; fails the test when it never is.
    void clickText(const QString &text, int ms = 5000, bool partial = false) const;
    /// Waits for the item called `name` and clicks it; fails the test when it never shows.
    void clickNamed(const QString &name, int ms = 5000) const;
    /// Turns the wheel over `item` until `target` is on screen (at most `steps` notches).
    bool scrollUntilShown(QQuickItem *over, const std::function<QQuickItem *()> &target, int steps = 60) const;
    void type(const QString &text) const;
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    /// A right click at the centre of `item` (a context menu).
    void rightClick(QQuickItem *item) const;
    /// What the close button of the main window's frame does: the window
    /// manager asks the window to close.
    void closeWindow() const;
    /// What another client can do to the main window: the window manager
    /// minimizes it (`minimize`), or the window is taken off the screen
    /// without the window manager (an unmap).
    void putWindowAway(bool minimize) const;
    /// Presses Tab (Shift+Tab with `backwards`; at most `presses` times) until
    /// the keyboard focus of the window that has it is in the item called
    /// `name`; that item, or null.
    QQuickItem *tabTo(const QString &name, int presses = 150, bool backwards = false) const;

    // ---- journeys' common steps ----
    /// Clicks the sidebar row titled `title` ("Library", "Live Transcription", "Settings", …).
    void goTo(const QString &title) const;
    /// Clicks the library card titled `title` and waits for its page.
    void openRecording(const QString &title) const;

    // ---- time and the service ----
    /// The app's time: the system's, moved on by every advanceClock().
    [[nodiscard]] QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(m_offset); }
    void advanceClock(qint64 seconds) { m_offset += seconds; }
    /// Saves a picture of each shown window at `path` (".png", "-1.png", … added).
    void shot(const QString &path) const;
    /// Requests the service received with this method whose path below /api is `path`.
    [[nodiscard]] QList<Request> received(const QByteArray &method, const QString &path) const;
    /// The folder holding this journey's data, config, cache and state folders.
    [[nodiscard]] QString homePath() const { return m_home.path(); }

private:
    /// The window the keys go to: the app's focused window, or the main
    /// window brought back when another program took the keyboard.
    QWindow *keyboardWindow() const;

    QTemporaryDir m_home;
    qint64 m_offset = 0;
    std::unique_ptr<Application> m_app;
};

/// Sets up the process as main.cpp does; then runs the test object.
int runJourneys(int argc, char **argv, QObject *journeys);

} // namespace quillet::test

#define QUILLET_JOURNEY_MAIN(TestObject)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TestObject tc;                                                                                                 \
        return quillet::test::runJourneys(argc, argv, &tc);                                                            \
    }
