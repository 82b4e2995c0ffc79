// The launch sequence's order, its flags, its missing subsystems, and that it
// runs again, whole, each time the main window is shown.
#include "session/AppState.h"
#include "core/BackupRecovery.h"
#include "app/LaunchSequence.h"
#include "core/GlobalHotKey.h"
#include "core/PendingUploadRetrier.h"
#include "core/MeetingCoordinator.h"
#include "core/QuickRecorder.h"
#include "core/TokenStore.h"
#include "core/UpdateChecker.h"
#include "platform/NetworkWatch.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

using Trace = QStringList;

// Suspends for a moment, as the real operations do.
QCoro::Task<void> aMoment()
{
    // The timer lives in the coroutine's frame, so it stays alive while the coroutine is suspended
    // on it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
}

// Keeps the action it is given, so a test can press the key by calling fire().
struct FakeHotKey : GlobalHotKey
{
    explicit FakeHotKey(Trace &t)
        : trace(t)
    { }
    void setOnFire(std::function<void()> action) override
    {
        trace << QStringLiteral("hotkey.onFire");
        // Assigning replaces the earlier action. After several launches one press therefore still
        // gives a single "toggle".
        fire = std::move(action);
    }
    void registerHotKey() override { trace << QStringLiteral("hotkey.register"); }
    Trace &trace;
    std::function<void()> fire;
};

// Reports no update and a check that ends at once; only the start of periodic checks leaves a
// trace entry.
struct FakeUpdates : UpdateChecker
{
    explicit FakeUpdates(Trace &t)
        : trace(t)
    { }
    bool available() const override { return false; }
    QString availableVersion() const override { return {}; }
    QUrl availableUrl() const override { return {}; }
    QString availableNotes() const override { return {}; }
    bool lastCheckFailed() const override { return false; }
    QString currentVersion() const override { return QStringLiteral("1.0.0"); }
    void startPeriodicChecks() override { trace << QStringLiteral("updates.start"); }
    QCoro::Task<void> check(bool, bool) override { co_return; }
    void dismiss() override { }
    Trace &trace;
};

// Turns each call into one trace entry that carries its arguments, so comparing traces also checks
// what the launch passed on.
struct FakeMeetings : MeetingCoordinator
{
    explicit FakeMeetings(Trace &t)
        : trace(t)
    { }
    void attach(QuickRecorder *recorder, AppState *) override
    {
        // A null recorder gets an entry of its own, so a launch that forgot to pass the recorder
        // fails the comparison.
        trace << (recorder ? QStringLiteral("meetings.attach") : QStringLiteral("meetings.attach(no recorder)"));
    }
    void hideHUD() override { trace << QStringLiteral("meetings.hideHUD"); }
    void showPrompt(const MeetingCandidate &c) override
    {
        // The four-argument form of arg() fills the places in one pass, so a percent sign inside a
        // field is not taken for a place marker.
        trace << QStringLiteral("prompt:%1|%2|%3|%4").arg(c.bundleID, c.appName, c.meetingName, c.key);
    }
    void showDemoHUD() override { trace << QStringLiteral("demoHUD"); }
    void dumpWindows() override { trace << QStringLiteral("dumpWindows"); }
    void runHUDClickSelfTest() override { trace << QStringLiteral("hudClicks"); }
    void runPauseSelfTest(const std::optional<QString> &target) override
    {
        trace << QStringLiteral("pause:") + target.value_or(QStringLiteral("<none>"));
    }
    void runGateSelfTest() override { trace << QStringLiteral("gate"); }
    void runQuitSelfTest(bool viaMeeting) override
    {
        trace << QStringLiteral("quit:") + (viaMeeting ? QStringLiteral("meeting") : QStringLiteral("plain"));
    }
    Trace &trace;
};

struct FakeRecorder : IdleQuickRecorder
{
    explicit FakeRecorder(Trace &t)
        : trace(t)
    { }
    void showDemoRecording() override
    {
        trace << QStringLiteral("demoBanner");
        // The base still does its part, because orderWithEveryFlag() expects phase() to be
        // Recording after the demo banner.
        IdleQuickRecorder::showDemoRecording();
    }
    QCoro::Task<void> toggleRecording() override
    {
        trace << QStringLiteral("toggle");
        co_return;
    }
    Trace &trace;
};

