#include "design/Appearance.h"
#include "recorder/FloatingPanel.h"
#include "meetings/MeetingPromptModel.h"
#include "meetings/MeetingRecordingCoordinator.h"
#include "meetings/MeetingWindowSource.h"
#include "RecorderTestSupport.h"
#include "recorder/RecordingHUDModel.h"
#include "design/SingletonInstance.h"
#include "StallWatch.h"
#include "TestTime.h"
#include "design/SystemAppearance.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QtQuickTest/quicktest.h>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace quillet;
using namespace quillet::test;
using Phase = QuickRecorder::Phase;
using quilletkit::UseCaseType;

namespace {

const QString zoomKey = QStringLiteral("Zoom|Zoom meeting");

OwnedWindow zoomWindow()
{
    return {10, QStringLiteral("Zoom"), QStringLiteral("Zoom Meeting")};
}

/// A system where telling whether an application runs takes half a second
/// (a long process table on a slow disk); `hold` keeps the answers back until
/// the test releases them.
class SlowProcessesSource : public FakeWindowSource
{
public:
    std::atomic<bool> hold = false;
    QSemaphore released;
    std::atomic<int> asked = 0;

    bool isApplicationRunning(const QString &identity) override
    {
        ++asked;
        if (hold)
            released.tryAcquire(1, 10'000);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return FakeWindowSource::isApplicationRunning(identity);
    }
};

class StillDesktop : public SystemAppearance
{
public:
    bool reduced = false;
    bool prefersDark() const override { return false; }
    bool statesScheme() const override { return true; }
    bool reducedMotion() const override { return reduced; }
};

/// The coordinator over fake windows, driving a real quick recorder whose
/// uploads go to the fake service.
struct CoordinatorRig : ModelRig
{
    std::shared_ptr<FakeWindowSource> windows;
    std::unique_ptr<MeetingRecordingCoordinator> coordinator;

    explicit CoordinatorRig(
        bool signedIn = true, std::shared_ptr<FakeWindowSource> source = std::make_shared<FakeWindowSource>())
        : windows(std::move(source))
    {
        statuses({statusJson(QStringLiteral("ready"))});
        if (signedIn)
            signIn();
        // The detector reads its setting at attach; polls are driven by hand.
        coordinator = std::make_unique<MeetingRecordingCoordinator>(windows, prefs);
        coordinator->detector().setPollInterval(std::chrono::hours(1));
        coordinator->setHudRefreshInterval(std::chrono::milliseconds(5));
        coordinator->attach(model.get(), state.get());
        // The meetings on screen at attach are seeded from a read on a worker.
        QVERIFY2(QTest::qWaitFor([this] { return !coordinator->detector().isScanning(); }, 5000),
            "the meetings on screen at attach were never read");
        windows->setRunning({QStringLiteral("Zoom")});
    }
    void show(QList<OwnedWindow> list) { windows->show(std::move(list)); }
    void poll() { QCoro::waitFor(coordinator->detector().pollNow()); }
    void polls(int n)
    {
        for (int i = 0; i < n; ++i)
            poll();
    }

    /// A prompt for the Zoom meeting, accepted; the recording runs with audio.
    void recordMeeting()
    {
        show({zoomWindow()});
        poll();
        QVERIFY(coordinator->promptPanel());
        coordinator->acceptPrompt(
            makeMeetingCandidate(QStringLiteral("Zoom"), QStringLiteral("Zoom"), QStringLiteral("Zoom meeting")));
        QTRY_VERIFY_WITH_TIMEOUT(coordinator->hudPanel(), 3000);
        QCOMPARE(model->phase(), Phase::Recording);
        for (int i = 0; i < 10; ++i)
            mic->feed(std::vector<float>(4410, 0.25f));
        QVERIFY(QTest::qWaitFor([&] { return model->recorder()->framesWritten() >= 2048; }, 3000));
    }
    bool waitForPhaseAfterRecording()
    {
        return QTest::qWaitFor([&] { return model->phase() == Phase::Done; }, 5000);
    }
};

/// The self-tests' steps on a clock of the test's own: each step runs, in the
/// order of its time, once the clock is moved past it; the windows draw
/// between steps. Presses and releases are written down with their time, and
/// those meant for `missed` never reach it.
struct StepClock
{
    struct Step
    {
        qint64 at = 0;
        quint64 order = 0;
        QPointer<QObject> context;
        std::function<void()> run;
    };
    struct Press
    {
        qint64 at = 0;
        QWindow *window = nullptr;
        QPointF local;
        bool press = true;
    };
    qint64 now = 0;
    quint64 scheduled = 0;
    std::vector<Step> pending;
    QList<Press> presses;
    QWindow *missed = nullptr;
    /// Whether the press at `at` for `window` misses it (and so does its release).
    std::function<bool(qint64 at, QWindow *window)> misses;

