#include "platform/DesktopSwitchWatcher.h"
#include "recorder/FloatingPanel.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingRecordingCoordinator.h"
#include "meetings/MeetingWindowSource.h"
#include "core/Preferences.h"
#include "recorder/RecordingHUDModel.h"
#include "TestTime.h"
#include "platform/WindowList.h"
#include <QGuiApplication>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include <QCoroTask>

#include <unistd.h>

using namespace quillet;

namespace {

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString focusedWindow()
{
    return xdotool({QStringLiteral("getwindowfocus")});
}

// A coordinator that shows the panels and looks for no meetings of its own.
struct PanelsRig
{
    QTemporaryDir dir;
    Preferences prefs {dir.filePath(QStringLiteral("settings.ini"))};
    MeetingRecordingCoordinator coordinator {std::make_shared<FakeWindowSource>(), prefs};
    PanelsRig()
    {
        coordinator.detector().setPollInterval(std::chrono::hours(1));
        coordinator.attach(nullptr, nullptr);
    }
};

} // namespace

// Reads the real window list of the X server that scripts/with-services.sh
// starts (with a window manager, for the EWMH client list).
class DesktopWindowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void desktopSwitchIsSeen()
    {
        platform::DesktopSwitchWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy switched(&watcher, &platform::DesktopSwitchWatcher::desktopChanged);
        const auto setDesktop = [](int n) {
            return QProcess::execute(QStringLiteral("xprop"),
                {"-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", QString::number(n)});
        };
        QCOMPARE(setDesktop(1), 0);
        QVERIFY(switched.wait(3000));
        QCOMPARE(setDesktop(0), 0);
        QTRY_COMPARE(switched.count(), 2);
    }

    // The prompt and the recording window float above the application the
    // user is in without taking its keyboard, also when they follow the user
    // to another desktop.
    void floatingPanelsLeaveTheFocusAlone()
    {
        // Another client's ordinary window, on every desktop, holds the focus.
        QProcess other;
        other.start(QStringLiteral("xev"), {QStringLiteral("-name"), QStringLiteral("quillet-focus-holder")});
        QVERIFY(other.waitForStarted());
        const QString holder = xdotool({"search", "--sync", "--name", "^quillet-focus-holder$"});
        QVERIFY(!holder.isEmpty());
        xdotool({"set_desktop_for_window", holder, "-1"});
        xdotool({"windowfocus", "--sync", holder});
        QCOMPARE(focusedWindow(), holder);

        PanelsRig rig;
        MeetingRecordingCoordinator &coordinator = rig.coordinator;
        coordinator.showPrompt({QStringLiteral("zoom"), QStringLiteral("Zoom"), QStringLiteral("Weekly sync"),
            QStringLiteral("zoom|Weekly sync")});
        coordinator.showDemoHUD();
        QVERIFY(coordinator.promptPanel() && coordinator.hudPanel());
        QVERIFY(QTest::qWaitForWindowExposed(coordinator.promptPanel()));
        QVERIFY(QTest::qWaitForWindowExposed(coordinator.hudPanel()));
        // The window manager hands the focus out as it maps a window: give it
        // time to. (Other tests' windows on this display may take it meanwhile;
        // neither panel ever may.)
        const QStringList panels {
            QString::number(coordinator.promptPanel()->winId()), QString::number(coordinator.hudPanel()->winId())};
        const auto focusMoved = [&] { return panels.contains(focusedWindow()); };
        QVERIFY2(!QTest::qWaitFor(focusMoved, 1500), qPrintable(focusedWindow()));

        // Each panel is mapped again on the desktop the user went to.
        QSignalSpy promptShown(coordinator.promptPanel(), &QWindow::visibleChanged);
        QSignalSpy hudShown(coordinator.hudPanel(), &QWindow::visibleChanged);
        xdotool({"set_desktop", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(promptShown.count() >= 2 && hudShown.count() >= 2, quillet::test::within(5000));
        QVERIFY(QTest::qWaitForWindowExposed(coordinator.promptPanel()));
        QVERIFY(QTest::qWaitForWindowExposed(coordinator.hudPanel()));
        QVERIFY2(!QTest::qWaitFor(focusMoved, 1500), qPrintable(focusedWindow()));
        xdotool({"set_desktop", "0"});
        other.kill();
        other.waitForFinished();
    }

    // Showing a panel leaves the keyboard with the application's own window;
    // a click on the recording window, or the window manager's activation of
    // the prompt, gives the panel the focus, and the keys then work its
    // buttons: Tab reaches them with the focus ring, Space and Return press
    // the focused one. Escape on the prompt answers nothing: the prompt stays
    // and the meeting is not taken as handled.
    void panelsTakeTheFocusOnlyWhenAsked()
    {
        QWindow main;
        main.setTitle(QStringLiteral("quillet-main"));
        main.resize(400, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const auto focusedOn = [](QWindow *window) {
            return [window] {
                return QGuiApplication::focusWindow() == window && focusedWindow() == QString::number(window->winId());
            };
        };
        main.requestActivate();
        QVERIFY(QTest::qWaitFor(focusedOn(&main), test::within(5000)));

        PanelsRig rig;
        MeetingRecordingCoordinator &coordinator = rig.coordinator;
        // The keys that answer the prompt "Not now", each on a fresh prompt.
        const QList<QStringList> declines {{"Escape", "Tab", "Tab", "Return"}, {"Tab", "Tab", "space"}};
        for (const QStringList &keys : declines) {
            const QString label = keys.join(QLatin1Char(' '));
            const MeetingCandidate meeting {QStringLiteral("zoom"), QStringLiteral("Zoom"),
                QStringLiteral("Weekly sync"), QStringLiteral("zoom|") + label};
            coordinator.showPrompt(meeting);
            FloatingPanel *prompt = coordinator.promptPanel();
            QVERIFY(prompt);
            QVERIFY(QTest::qWaitForWindowExposed(prompt));
            // The window manager hands the focus out as it maps a window.
            QVERIFY2(!QTest::qWaitFor([&] { return !focusedOn(&main)(); }, 1500), qPrintable(label));

            // Activated as a switcher or a pager does it.
            xdotool({"windowactivate", QString::number(prompt->winId())});
            QVERIFY2(QTest::qWaitFor(focusedOn(prompt), test::within(5000)), qPrintable(label));
            auto *record = prompt->rootObject()->findChild<QQuickItem *>(QStringLiteral("recordButton"));
            QVERIFY(record);
            auto *ring = record->findChild<QQuickItem *>(QStringLiteral("focusRing"));
            QVERIFY(ring && !ring->isVisible());
            // Plain buttons: held down, they are drawn as before.
            for (const char *name : {"recordButton", "notNowButton"}) {
                auto *button = prompt->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
                QQmlProperty down(button, QStringLiteral("down"));
                QVERIFY(down.write(true));
                QCOMPARE(button->property("background").value<QQuickItem *>()->opacity(), 1.0);
                QVERIFY(down.reset());
            }
            for (const QString &key : keys) {
                if (key == QStringLiteral("Tab") && !record->hasActiveFocus()) {
                    xdotool({"key", key});
                    QVERIFY2(QTest::qWaitFor([&] { return record->hasActiveFocus(); }, test::within(5000)),
                        qPrintable(label));
                    QVERIFY(ring->isVisible());
                    continue;
                }
                xdotool({"key", key});
                if (key == QStringLiteral("Escape")) {
                    QVERIFY2(
                        !QTest::qWaitFor([&] { return !coordinator.promptPanel(); }, 1000), "Escape closed the prompt");
                    QVERIFY(!coordinator.detector().handled().contains(meeting.key));
                }
            }
            QVERIFY2(
                QTest::qWaitFor([&] { return !coordinator.promptPanel(); }, test::within(5000)), qPrintable(label));
            QVERIFY(coordinator.detector().handled().contains(meeting.key));
            QVERIFY(QTest::qWaitFor(focusedOn(&main), test::within(5000)));
        }

        // The recording window: a click on it (on its running time, away from
        // the buttons) gives it the keyboard; Tab reaches pause, which Space
        // presses, then stop, which Return presses.
        coordinator.showDemoHUD();
        FloatingPanel *hud = coordinator.hudPanel();
        QVERIFY(hud && coordinator.hudState());
        QVERIFY(QTest::qWaitForWindowExposed(hud));
        QVERIFY(!QTest::qWaitFor([&] { return !focusedOn(&main)(); }, 1500));
        auto *pause = hud->rootObject()->findChild<QQuickItem *>(QStringLiteral("pauseButton"));
        auto *stop = hud->rootObject()->findChild<QQuickItem *>(QStringLiteral("stopButton"));
        QVERIFY(pause && stop);
        auto *elapsed = hud->rootObject()->findChild<QQuickItem *>(QStringLiteral("hudElapsed"));
        QVERIFY(elapsed);
        const QPoint clickAt = hud->mapToGlobal(elapsed->mapToScene(elapsed->boundingRect().center()).toPoint());
        xdotool({"mousemove", "--sync", QString::number(clickAt.x()), QString::number(clickAt.y())});
        xdotool({"click", "1"});
        QVERIFY(QTest::qWaitFor(focusedOn(hud), test::within(5000)));
        const bool pausedBefore = coordinator.hudState()->isPaused();
        xdotool({"key", "Tab"});
        QVERIFY(QTest::qWaitFor([&] { return pause->hasActiveFocus(); }, test::within(5000)));
        auto *pauseRing = pause->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(pauseRing && pauseRing->isVisible());
        xdotool({"key", "space"});
        QVERIFY(
            QTest::qWaitFor([&] { return coordinator.hudState()->isPaused() != pausedBefore; }, test::within(5000)));
        xdotool({"key", "Tab"});
        QVERIFY(QTest::qWaitFor([&] { return stop->hasActiveFocus(); }, test::within(5000)));
        auto *stopRing = stop->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(stopRing && stopRing->isVisible() && !pauseRing->isVisible());
        xdotool({"key", "Return"});
        QVERIFY(QTest::qWaitFor([&] { return !coordinator.hudPanel(); }, test::within(5000)));
        QVERIFY(QTest::qWaitFor(focusedOn(&main), test::within(5000)));
    }

    // The recording window is too small to hold a tool tip: a button's tip,
    // shown as the pointer rests on it, must not take the click meant for it.
    void hudButtonsTakeAClickWhileTheirTipShows()
    {
        PanelsRig rig;
        MeetingRecordingCoordinator &coordinator = rig.coordinator;
        coordinator.showDemoHUD();
        FloatingPanel *hud = coordinator.hudPanel();
        QVERIFY(hud && coordinator.hudState());
        QVERIFY(QTest::qWaitForWindowExposed(hud));
        const auto tipShows = [](const QString &label) {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            return std::any_of(windows.begin(), windows.end(), [&](const QWindow *w) {
                return w->isVisible() && w->type() == Qt::ToolTip && w->property("label").toString() == label;
            });
        };
        const auto clickAfterRest = [&](const char *name) {
            auto *button = hud->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
            QVERIFY(button);
            const QPoint at = hud->mapToGlobal(button->mapToScene(button->boundingRect().center()).toPoint());
            xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
            const QString hint = button->property("hint").toString();
            QVERIFY2(QTest::qWaitFor([&] { return tipShows(hint); }, test::within(3000)), qPrintable(hint));
            xdotool({"click", "1"});
        };
        const bool pausedBefore = coordinator.hudState()->isPaused();
        clickAfterRest("pauseButton");
        QVERIFY2(
            QTest::qWaitFor([&] { return coordinator.hudState()->isPaused() != pausedBefore; }, test::within(3000)),
            "the click on pause was taken by its tip");
        clickAfterRest("stopButton");
        QVERIFY2(QTest::qWaitFor([&] { return !coordinator.hudPanel(); }, test::within(3000)),
            "the click on stop was taken by its tip");
    }

    // A window that has only the older WM_NAME still has its title read.
    void titleWithoutTheNewerNameIsRead()
    {
        QWindow window;
        window.setTitle(QStringLiteral("Zoom Meeting"));
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(QProcess::execute(
                     QStringLiteral("xprop"), {"-id", QString::number(window.winId()), "-remove", "_NET_WM_NAME"}),
            0);
        const auto titled = [] {
            const auto windows = platform::listWindows();
            return std::any_of(windows.begin(), windows.end(), [](const platform::WindowFacts &w) {
                return w.pid == getpid() && w.title == QStringLiteral("Zoom Meeting");
            });
        };
        QVERIFY(QTest::qWaitFor(titled, 5000));
    }

    void ownWindowIsSeenAsAMeeting()
    {
        QWindow window;
        window.setTitle(QStringLiteral("Zoom Meeting"));
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto source = std::shared_ptr<MeetingWindowSource>(makeDesktopWindowSource());
        std::optional<QList<OwnedWindow>> windows;
        const auto ours = [&] {
            windows = source->windows();
            if (!windows)
                return false;
            return std::any_of(windows->begin(), windows->end(),
                [](const OwnedWindow &w) { return w.pid == getpid() && w.title == QStringLiteral("Zoom Meeting"); });
        };
        QVERIFY2(QTest::qWaitFor(ours, 5000), "our window is not in the client list");
        const auto it
            = std::find_if(windows->begin(), windows->end(), [](const OwnedWindow &w) { return w.pid == getpid(); });
        // Named by its window class: the application name this test gave it.
        QCOMPARE(it->identity.toLower(), QStringLiteral("zoom"));
        QVERIFY(source->isApplicationRunning(it->identity));
        QVERIFY(!source->isApplicationRunning(QStringLiteral("no-such-application")));

        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("settings.ini")));
        MeetingDetector detector(source, prefs);
        const auto meetings = detector.currentMeetings();
        QCOMPARE(meetings.size(), 1);
        QCOMPARE(meetings.first().meetingName, QStringLiteral("Zoom meeting"));
        QVERIFY(detector.titlesReadable());

        // With its last window closed the application still runs.
        const QString identity = it->identity;
        window.close();
        QVERIFY(QTest::qWaitFor(
            [&] {
                windows = source->windows();
                return windows && std::none_of(windows->begin(), windows->end(), [](const OwnedWindow &w) {
                    return w.pid == getpid();
                });
            },
            5000));
        QVERIFY(source->isApplicationRunning(identity));

        // Polls read the list on a worker, all over the one connection the
        // process keeps.
        detector.setPollInterval(std::chrono::hours(1));
        QCoro::waitFor(detector.start());
        for (int i = 0; i < 3; ++i)
            QCoro::waitFor(detector.pollNow());
        QCOMPARE(platform::WindowLister::shared().connectionsOpened(), 1);
    }

    // Only a window on screen shows a meeting: not one minimised or on
    // another desktop; one on every desktop shows on each. Its application
    // runs all the while.
    void onlyWindowsOnScreenShowMeetings()
    {
        QWindow window;
        window.setTitle(QStringLiteral("Zoom Meeting"));
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString id = QString::number(window.winId());

        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("settings.ini")));
        auto source = std::shared_ptr<MeetingWindowSource>(makeDesktopWindowSource());
        MeetingDetector detector(source, prefs);
        const auto meetingShown = [&] { return detector.currentMeetings().size() == 1; };
        QVERIFY2(QTest::qWaitFor(meetingShown, test::within(5000)), "the window shows no meeting");
        const QString identity = detector.currentMeetings().constFirst().bundleID;

        struct Step
        {
            const char *label;
            QStringList xdotool;
            bool shown;
        };
        const Step steps[] = {
            {"minimised", {"windowminimize", "--sync", id}, false},
            {"shown again", {"windowactivate", "--sync", id}, true},
            {"moved to desktop 1", {"set_desktop_for_window", id, "1"}, false},
            {"desktop 1 shown", {"set_desktop", "1"}, true},
            {"desktop 0 shown", {"set_desktop", "0"}, false},
            {"on every desktop", {"set_desktop_for_window", id, "-1"}, true},
            {"on every desktop, desktop 1 shown", {"set_desktop", "1"}, true},
            {"on desktop 1 alone, desktop 1 shown", {"set_desktop_for_window", id, "1"}, true},
            {"back on desktop 0", {"set_desktop_for_window", id, "0"}, false},
        };
        for (const Step &step : steps) {
            xdotool(step.xdotool);
            QVERIFY2(QTest::qWaitFor([&] { return meetingShown() == step.shown; }, test::within(5000)), step.label);
            QVERIFY2(source->isApplicationRunning(identity), step.label);
            // With the meeting off screen no title is readable: ours is the only window.
            QCOMPARE(detector.titlesReadable(), step.shown);
        }
        xdotool({"set_desktop", "0"});
    }

    // An X server that quits and comes back is read again on a new connection.
    void listerReconnectsToARestartedServer()
    {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return server.canReadLine(); }, 10000));
        const QByteArray display = ':' + server.readLine().trimmed();
        platform::WindowLister lister(display);
        (void)lister.list();
        (void)lister.list();
        QCOMPARE(lister.connectionsOpened(), 1);

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QVERIFY(lister.list().isEmpty());
        QCOMPARE(lister.connectionsOpened(), 1);

        server.start(QStringLiteral("Xvfb"), {QString::fromLatin1(display), "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                (void)lister.list();
                return lister.connectionsOpened() == 2;
            },
            10000));
        server.terminate();
        server.waitForFinished(10000);
    }
};

int main(int argc, char *argv[])
{
    // The window class Qt gives our windows comes from the application name.
    QCoreApplication::setApplicationName(QStringLiteral("zoom"));
    QGuiApplication app(argc, argv);
    DesktopWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_windows.moc"