struct FakeUploads : PendingUploadRetrier
{
    explicit FakeUploads(Trace &t)
        : trace(t)
    { }
    QCoro::Task<void> retryAll() override
    {
        trace << QStringLiteral("uploads.begin");
        // Suspends between the two entries. A launch that did not await the uploads would let
        // "backups.begin" in before "uploads.end".
        co_await aMoment();
        trace << QStringLiteral("uploads.end");
    }
    Trace &trace;
};

// Suspends like FakeUploads, so a run that counted itself finished before the scan was done would
// lack "backups.end" in its trace.
struct FakeBackups : NoBackupRecovery
{
    explicit FakeBackups(Trace &t)
        : trace(t)
    { }
    QCoro::Task<void> scan() override
    {
        trace << QStringLiteral("backups.begin");
        co_await aMoment();
        trace << QStringLiteral("backups.end");
    }
    Trace &trace;
};

// The fakes and one trace they all write to, which makes the order of calls across subsystems
// visible. The steps it hands out point back into it, so a World has to outlive the LaunchSequence
// built from them; the tests declare it first.
struct World
{
    // Comes before the fakes, which hold references to it, so it is built first and destroyed
    // last.
    Trace trace;
    FakeHotKey hotKey {trace};
    FakeUpdates updates {trace};
    FakeMeetings meetings {trace};
    FakeRecorder recorder {trace};
    FakeUploads uploads {trace};
    FakeBackups backups {trace};

    LaunchSteps steps(const QStringList &arguments)
    {
        LaunchSteps s;
        s.wireDelegate = [this] { trace << QStringLiteral("delegate"); };
        s.hotKey = &hotKey;
        // Ends in FakeRecorder::toggleRecording(). The tests look for "toggle" right after fire()
        // returns, without running the event loop.
        s.onHotKey = [this] { recorder.toggleRecordingLater(); };
        s.updates = &updates;
        s.meetings = &meetings;
        s.recorder = &recorder;
        s.arguments = arguments;
        // The captured pointer lives in the lambda object, not in the coroutine's frame, and is
        // used again after the suspension. The steps holding this lambda must therefore stay alive
        // until the task is done.
        s.restoreSession = [this]() -> QCoro::Task<void> {
            trace << QStringLiteral("restore.begin");
            co_await aMoment();
            trace << QStringLiteral("restore.end");
        };
        s.uploads = &uploads;
        s.backups = &backups;
        // appState, network and resumeImports are left unset here; the tests that need them fill
        // them in on the returned steps.
        return s;
    }
};

// The flags stand in the reverse of the order their steps run in, so the expected trace cannot
// come from walking the arguments. The program name and the unknown flag must add nothing.
const QStringList allFlags {
    QStringLiteral("quillet"),
    QStringLiteral("--quillet-selftest-quit-via-meeting"),
    QStringLiteral("--quillet-selftest-quit-during-recording"),
    QStringLiteral("--quillet-selftest-meeting-gate"),
    QStringLiteral("--quillet-selftest-pause-target=com.example.app"),
    QStringLiteral("--quillet-selftest-pause"),
    QStringLiteral("--quillet-selftest-hud-clicks"),
    QStringLiteral("--quillet-dump-meeting-windows"),
    QStringLiteral("--quillet-demo-recording-banner"),
    QStringLiteral("--quillet-demo-meeting-hud"),
    QStringLiteral("--quillet-demo-meeting-prompt"),
    QStringLiteral("--unknown-flag"),
};

} // namespace

