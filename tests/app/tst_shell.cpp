// Web links, the Record menu and update command, the quit path (also on
// SIGTERM and SIGINT) and notification clicks.
#include "app/AppDelegate.h"
#include "session/AppState.h"
#include "app/GlobalHotKeyManager.h"
#include "core/MeetingCoordinator.h"
#include "core/QuickRecorder.h"
#include "app/Shell.h"
#include "core/TokenStore.h"
#include "core/UpdateChecker.h"
#include "platform/UrlOpener.h"
#include "core/WebLinks.h"
#include "RecorderTestSupport.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace quillet;
using namespace quillet::test;

namespace {

// Stands in for the real recorder: tests set the phase and elapsed time directly and count the
// calls that reach it. Nothing advances by itself, so a phase holds until a test, cancel() or
// prepareForQuit() changes it.
class ScriptedRecorder : public QuickRecorder
{
public:
    Phase phase() const override { return m_phase; }
    double elapsed() const override { return m_elapsed; }
    bool isPaused() const override { return false; }
    QString micCaptureNotice() const override { return {}; }
    QString confirmedSystemAudioTarget() const override { return {}; }
    QString useCaseLabel() const override { return QStringLiteral("General"); }
    // Counts the call and finishes without suspending. The phase stays as it was, so a test that
    // needs a running recording has to call setPhase() itself.
    QCoro::Task<void> toggleRecording() override
    {
        ++toggles;
        co_return;
    }
    void togglePause() override { }
    QCoro::Task<void> stop() override { co_return; }
    void cancel() override
    {
        ++cancels;
        setPhase(Phase::Ready);
    }
    // Yields a kept recording only when one was running, and leaves Recording as it does so. A
    // second call would therefore return nothing, which is why the tests look at the call counter
    // as well as at the console output.
    std::optional<KeptRecording> prepareForQuit() override
    {
        // Counted before the phase check, so a quit with nothing to keep still shows that the
        // recorder was asked.
        ++quitPreparations;
        if (m_phase != Phase::Recording)
            return std::nullopt;
        setPhase(Phase::Ready);
        return KeptRecording {QStringLiteral("A1B2.m4a"), 61.6};
    }
    void showDemoRecording() override { setPhase(Phase::Recording); }
    // Emits changed() on each call, even when the phase is the same. Set m_elapsed first if
    // listeners are to read both values together.
    void setPhase(Phase p)
    {
        m_phase = p;
        Q_EMIT changed();
    }
    Phase m_phase = Phase::Ready;
    double m_elapsed = 0;
    int toggles = 0;
    int cancels = 0;
    int quitPreparations = 0;
};

// Stands in for the update checker. The outcome is set through m_available and m_failed before the
// command runs; check() leaves both alone and only notes its arguments, so what the shell shows
// afterwards depends on the values the test chose.
class ScriptedUpdates : public UpdateChecker
{
public:
    bool available() const override { return m_available; }
    QString availableVersion() const override { return QStringLiteral("2.0.0"); }
    QUrl availableUrl() const override { return {}; }
    QString availableNotes() const override { return {}; }
    bool lastCheckFailed() const override { return m_failed; }
    QString currentVersion() const override { return QStringLiteral("1.0.0"); }
    void startPeriodicChecks() override { }
    QCoro::Task<void> check(bool respectDismissed, bool reportFailure) override
    {
        lastRespectDismissed = respectDismissed;
        lastReportFailure = reportFailure;
        ++checks;
        co_return;
    }
    void dismiss() override { }
    bool m_available = false;
    bool m_failed = false;
    int checks = 0;
    // Both flags start at the opposite of what the menu command must pass (false and true), so the
    // test cannot pass on values that were never written.
    bool lastRespectDismissed = true;
    bool lastReportFailure = false;
};

// Ignores everything but hideHUD(), whose count shows how often the quit path reached the meeting
// side.
struct CountingMeetings : MeetingCoordinator
{
    void attach(QuickRecorder *, AppState *) override { }
    void hideHUD() override { ++hides; }
    void showPrompt(const MeetingCandidate &) override { }
    void showDemoHUD() override { }
    void dumpWindows() override { }
    void runHUDClickSelfTest() override { }
    void runPauseSelfTest(const std::optional<QString> &) override { }
    void runGateSelfTest() override { }
    void runQuitSelfTest(bool) override { }
    int hides = 0;
};

} // namespace

