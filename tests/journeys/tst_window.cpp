// Journeys of the main window itself: closed from its frame, the app goes on
// in the status area, and what the window showed stops until it is back; a
// screen another one covers stops as well, and the splash keeps the keys
// from the screen it covers.
#include "Journey.h"
#include "StatusArea.h"
#include "TestTime.h"
#include "app/ManifestUpdateChecker.h"
#include "app/Shell.h"
#include "design/SingletonInstance.h"
#include "service/ScratchFolder.h"

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString atlas = u"Project Atlas kickoff"_s; // summarizing in the demo account

} // namespace

#define STEP(what, condition) QVERIFY2(condition, what)

class WindowJourneys : public StatusAreaJourneys
{
    Q_OBJECT
private Q_SLOTS:
    void closingTheWindowLeavesTheRecordingPage();
    void liveTranscriptionLeavesTheRecordingPage();
    void repliesShowWhenTheWindowIsBack();
    void keysWhileTheSplashShowsReachNothing();
    void openedAgainTheWindowRunsTheLaunchAgain();
    void refusedSessionWaitsForTheLiveRecording();
    void leftoverCopiesAreSweptOffTheInterfaceThread();
    void updateAlertLeavesTheWindowClosed();
    void appearanceToggleOnTheWelcomeScreen();
};

namespace {

// Opens the recording still being worked on and plays it; `leave` takes the
// page off screen and `comeBack` brings it back. Off screen, the sound and
// the page's status requests stop; back, the page asks for the recording
// again, follows its status, and its player waits to be played.
void playLeaveAndComeBack(Journey &j, const std::function<void()> &leave, const std::function<void()> &comeBack)
{
    const QString recordingPath = u"/recordings/"_s + j.recordingId(atlas);
    const QString statusPath = recordingPath + u"/status"_s;
    const auto playable = [&] {
        QQuickItem *play = j.named(u"playPause"_s);
        return play && play->isEnabled();
    };
    j.openRecording(atlas);
    STEP("the play button waits for its audio", Journey::waitFor(playable, 15000));
    j.clickNamed(u"playPause"_s);
    STEP("the playing time never moved", j.waitForText(u"0:01"_s, 15000));
    // The page follows the recording's status while the service works on it.
    const qsizetype polled = j.received("GET", statusPath).size();
    STEP("the page never asked for the status",
        Journey::waitFor([&] { return j.received("GET", statusPath).size() > polled; }, 10000));

    leave();
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(300); // a request on its way as the page went
    const qsizetype loads = j.received("GET", recordingPath).size();
    const qsizetype polls = j.received("GET", statusPath).size();
    QTest::qWait(3500); // longer than the page's wait between status requests
    QCOMPARE(j.received("GET", statusPath).size(), polls);

    comeBack();
    if (QTest::currentTestFailed())
        return;
    STEP("the page did not ask for its recording again",
        Journey::waitFor([&] { return j.received("GET", recordingPath).size() > loads; }, 10000));
    STEP("the page no longer follows the status",
        Journey::waitFor([&] { return j.received("GET", statusPath).size() > polls; }, 15000));
    // The sound stopped as the page went: the player is at rest, ready to play.
    STEP("the player is not ready again", Journey::waitFor(playable, 15000));
    QCOMPARE(j.named(u"playPause"_s)->property("symbol").toString(), u"play.circle.fill"_s);
}

} // namespace

// A recording the service is still working on, playing: closing the window
// stops the sound and the page's status requests, as leaving the page does.
// Opened again from the status area, the page starts again.
void WindowJourneys::closingTheWindowLeavesTheRecordingPage()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    std::optional<StatusArea::MenuEntry> open;
    playLeaveAndComeBack(
        j,
        [&] {
            STEP("the status area offers no \"Open Quillet\"",
                Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000));
            j.closeWindow();
            STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));
        },
        [&] {
            QVERIFY(area.clickMenuEntry(open->id));
            QVERIFY(QTest::qWaitForWindowExposed(j.window(), 10000));
        });
}

// The same recording, playing: Live Transcription covers the library and its
// page, which is then off screen as if it had been left. The sound stops (it
// would play on with no control in view, into a live recording of the
// computer's sound) and so do the status requests; back on the library the
// page starts again, with its player at rest.
void WindowJourneys::liveTranscriptionLeavesTheRecordingPage()
{
    Journey j;
    j.launch();
    playLeaveAndComeBack(
        j,
        [&] {
            j.goTo(u"Live Transcription"_s);
            STEP("the live screen did not show", j.waitForText(u"Start Live Recording"_s, 15000));
        },
        [&] { j.goTo(u"Library"_s); });
}