// Each test builds steps, runs a LaunchSequence to its end and compares the trace.
// QCoro::waitFor() spins an event loop until the task completes, which lets the fakes' timers
// fire.
class LaunchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void orderWithEveryFlag()
    {
        World w;
        LaunchSequence launch(w.steps(allFlags));
        QCoro::waitFor(launch.run());
        // Ten known flags give eight steps, since the pause target and "via meeting" only alter
        // the pause and quit steps. The gate and quit steps come after the session is restored,
        // the other flag steps before it.
        const Trace expected {
            "delegate",
            "hotkey.onFire",
            "hotkey.register",
            "updates.start",
            "meetings.attach",
            "prompt:us.zoom.xos|Zoom|Demo meeting (QA)|demo",
            "demoHUD",
            "demoBanner",
            "dumpWindows",
            "hudClicks",
            "pause:com.example.app",
            "restore.begin",
            "restore.end",
            "gate",
            "quit:meeting",
            "uploads.begin",
            "uploads.end",
            "backups.begin",
            "backups.end",
        };
        QCOMPARE(w.trace, expected);
        // finished() is a count of completed runs, as runsAgainEachTimeTheWindowIsShown() shows,
        // so one run makes it true here.
        QVERIFY(launch.finished());
        QCOMPARE(w.recorder.phase(), QuickRecorder::Phase::Recording);
        // The hot key toggles the quick recorder.
        w.trace.clear();
        // Calls the action stored by setOnFire() during the run, as a key press would.
        w.hotKey.fire();
        QCOMPARE(w.trace, Trace {"toggle"});
    }

    void flags_data()
    {
        // flagSteps holds only the entries the flags add; flags() takes out the steps that every
        // launch makes.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("flagSteps");
        QTest::newRow("none") << QStringList {} << QStringList {};
        QTest::newRow("pause without target")
            << QStringList {"--quillet-selftest-pause"} << QStringList {"pause:<none>"};
        QTest::newRow("target without pause") << QStringList {"--quillet-selftest-pause-target=x"} << QStringList {};
        // The first argument starting with the prefix wins, so "c" is ignored. Every occurrence of
        // the prefix is then removed from it, which leaves "a" and "b" joined as "ab".
        QTest::newRow("first target, prefix removed everywhere") << QStringList {
            "--quillet-selftest-pause-target=a--quillet-selftest-pause-target=b", "--quillet-selftest-pause-target=c",
            "--quillet-selftest-pause"} << QStringList {"pause:ab"};
        // This flag only picks the variant of the quit step; without the quit flag there is no
        // step to alter.
        QTest::newRow("via meeting alone") << QStringList {"--quillet-selftest-quit-via-meeting"} << QStringList {};
        QTest::newRow("quit plain") << QStringList {"--quillet-selftest-quit-during-recording"}
                                    << QStringList {"quit:plain"};
        // A flag has to match whole and in the same case, so neither a capital letter nor an added
        // "=1" is accepted.
        QTest::newRow("case matters") << QStringList {"--Quillet-demo-meeting-hud", "--quillet-demo-meeting-hud=1"}
                                      << QStringList {};
    }

    void flags()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, flagSteps);
        World w;
        LaunchSequence launch(w.steps(arguments));
        QCoro::waitFor(launch.run());
        // The steps of a launch without flags. No resumeImports is set, so "imports" is not among
        // them.
        static const QStringList fixed {"delegate", "hotkey.onFire", "hotkey.register", "updates.start",
            "meetings.attach", "restore.begin", "restore.end", "uploads.begin", "uploads.end", "backups.begin",
            "backups.end"};
        // removeOne() takes out a single match, so a fixed step that ran twice leaves a copy
        // behind and fails the comparison. The flag steps keep their order.
        QStringList flagsSeen = w.trace;
        for (const QString &step : fixed)
            flagsSeen.removeOne(step);
        QCOMPARE(flagsSeen, flagSteps);
    }

    // The main window closed and shown again, or shown while a run is still
    // going, runs every step again, the flags included. What a run connects
    // is not added to: the hot key's action is replaced, and a sign-in after
    // three runs recovers kept audio once.
    void runsAgainEachTimeTheWindowIsShown()
    {
        World w;
        // The token store and network manager are handed to the state by pointer, so they are
        // declared before it and outlive it.
        InMemoryTokenStore tokens;
        QNetworkAccessManager nam;
        AppState state(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &tokens, &nam);
        // One flag is enough to show that flag steps are repeated on later runs.
        LaunchSteps steps = w.steps({QStringLiteral("--quillet-demo-meeting-hud")});
        steps.appState = &state;
        LaunchSequence launch(std::move(steps));
        QCoro::waitFor(launch.run());
        // The first run's trace is the measure for the later ones; the trace is cleared before
        // each, since entries only accumulate.
        const Trace once = w.trace;
        QVERIFY(once.contains(QStringLiteral("demoHUD")));

        w.trace.clear();
        QCoro::waitFor(launch.run());
        QCOMPARE(w.trace, once);
        w.trace.clear();
        // start() does not wait for the run, so the event loop is spun until the count reaches
        // three: two awaited runs and this one.
        launch.start();
        QTRY_COMPARE(launch.finished(), 3);
        QCOMPARE(launch.started(), 3);
        QCOMPARE(w.trace, once);

        w.trace.clear();
        w.hotKey.fire();
        QCOMPARE(w.trace, Trace {"toggle"});

        w.trace.clear();
        TokenResponse response;
        response.accessToken = QStringLiteral("t");
        response.user.id = QStringLiteral("u1");
        QCoro::waitFor(state.signIn(response));
        // One recovery round. If each of the three runs had added its own connection, sign-in
        // would give twelve entries instead of these four.
        const Trace round {"uploads.begin", "uploads.end", "backups.begin", "backups.end"};
        // Waiting for signIn() does not cover the round it sets off, so the trace is polled until
        // the round is complete.
        QTRY_COMPARE(w.trace, round);
        // Leaves time for a surplus round to show up before the trace is compared again.
        QTest::qWait(50);
        QCOMPARE(w.trace, round);
    }

    // Audio kept while nobody was signed in goes up at the next sign-in, and
    // backups are judged again with it, without waiting for a relaunch.
    void signingInRecoversKeptAudioAgain()
    {
        World w;
        InMemoryTokenStore tokens;
        QNetworkAccessManager nam;
        AppState state(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &tokens, &nam);
        LaunchSteps steps = w.steps({});
        steps.appState = &state;
        // Leaves its entry without suspending, and so marks where the imports come in a round.
        steps.resumeImports = [&w]() -> QCoro::Task<int> {
            w.trace << QStringLiteral("imports");
            co_return 0;
        };
        LaunchSequence launch(std::move(steps));
        QCoro::waitFor(launch.run());
        QVERIFY(!state.isSignedIn());
        const Trace round {"imports", "uploads.begin", "uploads.end", "backups.begin", "backups.end"};
        // Compares only the last five entries: the launch ends with a full round even though
        // nobody is signed in.
        QCOMPARE(w.trace.mid(w.trace.size() - round.size()), round);

        w.trace.clear();
        TokenResponse response;
        response.accessToken = QStringLiteral("t");
        response.user.id = QStringLiteral("u1");
        QCoro::waitFor(state.signIn(response));
        QTRY_COMPARE(w.trace, round);
        // Signing in again as the same user while signed in changes nothing.
        QCoro::waitFor(state.signIn(response));
        // A round started by the second sign-in would add its entries within this time.
        QTest::qWait(50);
        QCOMPARE(w.trace, round);
    }

    // An import whose processing the service refused, and audio kept while it
    // was out of reach, are asked for again when the network comes back, not
    // only at the next launch; only once the launch's own round is done, and
    // only while someone is signed in.
    void networkComingBackRecoversKeptAudioAgain()
    {
        World w;
        InMemoryTokenStore tokens;
        QNetworkAccessManager nam;
        AppState state(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &tokens, &nam);
        // Lets the test decide when the network comes back, through goOnline().
        FakeNetworkWatch network;
        LaunchSteps steps = w.steps({});
        steps.appState = &state;
        steps.network = &network;
        steps.resumeImports = [&w]() -> QCoro::Task<int> {
            w.trace << QStringLiteral("imports");
            co_return 0;
        };
        LaunchSequence launch(std::move(steps));
        network.goOnline(); // before the launch: its own round comes
        QVERIFY(w.trace.isEmpty());
        QCoro::waitFor(launch.run());
        // The test never starts the watch itself, so this shows that the run did.
        QVERIFY(network.started());
        const Trace round {"imports", "uploads.begin", "uploads.end", "backups.begin", "backups.end"};
        QCOMPARE(w.trace.mid(w.trace.size() - round.size()), round);

        w.trace.clear();
        network.goOnline(); // signed out: nothing is sent
        QVERIFY(w.trace.isEmpty());
        TokenResponse response;
        response.accessToken = QStringLiteral("t");
        response.user.id = QStringLiteral("u1");
        QCoro::waitFor(state.signIn(response));
        // The sign-in's round has to end before the trace is cleared, or its last entries would
        // mix with those of the next one.
        QTRY_COMPARE(w.trace, round);

        w.trace.clear();
        // The same signal that did nothing while signed out now brings a whole round.
        network.goOnline();
        QTRY_COMPARE(w.trace, round);
    }

    // Sets no subsystem pointer and no callback but restoreSession. With every flag given, each
    // flag step also meets its missing subsystem, and the run must still reach its end.
    void missingSubsystemsAreSkipped()
    {
        Trace trace;
        LaunchSteps steps;
        steps.arguments = allFlags;
        steps.restoreSession = [&trace]() -> QCoro::Task<void> {
            trace << QStringLiteral("restore");
            co_return;
        };
        LaunchSequence launch(std::move(steps));
        QCoro::waitFor(launch.run());
        QCOMPARE(trace, Trace {"restore"});
        QVERIFY(launch.finished());
    }
};

// Provides a QCoreApplication only: the timers and network classes need an event loop, but no
// display.
QTEST_GUILESS_MAIN(LaunchTest)
#include "tst_launch.moc"