using Phase = QuickRecorder::Phase;
// Lets Phase be used as a QTest data column, as quitKeepsRecordingOnce_data() does. The macro has
// to stand at global scope, outside the anonymous namespace, and ahead of the first use of the
// type as a column.
Q_DECLARE_METATYPE(quillet::QuickRecorder::Phase)

class ShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a service base, a path and the expected link; an empty link means that none
    // may be made. The path replaces the base's own path and is not appended to it: with base
    // .../api, "/share/tok" gives /share/tok and not /api/share/tok.
    void webLinks_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("link");
        const QString base = QStringLiteral("https://api.quillet.app/api");
        QTest::newRow("share") << base << "/share/tok"
                               << "https://api.quillet.app/share/tok";
        QTest::newRow("recording page") << base << "/app/recording/r1"
                                        << "https://api.quillet.app/app/recording/r1";
        QTest::newRow("no leading slash") << base << "share/x"
                                          << "";
        // An empty path is accepted and gives the bare origin, unlike a non-empty path without a
        // leading slash, which is refused.
        QTest::newRow("empty") << base << ""
                               << "https://api.quillet.app";
        QTest::newRow("question mark stays in the path") << base << "/share/a?b=1"
                                                         << "https://api.quillet.app/share/a%3Fb=1";
        QTest::newRow("hash stays in the path") << base << "/share/a#b"
                                                << "https://api.quillet.app/share/a%23b";
        // Existing escapes must come through unchanged: %2F neither turns into a slash, which
        // would split the segment, nor gets escaped again into %252F.
        QTest::newRow("escapes of a token stay in its segment") << base << "/share/a%2Fb%25"
                                                                << "https://api.quillet.app/share/a%2Fb%25";
        QTest::newRow("no host") << "file:///api"
                                 << "/share/t"
                                 << "";
        QTest::newRow("port kept, query dropped") << "http://127.0.0.1:8080/api?x=1"
                                                  << "/share/t"
                                                  << "http://127.0.0.1:8080/share/t";
    }

    // The first comparison covers the refused rows: a result must exist exactly when the row names
    // a link. The text is compared fully encoded, because the rows differ in their escapes, such
    // as %3F for a question mark that belongs to the path.
    void webLinks()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, link);
        const auto made = makeWebLink(path, QUrl(base));
        QCOMPARE(made.has_value(), !link.isEmpty());
        if (made)
            QCOMPARE(made->toString(QUrl::FullyEncoded), link);
    }

    // Only http and https URLs that name a host may be opened. The last row has an accepted scheme
    // but an empty host, so a check of the scheme alone would let it through.
    void urlOpenerRefusesOtherSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://quillet.app/download" << true;
        QTest::newRow("http") << "http://example.com/x" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "app.quillet.macos://handoff" << false;
        QTest::newRow("no host") << "https:///path" << false;
    }

    void urlOpenerRefusesOtherSchemes()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        RecordingUrlOpener opener;
        // Only the opener is supplied; opening a URL has to work with the other three
        // collaborators null.
        Shell shell(nullptr, nullptr, nullptr, &opener);
        QCOMPARE(shell.openUrl(QUrl(url)), opened);
        // The return value alone is not enough: a refused URL must also never have been handed to
        // the opener.
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
    }

    // The Record menu's and the tray's start/stop item over the shipped quick
    // recorder, whoever is signed in (nobody, or a session still being
    // restored): it starts a recording when ready, done or failed, stops a
    // running one, and is disabled while the last recording's file is
    // completed, uploaded or processed.
    void recordMenu_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("phase");
        const QStringList phases {
            "ready", "recording", "completing its file", "uploading", "processing", "done", "failed"};
        // Crosses three sessions with seven phases, 21 rows in all. The expectations in
        // recordMenu() depend on the phase only, which is how the table shows that the session
        // makes no difference to the item.
        for (const char *session : {"signed in", "restoring", "signed out"}) {
            for (const QString &phase : phases)
                QTest::addRow("%s, %s", session, qPrintable(phase)) << QString::fromLatin1(session) << phase;
        }
    }

    // Drives the real model to the wanted phase, reads the menu and tray, chooses the item, then
    // lets everything still pending finish. The service's answers have to be set before the
    // recording is stopped, because stopping sets off the upload and the status requests.
    void recordMenu()
    {
        QFETCH(QString, session);
        QFETCH(QString, phase);
        ModelRig rig;
        Shell shell(rig.model.get(), nullptr, nullptr, nullptr);
        GlobalHotKeyManager hotKey(std::make_unique<FakeHotKeyGrabber>());
        hotKey.registerHotKey();
        shell.setHotKey(&hotKey);
        if (session == u"signed in")
            rig.signIn();
        else if (session == u"signed out")
            QCoro::waitFor(rig.state->restoreSession()); // no stored session
        QCOMPARE(rig.state->isSignedIn(), session == u"signed in");
        // The "restoring" rows take neither branch above: a rig whose session was never restored
        // or signed in is still loading, and this line makes sure of it.
        QCOMPARE(rig.state->authState() == AppState::AuthState::Loading, session == u"restoring");

        // The phase is reached as a recording reaches it, the service holding
        // the step that follows.
        const auto calledFor
            = [&](const QString &call) { return QTest::qWaitFor([&] { return rig.calls().contains(call); }); };
        if (phase == u"uploading" || phase == u"completing its file")
            rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::stall());
        else if (phase == u"failed")
            rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::error(500, "Storage is down."));
        // Only the "done" rows get a finished status. The others stay queued, so a recording that
        // gets this far is still being processed.
        rig.statuses({statusJson(phase == u"done" ? QStringLiteral("ready") : QStringLiteral("queued"))});
        // Holds back the status answer, so the menu is read while the request is open and the
        // phase cannot move on in the meantime.
        if (phase == u"processing")
            rig.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::stall());
        if (phase != u"ready") {
            rig.record();
            // Sets the clock to 75 seconds and ticks by hand, so the tray text is exactly 1:15
            // without any real waiting.
            rig.recorderClock = 75;
            rig.model->recorder()->timerTick();
        }
        // The file is completed on a worker; one done before the recorder
        // looks would leave no moment to read the item in.
        if (phase == u"completing its file")
            rig.mic->stopDelay = std::chrono::milliseconds(300);
        // Keeps the running stop so the phases in the middle of it can be looked at. A QCoro task
        // starts running when it is called, so the recorder can already be checked for Stopping
        // below without turning the event loop. The task is waited for near the end of the test.
        std::optional<QCoro::Task<void>> stopping;
        if (phase != u"ready" && phase != u"recording")
            stopping = rig.model->stop();
        if (phase == u"completing its file")
            QCOMPARE(rig.model->recorder()->state(), AudioRecorder::State::Stopping);
        else if (phase == u"uploading")
            QVERIFY(calledFor(QStringLiteral("POST /recordings/r1/upload")));
        else if (phase == u"processing")
            QVERIFY(calledFor(QStringLiteral("GET /recordings/r1/status")));
        else if (phase == u"done")
            QTRY_COMPARE(rig.model->phase(), Phase::Done);
        else if (phase == u"failed")
            QTRY_COMPARE(rig.model->phase(), Phase::Failed);

        const bool recording = phase == u"recording";
        // Four of the seven phases enable the item. Completing, uploading and processing disable
        // it, since the last recording is still on its way.
        const bool enabled = recording || phase == u"ready" || phase == u"done" || phase == u"failed";
        QCOMPARE(rig.model->phase() == Phase::Recording, recording);
        QCOMPARE(shell.startStopTitle(),
            recording ? QStringLiteral("Stop Recording  (Super+Shift+R)")
                      : QStringLiteral("Start Recording  (Super+Shift+R)"));
        QCOMPARE(shell.startStopEnabled(), enabled);
        QCOMPARE(shell.cancelAvailable(), recording);
        QCOMPARE(shell.traySymbol(), recording ? QStringLiteral("mic.fill") : QStringLiteral("mic"));
        QCOMPARE(shell.trayText(), recording ? QStringLiteral("1:15") : QString());

        // Choosing the item does what it offers, and nothing when it is disabled.
        const Phase before = rig.model->phase();
        shell.startStopRecording();
        if (recording)
            QTRY_VERIFY(rig.model->phase() != Phase::Recording);
        else if (enabled)
            QTRY_COMPARE(rig.model->phase(), Phase::Recording);
        else
            QCOMPARE(rig.model->phase(), before);
        // Reached by the ready, done and failed rows, where choosing the item started a new
        // recording. It is cancelled here, so it adds nothing to the notifications counted below:
        // "done" stays at one and "ready" and "failed" at none.
        if (rig.model->phase() == Phase::Recording) {
            QVERIFY(shell.cancelAvailable());
            shell.cancelRecording();
            QCOMPARE(rig.model->phase(), Phase::Ready);
        }
        // What the service still holds back ends: the stopped recording is
        // followed to its end before the rig goes. Processing is announced
        // (ready, or still going after the last poll); a failed upload is
        // told in the main window only.
        const bool announced = phase == u"recording" || phase == u"processing" || phase == u"done";
        // Here the shell did the stopping, so there is no task to wait for; the notification is
        // the sign that the recording was followed to its end. It has to arrive before the service
        // stops listening, because the upload and polls need answers.
        if (recording)
            QTRY_COMPARE_WITH_TIMEOUT(rig.notifications.posted.size(), 1, 10000);
        rig.fake.stopListening();
        // The task can only be moved, so waitFor takes it out of the optional. Waiting before the
        // rig is destroyed keeps the coroutine from resuming on a model that is gone.
        if (stopping)
            QCoro::waitFor(std::move(*stopping));
        QTRY_COMPARE_WITH_TIMEOUT(rig.notifications.posted.size(), announced ? 1 : 0, 10000);
    }

    // The Record menu and the tray name the shortcut only while it works, and
    // Settings learns why it does not.
    void recordMenuNamesOnlyAWorkingShortcut_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::newRow("grabbed") << true << false << "Start Recording  (Super+Shift+R)"
                                 << "";
        QTest::newRow("no grab in this session")
            << false << false << "Start Recording"
            << "This desktop doesn't let apps set a shortcut that works in every window, so there is no shortcut "
               "for starting a recording. Use the Record menu or the tray icon instead.";
        QTest::newRow("held by another application")
            << true << true << "Start Recording"
            << "Another application is using the shortcut for starting a recording. "
               "Use the Record menu or the tray icon instead.";
    }

    // Registers the shortcut after the shell already knows the hot key, so the title has to follow
    // a later result. recordMenu() covers the other order.
    void recordMenuNamesOnlyAWorkingShortcut()
    {
        QFETCH(bool, supported);
        QFETCH(bool, taken);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        ScriptedRecorder recorder;
        Shell shell(&recorder, nullptr, nullptr, nullptr);
        QCOMPARE(shell.startStopTitle(), QStringLiteral("Start Recording")); // no hot key at all
        auto grabber = std::make_unique<FakeHotKeyGrabber>();
        grabber->setSupported(supported);
        grabber->setTaken(taken);
        // Ownership goes to the manager in the next line. This plain pointer stays usable as long
        // as hotKey lives, and lets the test change the grabber later.
        FakeHotKeyGrabber *fake = grabber.get();
        GlobalHotKeyManager hotKey(std::move(grabber));
        shell.setHotKey(&hotKey);
        QSignalSpy menu(&shell, &Shell::recorderChanged);
        hotKey.registerHotKey();
        QCOMPARE(shell.startStopTitle(), title);
        QCOMPARE(hotKey.unavailableReason(), reason);
        QCOMPARE(shell.shortcutText().isEmpty(), !title.contains(u"Super+Shift+R"));
        // The stop title follows the same rule as the start title: it names the shortcut only if
        // the registration worked.
        recorder.setPhase(Phase::Recording);
        QCOMPARE(shell.startStopTitle().contains(u"Super+Shift+R"), title.contains(u"Super+Shift+R"));
        if (taken) {
            // Nothing tries again by itself once the other application lets
            // go; a later registration takes it and the menu says so.
            fake->setTaken(false);
            // Still the one attempt from the first registerHotKey(); letting go of the key set off
            // no other.
            QCOMPARE(fake->attempts(), 1);
            // Drops the signals from the first registration and the phase change, so the count
            // below belongs to the second registration alone. The recorder is still in Recording,
            // hence the stop title.
            menu.clear();
            hotKey.registerHotKey();
            QCOMPARE(shell.startStopTitle(), QStringLiteral("Stop Recording  (Super+Shift+R)"));
            QVERIFY(menu.count() >= 1);
            QCOMPARE(hotKey.unavailableReason(), QString());
        }
    }

    // The elapsed time moves 20 times a second; the tray's menu hears none of
    // it and its text changes only when the shown second does.
    void elapsedTicksReachOnlyTheTrayText()
    {
        ScriptedRecorder recorder;
        Shell shell(&recorder, nullptr, nullptr, nullptr);
        // Set before the phase, because setPhase() emits the signal that makes the shell look at
        // the recorder.
        recorder.m_elapsed = 1.0;
        recorder.setPhase(Phase::Recording);
        QCOMPARE(shell.trayText(), QStringLiteral("0:01"));
        // Both spies are created after the recording has begun, so the phase change itself is not
        // counted.
        QSignalSpy menu(&shell, &Shell::recorderChanged);
        QSignalSpy text(&shell, &Shell::trayTextChanged);
        // Runs from 1.05 to 2.0 seconds in steps of 0.05. The shown text goes from 0:01 to 0:02
        // once, so twenty signals from the recorder may produce a single text change.
        for (int tick = 1; tick <= 20; ++tick) {
            recorder.m_elapsed = 1.0 + tick * 0.05;
            Q_EMIT recorder.elapsedChanged();
        }
        QCOMPARE(menu.count(), 0);
        QCOMPARE(text.count(), 1);
        QCOMPARE(shell.trayText(), QStringLiteral("0:02"));
    }

    void checkForUpdates_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("alertTitle");
        QTest::addColumn<QString>("alertText");
        QTest::newRow("newer version") << true << false << ""
                                       << "";
        // A known newer version wins over a failed check: the window is brought up and no failure
        // is told.
        QTest::newRow("newer version from before, check failed") << true << true << ""
                                                                 << "";
        QTest::newRow("failed") << false << true << "Couldn’t Check for Updates"
                                << "Check your internet connection and try again.";
        // The version in the text is the running one, from currentVersion(), and not the 2.0.0
        // that availableVersion() reports.
        QTest::newRow("up to date") << false << false << "You’re Up to Date"
                                    << "Quillet 1.0.0 is the latest version.";
    }

    void checkForUpdates()
    {
        QFETCH(bool, available);
        QFETCH(bool, failed);
        QFETCH(QString, alertTitle);
        QFETCH(QString, alertText);
        ScriptedUpdates updates;
        updates.m_available = available;
        updates.m_failed = failed;
        Shell shell(nullptr, nullptr, &updates, nullptr);
        QVERIFY(shell.canCheckForUpdates());
        QSignalSpy activated(&shell, &Shell::activateRequested);
        QSignalSpy alerts(&shell, &Shell::alertRequested);
        QCoro::waitFor(shell.checkForUpdates());
        QCOMPARE(updates.checks, 1);
        // A check asked for by hand must also find a version the user dismissed earlier, and must
        // report a failure.
        QVERIFY(!updates.lastRespectDismissed);
        QVERIFY(updates.lastReportFailure);
        // Exactly one of the two happens: the window is activated for a newer version, or an alert
        // is requested with its title and text as the first two arguments.
        QCOMPARE(activated.count(), available ? 1 : 0);
        QCOMPARE(alerts.count(), available ? 0 : 1);
        if (!available) {
            QCOMPARE(alerts.at(0).at(0).toString(), alertTitle);
            QCOMPARE(alerts.at(0).at(1).toString(), alertText);
        }
    }

    void noUpdateCheckerNoCommand()
    {
        Shell shell(nullptr, nullptr, nullptr, nullptr);
        QVERIFY(!shell.canCheckForUpdates());
        QSignalSpy alerts(&shell, &Shell::alertRequested);
        // Even without a checker the command must return a task that completes, and it does so
        // without an alert.
        QCoro::waitFor(shell.checkForUpdates());
        QCOMPARE(alerts.count(), 0);
    }

    void quitKeepsRecordingOnce_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QStringList>("console");
        // The recorder's 61.6 seconds appear rounded as 62s. The other two phases keep nothing and
        // so print no line.
        QTest::newRow("recording")
            << Phase::Recording
            << QStringList {"Quillet: quit during a recording — kept A1B2.m4a (62s) for upload on next launch"};
        QTest::newRow("ready") << Phase::Ready << QStringList {};
        QTest::newRow("uploading") << Phase::Uploading << QStringList {};
    }

    void quitKeepsRecordingOnce()
    {
        QFETCH(Phase, phase);
        QFETCH(QStringList, console);
        ScriptedRecorder recorder;
        recorder.setPhase(phase);
        CountingMeetings meetings;
        AppDelegate delegate;
        QStringList lines;
        delegate.setConsole([&lines](const QString &line) { lines << line; });
        delegate.setQuickRecorder(&recorder);
        delegate.setMeetingCoordinator(&meetings);
        delegate.prepareForQuit();
        // The second call must do nothing. The console could not show a repeat, since the recorder
        // has left Recording by then and would return nothing; the two counters below do.
        delegate.prepareForQuit(); // aboutToQuit after a signal or the Quit command
        QCOMPARE(lines, console);
        QCOMPARE(recorder.quitPreparations, 1);
        QCOMPARE(meetings.hides, 1);
    }

    void terminationSignalsRunTheQuitPath_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void terminationSignalsRunTheQuitPath()
    {
        QFETCH(int, signal);
        ScriptedRecorder recorder;
        recorder.setPhase(Phase::Recording);
        AppDelegate delegate;
        QStringList lines;
        delegate.setConsole([&lines](const QString &line) { lines << line; });
        delegate.setQuickRecorder(&recorder);
        // Must succeed before the signal is raised: with the default handling, SIGTERM or SIGINT
        // would end the test process. No meeting coordinator is set, so this also runs the quit
        // path without one.
        QVERIFY(delegate.installSignalHandlers());
        QSignalSpy spy(&delegate, &AppDelegate::terminationRequested);
        std::raise(signal);
        // The termination request arrives through the event loop, not from within raise(), so the
        // test has to let the loop run. By the time it returns, the recording must already have
        // been kept.
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.at(0).at(0).toInt(), signal);
        QCOMPARE(recorder.quitPreparations, 1);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(recorder.phase(), Phase::Ready);
    }

    void notificationClickOpensRecording_data()
    {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<QString>("opened");
        QTest::newRow("recording") << QVariantMap {{"recording_id", "r1"}} << "r1";
        // The id must really be a string. QVariant would readily turn 42 into "42", so converting
        // without checking the type would open a recording here.
        QTest::newRow("not a string") << QVariantMap {{"recording_id", 42}} << "";
        QTest::newRow("absent") << QVariantMap {{"other", "r1"}} << "";
    }

    void notificationClickOpensRecording()
    {
        QFETCH(QVariantMap, userInfo);
        QFETCH(QString, opened);
        QNetworkAccessManager nam;
        InMemoryTokenStore tokens;
        // The state is given pointers to the token store and the network manager. Both are
        // declared before it, so they outlive it when the locals are destroyed in reverse order.
        AppState state(QUrl(QStringLiteral("http://127.0.0.1:9/api")), &tokens, &nam);
        AppDelegate delegate;
        int shown = 0;
        delegate.setAppState(&state);
        delegate.setShowMainWindow([&shown] { ++shown; });
        QSignalSpy refresh(&state, &AppState::libraryRefreshTokenChanged);
        delegate.handleNotificationResponse(userInfo);
        // The hand-off runs after the response has been answered.
        QCOMPARE(state.pendingRecordingToOpen(), QString());
        // Runs the queued hand-off. With a usable id it sets the pending recording, asks for one
        // library refresh and shows the main window once; otherwise none of the three happens.
        QCoreApplication::processEvents();
        QCOMPARE(state.pendingRecordingToOpen(), opened);
        QCOMPARE(refresh.count(), opened.isEmpty() ? 0 : 1);
        QCOMPARE(shown, opened.isEmpty() ? 0 : 1);
    }
};

// A core application is enough here: it provides the event loop that the waits and queued calls
// need, and the tests run without a display.
QTEST_GUILESS_MAIN(ShellTest)
#include "tst_shell.moc"