    void install(MeetingRecordingCoordinator &coordinator)
    {
        coordinator.setScheduler([this](std::chrono::milliseconds delay, QObject *context, std::function<void()> step) {
            pending.push_back({now + delay.count(), scheduled++, context, std::move(step)});
        });
        coordinator.setButtonSender([this](QWindow *window, QPointF local, bool press) {
            if (press && misses && misses(now, window))
                missed = window;
            presses.append({now, window, local, press});
            if (window == missed)
                return;
            QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local,
                window->mapToGlobal(local), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        });
    }

    void runUntil(qint64 until)
    {
        for (;;) {
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->at <= until
                    && (next == pending.end() || std::pair(it->at, it->order) < std::pair(next->at, next->order)))
                    next = it;
            }
            if (next == pending.end())
                break;
            Step step = std::move(*next);
            pending.erase(next);
            now = step.at;
            if (!step.context)
                continue;
            // What a real clock would have let the windows do meanwhile.
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
                    QVERIFY(QQuickTest::qWaitForPolish(quick));
            }
            step.run();
        }
        now = until;
    }

    /// The times of the presses sent to `window`.
    [[nodiscard]] QList<qint64> pressesOf(const QWindow *window) const
    {
        QList<qint64> times;
        for (const Press &p : presses) {
            if (p.press && p.window == window)
                times.append(p.at);
        }
        return times;
    }
};

/// The self-tests' findings, with the time of the step clock when each was written.
struct Findings
{
    static inline Findings *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    const StepClock &clock;
    QList<std::pair<qint64, QString>> lines;

    explicit Findings(const StepClock &c)
        : clock(c)
    {
        current = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (current && context.category && qstrcmp(context.category, "com.quillet.macos.meetingCoordinator") == 0)
                current->lines.append({current->clock.now, text});
            else if (previous)
                previous(type, context, text);
        });
    }
    ~Findings()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    /// When `line` was written; -1 when it never was.
    [[nodiscard]] qint64 at(const QString &line) const
    {
        for (const auto &[time, text] : lines) {
            if (text == line)
                return time;
        }
        return -1;
    }
};

} // namespace

class MeetingCoordinatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Every warning fails, but the headless platform's note that it cannot raise or lower windows.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support (raise|lower))")));
    }

    void gateRefusesWhileSignedOutOrBusy()
    {
        CoordinatorRig rig(false);
        rig.show({zoomWindow()});
        QTest::ignoreMessage(QtInfoMsg, "skipping prompt \u2014 signed out");
        rig.poll();
        QVERIFY(!rig.coordinator->promptPanel());
        QVERIFY(!rig.coordinator->detector().handled().contains(zoomKey));

        // Signed in, the next poll offers the same meeting.
        rig.signIn();
        rig.poll();
        QVERIFY(rig.coordinator->promptPanel());
        QCOMPARE(rig.coordinator->promptedMeetingKey(), zoomKey);
        QVERIFY(rig.coordinator->detector().handled().contains(zoomKey));
        rig.coordinator->dismissPrompt();

        const MeetingCandidate other = makeMeetingCandidate("slack", "Slack", "Slack huddle");
        rig.model->presentPhase(Phase::Uploading);
        QTest::ignoreMessage(QtInfoMsg, "skipping prompt \u2014 recorder busy uploading or processing");
        QVERIFY(!rig.coordinator->shouldPrompt(other));
        rig.model->presentPhase(Phase::Failed, {}, QStringLiteral("x"));
        QVERIFY(rig.coordinator->shouldPrompt(other));
        QVERIFY(rig.coordinator->promptPanel());
    }

    // Processing that outlasts the polls is left to the library: the "slow"
    // notice goes out, the recorder is ready, meetings are offered and the
    // hot key records again.
    void recorderIsFreeAfterThePollLimit()
    {
        CoordinatorRig rig;
        rig.statuses({statusJson(QStringLiteral("transcribing"))});
        rig.record();
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.statusPolls(), QuickRecorderModel::maxPolls);
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCOMPARE(rig.notifications.posted, QStringList {"slow:r1:General — Mar 4, 9:07 AM"});

        rig.show({zoomWindow()});
        rig.poll();
        QVERIFY(rig.coordinator->promptPanel());
        rig.coordinator->dismissPrompt();
        QCoro::waitFor(rig.model->toggleRecording()); // the hot key's action
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.model->cancelRecording();
    }

    void meetingRecordingAppliesOverridesAndEndsAfterMissingPolls()
    {
        CoordinatorRig rig;
        rig.prefs.setValue(captureSettings::enabledKey, false);
        captureSettings::saveTarget(rig.prefs, SavedCaptureTarget {QStringLiteral("firefox"), QStringLiteral("Fx")});
        rig.model->setSelectedUseCase(UseCaseType::doctor);
        rig.prefs.setValue(MeetingRecordingCoordinator::hudOriginKey, QStringLiteral("{30, 40}"));

        rig.recordMeeting();
        QVERIFY(!rig.coordinator->promptPanel());
        QCOMPARE(rig.coordinator->activeMeetingKey(), zoomKey);
        QVERIFY(rig.prefs.boolean(captureSettings::enabledKey));
        QCOMPARE(captureSettings::savedTarget(rig.prefs),
            (SavedCaptureTarget {QStringLiteral("Zoom"), QStringLiteral("Zoom")}));
        QCOMPARE(rig.model->selectedUseCase(), UseCaseType::meeting);
        QCOMPARE(rig.model->pendingTitleOverride(), QStringLiteral("Zoom meeting"));
        QVERIFY(rig.coordinator->hudPanel());
        QCOMPARE(rig.coordinator->hudPanel()->position(), QPoint(30, 40));
        QVERIFY(rig.coordinator->hudState());

        // 149 polls without the meeting, then back: still recording.
        rig.show({});
        rig.polls(149);
        rig.show({zoomWindow()});
        rig.poll();
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.show({});
        rig.polls(149);
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.coordinator->hudPanel()->setPosition(70, 80);
        QTest::ignoreMessage(QtInfoMsg, "meeting ended \u2014 auto-stopping recording");
        rig.poll();
        QVERIFY(rig.waitForPhaseAfterRecording());

        // The recording went up under the meeting's name, as a meeting.
        const auto created = rig.fake.requests().at(rig.calls().indexOf(QStringLiteral("POST /recordings")));
        const QJsonObject body = QJsonDocument::fromJson(created.body).object();
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("Zoom meeting"));
        QCOMPARE(body.value(QStringLiteral("use_case_type")).toString(), QStringLiteral("meeting"));
        // Window closed, position kept, the user's settings back.
        QVERIFY(!rig.coordinator->hudPanel());
        QCOMPARE(rig.prefs.value(MeetingRecordingCoordinator::hudOriginKey).toString(), QStringLiteral("{70, 80}"));
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey));
        QCOMPARE(captureSettings::savedTarget(rig.prefs),
            (SavedCaptureTarget {QStringLiteral("firefox"), QStringLiteral("Fx")}));
        QCOMPARE(rig.model->selectedUseCase(), UseCaseType::doctor);
        QVERIFY(!rig.model->pendingTitleOverride());
        QVERIFY(!rig.coordinator->systemAudioOverride() && !rig.coordinator->recorderOverride());
    }

    void applicationQuitStopsAtOnceAndUserChangesStay()
    {
        CoordinatorRig rig;
        rig.recordMeeting();
        // The user picks another application and use case meanwhile.
        captureSettings::saveTarget(rig.prefs, SavedCaptureTarget {QStringLiteral("slack"), QStringLiteral("Slack")});
        rig.model->setSelectedUseCase(UseCaseType::interview);

        rig.windows->setRunning({});
        QTest::ignoreMessage(QtInfoMsg, "meeting app quit \u2014 auto-stopping recording immediately");
        rig.poll();
        QVERIFY(rig.waitForPhaseAfterRecording());
        QVERIFY(!rig.coordinator->hudPanel());
        QCOMPARE(captureSettings::savedTarget(rig.prefs),
            (SavedCaptureTarget {QStringLiteral("slack"), QStringLiteral("Slack")}));
        // The flag was off before the meeting and is on now: it goes back.
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey));
        QCOMPARE(rig.model->selectedUseCase(), UseCaseType::interview);
    }

    // Whether the meeting's application still runs is a look through every
    // process; on a slow system the interface keeps turning meanwhile.
    void slowApplicationCheckKeepsTheInterfaceThreadTurning()
    {
        auto source = std::make_shared<SlowProcessesSource>();
        CoordinatorRig rig(true, source);
        rig.recordMeeting();
        rig.windows->setRunning({});
        QTest::ignoreMessage(QtInfoMsg, "meeting app quit \u2014 auto-stopping recording immediately");
        bool stopped = false;
        const double stall = longestStallWhile([&] {
            rig.poll();
            stopped = QTest::qWaitFor([&] { return !rig.coordinator->activeMeetingKey(); }, within(5000));
        });
        QVERIFY2(stall < stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(stopped);
        QVERIFY(rig.waitForPhaseAfterRecording());
        QCOMPARE(source->asked.load(), 1);
    }

    // An answer that comes back after the meeting recording stopped, or after
    // the coordinator went, touches nothing.
    void lateApplicationCheckIsDropped()
    {
        auto source = std::make_shared<SlowProcessesSource>();
        source->hold = true;
        {
            CoordinatorRig rig(true, source);
            rig.recordMeeting();
            rig.windows->setRunning({});
            rig.poll();
            QTRY_COMPARE_WITH_TIMEOUT(source->asked.load(), 1, 2000);
            rig.polls(3); // no second check while one is out
            // The user stops the meeting recording and starts another with the hot key.
            QCoro::waitFor(rig.model->stop());
            QVERIFY(rig.waitForPhaseAfterRecording());
            QVERIFY(!rig.coordinator->activeMeetingKey());
            rig.record();
            source->released.release();
            QThreadPool::globalInstance()->waitForDone();
            QTest::qWait(50);
            QCOMPARE(rig.model->phase(), Phase::Recording);
            QCOMPARE(source->asked.load(), 1);
        }
        source->show({}); // the last meeting's window closed
        {
            CoordinatorRig rig(true, source);
            rig.recordMeeting();
            rig.windows->setRunning({});
            rig.poll();
            QTRY_COMPARE_WITH_TIMEOUT(source->asked.load(), 2, 2000);
            rig.coordinator.reset();
            source->released.release();
            QThreadPool::globalInstance()->waitForDone();
            QTest::qWait(50);
            QCOMPARE(rig.model->phase(), Phase::Recording);
        }
    }

    void quitDuringMeetingKeepsItsNameAndGivesSettingsBack()
    {
        CoordinatorRig rig;
        rig.model->setSelectedUseCase(UseCaseType::podcast);
        rig.recordMeeting();
        rig.coordinator->hudPanel()->setPosition(50, 60);

        // The quit path: the recorder keeps the audio first, then the window closes.
        const auto kept = rig.model->prepareForQuit();
        QVERIFY(kept);
        rig.coordinator->hideHUD();
        const auto record = rig.store().load(kept->audioFilename);
        QVERIFY(record);
        QCOMPARE(record->title, QStringLiteral("Zoom meeting"));
        QCOMPARE(record->useCaseRaw, QStringLiteral("meeting"));
        QVERIFY(!rig.coordinator->hudPanel());
        QCOMPARE(rig.prefs.value(MeetingRecordingCoordinator::hudOriginKey).toString(), QStringLiteral("{50, 60}"));
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey));
        QVERIFY(!captureSettings::savedTarget(rig.prefs));
        QCOMPARE(rig.model->selectedUseCase(), UseCaseType::podcast);
        QVERIFY(!rig.coordinator->activeMeetingKey());
    }

    void recordingStartedElsewhereIsLeftAlone()
    {
        CoordinatorRig rig;
        rig.show({zoomWindow()});
        rig.poll();
        QVERIFY(rig.coordinator->promptPanel());
        rig.record(); // the hot key, say
        QTRY_VERIFY_WITH_TIMEOUT(!rig.coordinator->promptPanel(), 2000);
        QVERIFY(rig.coordinator->detector().handled().contains(zoomKey));
        // Never stopped by the coordinator and no window of its own.
        rig.show({});
        rig.windows->setRunning({});
        rig.polls(160);
        QCOMPARE(rig.model->phase(), Phase::Recording);
        QVERIFY(!rig.coordinator->hudPanel());
    }

    void promptWithdrawnAfterThreeMissingPolls()
    {
        CoordinatorRig rig;
        rig.show({zoomWindow()});
        rig.poll();
        rig.show({});
        rig.polls(2);
        rig.show({zoomWindow()});
        rig.poll();
        rig.show({});
        rig.polls(2);
        QVERIFY(rig.coordinator->promptPanel());
        QTest::ignoreMessage(QtInfoMsg, "prompt withdrawn \u2014 meeting ended before it was answered");
        rig.poll();
        QVERIFY(!rig.coordinator->promptPanel());
        QVERIFY(rig.coordinator->detector().handled().contains(zoomKey));
    }

    void promptExpiresAndIsNotOfferedAgain()
    {
        CoordinatorRig rig;
        rig.coordinator->setPromptLifetime(std::chrono::milliseconds(20));
        rig.show({zoomWindow()});
        rig.poll();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.coordinator->promptPanel(), 2000);
        QVERIFY(!rig.coordinator->promptedMeetingKey());
        rig.polls(3);
        QVERIFY(!rig.coordinator->promptPanel());
    }

    void recordAfterSignOutIsIgnored()
    {
        CoordinatorRig rig;
        rig.show({zoomWindow()});
        rig.poll();
        QCoro::waitFor(rig.state->signOut());
        QTest::ignoreMessage(QtInfoMsg, "prompt Record ignored \u2014 signed out");
        rig.coordinator->acceptPrompt(
            makeMeetingCandidate(QStringLiteral("Zoom"), QStringLiteral("Zoom"), QStringLiteral("Zoom meeting")));
        QVERIFY(!rig.coordinator->promptPanel());
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QVERIFY(!rig.coordinator->systemAudioOverride());
    }

    void failedStartRestoresSettings()
    {
        CoordinatorRig rig;
        rig.access = false;
        rig.show({zoomWindow()});
        rig.poll();
        QTest::ignoreMessage(QtCriticalMsg, "recording failed to start: ready");
        rig.coordinator->acceptPrompt(
            makeMeetingCandidate(QStringLiteral("Zoom"), QStringLiteral("Zoom"), QStringLiteral("Zoom meeting")));
        QTRY_VERIFY(!rig.coordinator->systemAudioOverride());
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey));
        QVERIFY(!captureSettings::savedTarget(rig.prefs));
        QCOMPARE(rig.model->selectedUseCase(), UseCaseType::general);
        QVERIFY(!rig.coordinator->hudPanel());
    }

    // The application's desktop entry is a file on a disk that may be slow
    // or asleep: the prompt reads it on a worker and shows the icon once it
    // is read, and a prompt gone meanwhile takes no answer.
    void promptReadsTheDesktopEntryOnAWorker()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("applications"))));
        QFile entry(data.filePath(QStringLiteral("applications/us.zoom.xos.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Zoom\nIcon=/opt/zoom/zoom.png\n");
        entry.close();
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
        const MeetingCandidate meeting {
            QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"), QStringLiteral("Zoom meeting"), zoomKey};

        MeetingPromptModel prompt(meeting, 20);
        QCOMPARE(prompt.appIcon(), QString());
        QTRY_COMPARE(prompt.appIcon(), QStringLiteral("/opt/zoom/zoom.png"));

        delete new MeetingPromptModel(meeting, 20);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void promptCardCallsItsActions()
    {
        CoordinatorRig rig;
        rig.show({{10, QStringLiteral("Zoom"), QStringLiteral("Zoom Meeting")}});
        rig.poll();
        FloatingPanel *panel = rig.coordinator->promptPanel();
        QVERIFY(panel && panel->rootObject());
        QQuickItem *root = panel->rootObject();
        QCOMPARE(panel->width(), 330);
        QCOMPARE(root->property("prompt").value<MeetingPromptModel *>()->accessibleLabel(),
            QStringLiteral("Record this meeting? Zoom meeting in Zoom"));
        // No desktop entry here: the camera symbol stands in for the icon.
        QVERIFY(root->findChild<QQuickItem *>(QStringLiteral("fallbackIcon"))->isVisible());
        // The countdown runs from full at the pace of the coordinator's 20 s lifetime.
        QCOMPARE(root->property("prompt").value<MeetingPromptModel *>()->secondsToLive(), 20.0);
        QTRY_VERIFY(root->property("remaining").toDouble() < 1.0);
        QVERIFY2(root->property("remaining").toDouble() > 0.5, qPrintable(root->property("remaining").toString()));

        QMetaObject::invokeMethod(root->findChild<QObject *>(QStringLiteral("notNowButton")), "clicked");
        QVERIFY(!rig.coordinator->promptPanel());
        QVERIFY(rig.coordinator->detector().handled().contains(zoomKey));
        QCOMPARE(rig.model->phase(), Phase::Ready);
    }

    // Window titles are another application's text: an attacker's markup, an
    // image on a server we can watch, entities or sheer length show as typed.
    void promptShowsWindowTitlesAsText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("image") << "<img src=\"%1/x.png\">";
        QTest::newRow("markup") << "<b>x</b> <a href=\"https://e.test\">link</a>";
        QTest::newRow("entities") << "&amp;lt; &lt;b&gt; &#x3C;i&#x3E;";
        QTest::newRow("10,000 characters") << QString(10'000, u'W');
    }
    void promptShowsWindowTitlesAsText()
    {
        QFETCH(QString, title);
        CoordinatorRig rig;
        if (title.contains(u"%1"))
            title = title.arg(rig.fake.rootUrl().toString());
        rig.show({{20, QStringLiteral("teams-for-linux"), title + QStringLiteral(" meeting | Microsoft Teams")}});
        rig.poll();
        QVERIFY(rig.coordinator->promptPanel());
        QQuickItem *root = rig.coordinator->promptPanel()->rootObject();
        QVERIFY(root);
        auto *name = root->findChild<QQuickItem *>(QStringLiteral("meetingName"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        const QString shown = name->property("text").toString();
        const QString meeting = title + QStringLiteral(" meeting");
        QCOMPARE(shown, meeting.size() > 500 ? meeting.left(500) + u'\u2026' : meeting);
        rig.coordinator->promptPanel()->grabWindow();
        for (const Request &r : rig.fake.requests())
            QVERIFY2(!r.target.contains("x.png"), r.target.constData());
        rig.coordinator->dismissPrompt();
    }

    void promptCountdown_data()
    {
        QTest::addColumn<bool>("reducedMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }
    void promptCountdown()
    {
        QFETCH(bool, reducedMotion);
        CoordinatorRig rig;
        StillDesktop desktop;
        desktop.reduced = reducedMotion;
        Appearance appearance(&rig.prefs, &desktop);
        SingletonInstance<Appearance>::install(&appearance);
        rig.coordinator->setPromptLifetime(std::chrono::milliseconds(1000));
        const QString longName = QStringLiteral("Meeting about the quarterly planning of every team in the "
                                                "company and its many long agenda points");
        rig.show({{20, QStringLiteral("teams-for-linux"), longName + QStringLiteral(" | Microsoft Teams")}});
        rig.poll();
        QQuickItem *root = rig.coordinator->promptPanel()->rootObject();
        QVERIFY(root);
        auto *tint = root->findChild<QQuickItem *>(QStringLiteral("countdownTint"));
        QCOMPARE(tint->width(), root->width());
        QTest::qWait(500);
        const double remaining = root->property("remaining").toDouble();
        if (reducedMotion) {
            QCOMPARE(remaining, 1.0);
        } else {
            QVERIFY2(remaining > 0.2 && remaining < 0.8, qPrintable(QString::number(remaining)));
            QCOMPARE(tint->width(), root->width() * remaining);
        }
        // A long name keeps its beginning and end on one line.
        auto *name = root->findChild<QQuickItem *>(QStringLiteral("meetingName"));
        QVERIFY(name->property("truncated").toBool());
        QCOMPARE(name->property("lineCount").toInt(), 1);
        rig.coordinator->dismissPrompt();
        SingletonInstance<Appearance>::install(nullptr);
    }

    void gateSelfTestReportsEveryPhase_data()
    {
        // The phase the quick recorder was in; the test must put it back whole.
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("kept");
        QTest::newRow("ready") << Phase::Ready << QString() << QString() << false;
        QTest::newRow("done") << Phase::Done << QStringLiteral("r-7") << QStringLiteral("Standup") << false;
        QTest::newRow("failed, audio kept") << Phase::Failed << QString() << QStringLiteral("No network") << true;
    }
    void gateSelfTestReportsEveryPhase()
    {
        QFETCH(Phase, phase);
        QFETCH(QString, id);
        QFETCH(QString, detail);
        QFETCH(bool, kept);
        CoordinatorRig rig;
        rig.model->presentPhase(phase, id, detail, kept);
        const char *lines[] = {"SELFTEST gate [ready]: prompt=true expected=true \u2192 PASS",
            "SELFTEST gate [done]: prompt=true expected=true \u2192 PASS",
            "SELFTEST gate [failed]: prompt=true expected=true \u2192 PASS",
            "SELFTEST gate [uploading]: prompt=false expected=false \u2192 PASS",
            "SELFTEST gate [recording]: prompt=false expected=false \u2192 PASS", "SELFTEST gate overall: PASS"};
        for (const char *line : lines)
            QTest::ignoreMessage(QtCriticalMsg, line);
        rig.coordinator->runGateSelfTest();
        QCOMPARE(rig.model->phase(), phase);
        QCOMPARE(rig.model->resultRecordingId(), id);
        QCOMPARE(phase == Phase::Done ? rig.model->resultTitle() : rig.model->failureMessage(), detail);
        QCOMPARE(rig.model->hasLocalRecording(), kept);
        QVERIFY(!rig.coordinator->promptPanel());

        CoordinatorRig signedOut(false);
        QTest::ignoreMessage(QtCriticalMsg, "SELFTEST gate: SKIPPED \u2014 signed out, gate can't be exercised");
        signedOut.coordinator->runGateSelfTest();
    }

    void demoWindowSimulatesAndClosesLikeTheRealOne()
    {
        CoordinatorRig rig;
        rig.coordinator->showDemoHUD();
        RecordingHUDModel *hud = rig.coordinator->hudState();
        QVERIFY(hud && rig.coordinator->hudPanel());
        QCOMPARE(hud->capturingAppName(), QStringLiteral("Zoom"));
        QTRY_VERIFY(hud->elapsed() >= 0.3);
        QVERIFY(hud->level() >= 0.05 && hud->level() <= 0.9);

        QTest::ignoreMessage(QtCriticalMsg, "HUD pause tapped → isPaused=true");
        hud->togglePause();
        const double frozen = hud->elapsed();
        QTest::qWait(30);
        QCOMPARE(hud->elapsed(), frozen);
        QCOMPARE(rig.model->phase(), Phase::Ready); // no recorder is involved

        rig.coordinator->hudPanel()->setPosition(12, 34);
        QTest::ignoreMessage(QtCriticalMsg, "HUD stop tapped");
        hud->stop();
        QVERIFY(!rig.coordinator->hudPanel());
        QCOMPARE(rig.prefs.value(MeetingRecordingCoordinator::hudOriginKey).toString(), QStringLiteral("{12, 34}"));
    }

    // The recording window's click self-test, on the times its findings are
    // read against: every step counted from the moment the recording window
    // and the three control windows have all drawn their first frame, the
    // sweep over the pause area after the checks of the control windows, and
    // a window that misses its one click failing its check.
    void hudClickSelfTestKeepsItsTimes()
    {
        CoordinatorRig rig;
        StepClock clock;
        clock.install(*rig.coordinator);
        // The control window clicked at 1.7 s misses its click.
        clock.misses = [](qint64 at, QWindow *) { return at == 1700; };
        Findings findings(clock);
        rig.coordinator->runHUDClickSelfTest();
        QWindow *hud = rig.coordinator->hudPanel();
        QVERIFY(hud);
        QList<QWindow *> controls;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window != hud && window->isVisible() && window->width() == 172 && window->height() == 36)
                controls.append(window);
        }
        QCOMPARE(controls.size(), 3);
        // No event has been handled since the windows were shown: none has drawn yet.
        QHash<QWindow *, int> frames;
        for (QWindow *window : controls + QList<QWindow *> {hud}) {
            connect(qobject_cast<QQuickWindow *>(window), &QQuickWindow::frameSwapped, this,
                [&frames, window] { ++frames[window]; });
        }
        QVERIFY2(clock.pending.empty(), "a step was timed before the windows had drawn");
        QTRY_VERIFY_WITH_TIMEOUT(!clock.pending.empty(), test::within(5000));
        for (QWindow *window : controls + QList<QWindow *> {hud})
            QVERIFY2(frames.value(window) >= 1, "a step was timed before every window had drawn");
        const int w = hud->width();
        const int h = hud->height();
        clock.runUntil(17000);

        // One press each, at 0.5, 1.7 and 2.9 s; the one at 1.7 s is not tried again.
        QList<QWindow *> clicked;
        for (QWindow *control : std::as_const(controls)) {
            QCOMPARE(clock.pressesOf(control).size(), 1);
            clicked.append(control);
        }
        std::sort(clicked.begin(), clicked.end(),
            [&](QWindow *a, QWindow *b) { return clock.pressesOf(a).constFirst() < clock.pressesOf(b).constFirst(); });
        QCOMPARE(clock.pressesOf(clicked.at(0)), QList<qint64> {500});
        QCOMPARE(clock.pressesOf(clicked.at(1)), QList<qint64> {1700});
        QCOMPARE(clock.pressesOf(clicked.at(2)), QList<qint64> {2900});
        QCOMPARE(findings.at(u"SELFTEST control [titled]: PASS"_qs), 1000);
        QCOMPARE(findings.at(u"SELFTEST control [borderless]: FAIL"_qs), 2200);
        QCOMPARE(findings.at(u"SELFTEST control [borderless+nonactivating]: PASS"_qs), 3400);

        // The pause button at 1.5 s, judged 0.6 s later; then the sweep from
        // 3.6 s, 13 presses 0.3 s apart from x = w − 70 to w − 10, at half height.
        QList<qint64> hudPresses = clock.pressesOf(hud);
        QCOMPARE(hudPresses.size(), 14);
        QCOMPARE(hudPresses.takeFirst(), 1500);
        QCOMPARE(findings.at(u"SELFTEST pause button: before=false after=true \u2192 PASS"_qs), 2100);
        QList<qint64> sweep;
        QList<double> xs;
        for (const StepClock::Press &p : std::as_const(clock.presses)) {
            if (p.press && p.window == hud && p.at >= 3600) {
                sweep.append(p.at);
                xs.append(p.local.x());
                QCOMPARE(p.local.y(), h - h / 2.0);
            }
        }
        QList<qint64> sweepTimes;
        QList<double> sweepXs;
        for (int k = 0; k < 13; ++k) {
            sweepTimes.append(3600 + 300 * k);
            sweepXs.append(w - 70 + 5 * k);
        }
        QCOMPARE(sweep, sweepTimes);
        QCOMPARE(xs, sweepXs);
        // Every release 0.08 s after its press.
        for (const StepClock::Press &p : std::as_const(clock.presses)) {
            if (!p.press)
                continue;
            const bool released = std::any_of(clock.presses.cbegin(), clock.presses.cend(),
                [&](const StepClock::Press &r) { return !r.press && r.window == p.window && r.at == p.at + 80; });
            QVERIFY2(released || p.window == clock.missed, qPrintable(QString::number(p.at)));
        }
        bool toggled = false;
        for (const auto &[time, text] : std::as_const(findings.lines))
            toggled = toggled || (text.startsWith(u"SELFTEST sweep x="_qs) && time > 3600 && time <= 7500);
        QVERIFY2(toggled, "no press of the sweep toggled the pause");

        // The prompt's buttons at 18 s.
        QCOMPARE(std::count_if(clock.pending.cbegin(), clock.pending.cend(),
                     [](const StepClock::Step &step) { return step.at == 18000; }),
            1);
        clock.runUntil(30000);
        QVERIFY(findings.at(u"SELFTEST prompt buttons: record=PASS notNow=PASS"_qs) > 18000);
    }

    void secondAttachReplacesTheRecorder()
    {
        CoordinatorRig rig;
        CoordinatorRig other;
        rig.coordinator->attach(other.model.get(), other.state.get());
        rig.show({zoomWindow()});
        rig.poll();
        QVERIFY(rig.coordinator->promptPanel());
        // The first recorder's phase no longer reaches the coordinator.
        rig.record();
        QTest::qWait(20);
        QVERIFY(rig.coordinator->promptPanel());
        QCOMPARE(rig.coordinator->quickRecorder(), other.model.get());
    }
};

QTEST_MAIN(MeetingCoordinatorTest)
#include "tst_meeting_coordinator.moc"