// A conversation open when the window is closed: Sam answers meanwhile, and
// opened again from the status area the window shows the answer, without a
// click, and goes on following the conversation.
void WindowJourneys::repliesShowWhenTheWindowIsBack()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    j.goTo(u"Messages"_s);
    j.clickText(u"Sam Rivera"_s);
    STEP("the conversation never showed", j.waitForText(u"Did you see the notes from the sync?"_s));
    std::optional<StatusArea::MenuEntry> open;
    STEP("the status area offers no \"Open Quillet\"",
        Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000));
    j.closeWindow();
    STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));

    const QString path = u"/dms/dm-1/messages"_s;
    const auto message = [](const QString &id, const QString &body) {
        return QJsonObject {{u"id"_s, id}, {u"thread_id"_s, u"dm-1"_s}, {u"sender_id"_s, u"user-sam"_s},
            {u"sender_name"_s, u"Sam Rivera"_s}, {u"body"_s, body},
            {u"created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    };
    QJsonArray messages {message(u"dm-msg-1"_s, u"Did you see the notes from the sync?"_s),
        message(u"dm-msg-2"_s, u"Are you free at three?"_s)};
    j.fake.answer("GET", path, Reply::json(200, messages));

    QVERIFY(area.clickMenuEntry(open->id));
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), 10000));
    STEP("the answer written meanwhile never showed",
        Journey::waitFor([&] { return j.textIn(u"messageList"_s, u"Are you free at three?"_s) != nullptr; }, 15000));
    // And the conversation is followed again: a later answer shows too.
    messages.append(message(u"dm-msg-3"_s, u"Or at four?"_s));
    j.fake.answer("GET", path, Reply::json(200, messages));
    STEP("the conversation is no longer followed",
        Journey::waitFor([&] { return j.textIn(u"messageList"_s, u"Or at four?"_s) != nullptr; }, 20000));
}

// Keys pressed while the splash shows reach nothing behind it. The main
// window is built a slice at a time under the splash; Tab went into it, and
// its library list, taking the keyboard before its rows were made, kept no
// current row: the arrows then moved nothing and Return opened nothing.
void WindowJourneys::keysWhileTheSplashShowsReachNothing()
{
    Journey j;
    j.start();
    QVERIFY(QTest::qWaitForWindowActive(j.window(), within(10000)));
    auto *screen = j.window()->findChild<QQuickItem *>(u"rootScreen"_s);
    QVERIFY(screen);
    constexpr int loading = 2; // Loader.Loading
    STEP("the main window was never built behind the splash",
        Journey::waitFor([&] { return screen->property("status").toInt() == loading; }, 15000));
    // Sent straight to the window, with nothing else handled in between:
    // the screen is still half made when they arrive.
    for (int i = 0; i < 5; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(j.window(), &press);
        QCoreApplication::sendEvent(j.window(), &release);
    }
    QCOMPARE(screen->property("status").toInt(), loading);
    for (QQuickItem *item = j.window()->activeFocusItem(); item; item = item->parentItem())
        QVERIFY2(item != screen,
            qPrintable(
                u"the keyboard went behind the splash, to %1"_s.arg(QDebug::toString(j.window()->activeFocusItem()))));

    // Once shown, the list takes the keyboard and its arrows move its row.
    STEP("the library never showed", j.waitForText(u"Weekly product sync"_s, 15000));
    STEP("Tab never reaches the library's list", j.tabTo(u"recordingList"_s));
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(list);
    const int index = list->property("currentIndex").toInt();
    j.key(Qt::Key_Down);
    STEP("Down moved no row", Journey::waitFor([&] {
        return list->property("currentIndex").toInt() == index + 1
            && list->property("currentItem").value<QQuickItem *>();
    }));
}

// A live recording runs on with the window closed; the session is refused
// meanwhile, and the window opened again from the status area restores it.
// The recording goes on to the user's stop (its audio still streamed), and
// only then does the app go back to sign-in.
void WindowJourneys::refusedSessionWaitsForTheLiveRecording()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    std::optional<StatusArea::MenuEntry> open;
    STEP("the status area offers no \"Open Quillet\"",
        Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s, 15000);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    QVERIFY(j.live.waitForSessions(1, 15000));
    const std::shared_ptr<FakeLiveSocket::Session> session = j.live.sessions().constFirst();
    qsizetype audio = 0;
    QObject::connect(&j.live, &FakeLiveSocket::binaryReceived, &j.live, [&](int, qsizetype bytes) { audio += bytes; });

    j.closeWindow();
    STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));
    j.fake.answer("GET", u"/auth/me"_s, Reply::error(401, u"expired"_s));
    QVERIFY(area.clickMenuEntry(open->id));
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
    STEP("the session was not restored again",
        Journey::waitFor([&] { return j.received("GET", u"/auth/me"_s).size() == 2; }, 15000));

    // Three seconds more of audio (16 kHz, 16-bit) reach the service after the refusal.
    const qsizetype streamed = audio;
    STEP("the live recording ended with the refused session",
        Journey::waitFor([&] { return session->closed || audio >= streamed + 3 * 32000; }, 20000) && !session->closed);
    STEP("the window no longer shows the live recording", j.waitForText(u"Recording live"_s));
    QVERIFY(!j.textItem(u"I already have an account"_s));

    j.clickText(u"Stop & Save"_s);
    STEP("the recording's stream never finished", Journey::waitFor([&] { return session->receivedDone(); }, 15000));
    STEP("the refused session never went back to sign-in", j.waitForText(u"I already have an account"_s, 15000));
}

// What a killed run left in the scratch folder goes at launch, on a worker:
// a folder of many copies (or a slow disk) never holds the window back. Here
// the sweep waits until the window is up, and the window comes up.
void WindowJourneys::leftoverCopiesAreSweptOffTheInterfaceThread()
{
    Journey j;
    const QString leftover = quillet::ScratchFolder::path() + u"/leftover.tmp"_s;
    {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    }
    // Shared with the sweep, which may outlive a failed test.
    struct Sweep
    {
        QThread *interfaceThread = QThread::currentThread();
        std::atomic<QThread *> ranOn {nullptr};
        QSemaphore windowUp;
    };
    const auto sweep = std::make_shared<Sweep>();
    const auto release = qScopeGuard([sweep] { sweep->windowUp.release(); });
    j.sweepScratch = [sweep] {
        sweep->ranOn = QThread::currentThread();
        if (sweep->ranOn != sweep->interfaceThread)
            sweep->windowUp.tryAcquire(1, within(30000));
        quillet::ScratchFolder::removeLeftovers();
    };
    j.launch();
    if (QTest::currentTestFailed())
        return;
    STEP("the sweep never started", Journey::waitFor([&] { return sweep->ranOn.load() != nullptr; }));
    STEP("the scratch folder was swept on the interface thread", sweep->ranOn.load() != sweep->interfaceThread);
    QVERIFY(QFile::exists(leftover));
    sweep->windowUp.release();
    STEP("the copy a killed run left stayed", Journey::waitFor([&] { return !QFile::exists(leftover); }));
}

// Closed and opened again from the status area, the window's content runs
// the launch work again: the session is asked for once more each time, and
// nothing the earlier runs set going asks for it again.
void WindowJourneys::openedAgainTheWindowRunsTheLaunchAgain()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    const auto sessionChecks = [&j] { return j.received("GET", u"/auth/me"_s).size(); };
    const qsizetype first = sessionChecks();
    QCOMPARE(first, 1);
    std::optional<StatusArea::MenuEntry> open;
    STEP("the status area offers no \"Open Quillet\"",
        Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000));
    for (qsizetype opened = 2; opened <= 3; ++opened) {
        j.closeWindow();
        STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));
        QVERIFY(area.clickMenuEntry(open->id));
        QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
        STEP("the session was not restored again", Journey::waitFor([&] { return sessionChecks() >= opened; }));
        QTest::qWait(1000);
        QCOMPARE(sessionChecks(), opened);
        QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    }
    // Minimized and brought back, the window was not closed: nothing runs again.
    j.putWindowAway(true);
    STEP("the window stayed on the screen", Journey::waitFor([&] { return !j.window()->isExposed(); }));
    QVERIFY(area.clickMenuEntry(open->id));
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
    QTest::qWait(1000);
    QCOMPARE(sessionChecks(), 3);
}

// "Check for Updates…" from the status area while the window is closed: the
// message comes in a window of its own and the main window stays closed.
void WindowJourneys::updateAlertLeavesTheWindowClosed()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    auto *updates = dynamic_cast<quillet::ManifestUpdateChecker *>(
        quillet::SingletonInstance<quillet::Shell>::installed()->updateChecker());
    QVERIFY(updates);
    // Asked of the fake service rather than of a host the test cannot reach.
    updates->setServiceBaseUrl(j.fake.baseUrl());
    std::optional<StatusArea::MenuEntry> check;
    STEP("the status area offers no \"Check for Updates…\"",
        Journey::waitFor([&] { return (check = area.menuEntry(u"Check for Updates"_s)).has_value(); }, 10000));
    j.closeWindow();
    STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));

    QVERIFY(area.clickMenuEntry(check->id));
    // The fake service offers no newer version.
    QQuickWindow *alert = j.waitForOtherWindowWith(u"You’re Up to Date"_s);
    STEP("no message gave the outcome of the check", alert);
    QVERIFY(j.textItem(u"is the latest version."_s, true));
    QTest::qWait(500);
    QVERIFY2(!j.window()->isVisible(), "the message brought the main window back");
    QQuickItem *ok = j.named(u"dialogAccept"_s);
    QVERIFY(ok && ok->window() == alert);
    STEP("the message's button did not settle", Journey::comesToRest(ok));
    j.click(ok);
    STEP("the message stayed", Journey::waitFor([&] { return !alert->isVisible(); }));
    QVERIFY(!j.window()->isVisible());
}

// The welcome screen shows the window's appearance toggle as well as its own.
void WindowJourneys::appearanceToggleOnTheWelcomeScreen()
{
    Journey j;
    j.launch(false);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *toggle = j.named(u"windowThemeToggle"_s);
    QVERIFY2(toggle && Journey::onScreen(toggle), "the window's appearance toggle is hidden on the welcome screen");
    STEP("the toggle did not settle", Journey::comesToRest(toggle));
    const QColor before = j.window()->color();
    j.click(toggle);
    STEP("the toggle did not change the appearance", Journey::waitFor([&] { return j.window()->color() != before; }));
}

QUILLET_JOURNEY_MAIN(WindowJourneys)
#include "tst_window.moc"
