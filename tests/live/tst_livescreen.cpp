// The live screen over the fake service: the choices a start passes on, the
// layouts that follow the recording, and what happens once it is finished.
#include "LiveTestSupport.h"
#include "../app/AppTestSupport.h"
#include "../support/ItemTree.h"
#include "../support/SmallDisk.h"

#include "live/LiveBackupRecovery.h"
#include "live/LiveCaptureModel.h"
#include "core/Preferences.h"
#include "core/RecordingNotifications.h"
#include "design/SingletonInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// Drives the real live recording screen, loaded from QML into a window, against a fake HTTP
// service, a fake live socket and a fake microphone. A test builds a fixture, changes the
// service's answers where it needs to, shows the screen, starts a recording and feeds it audio. It
// then compares what the screen displays with the requests sent, the streamer's phase and the
// notifications posted. The fixture puts its services, environment factory and app state into
// process-wide slots and empties them when it goes, so two fixtures must not be alive at once.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;
using namespace Qt::StringLiterals;
using Phase = LiveAudioStreamer::Phase;

namespace {

// Keeps each notification as one string, its kind in front, so that a single list comparison
// checks kind, recording, text, order and number. A ready recording r1 gives "ready:r1:Meeting ·
// 3:05 PM".
struct PostedNotifications : RecordingNotifications
{
    QStringList posted;
    void notifyReady(const QString &id, const QString &body) override { posted << u"ready:"_s + id + u':' + body; }
    void notifyProcessingFailed(const QString &id, const QString &body) override
    {
        posted << u"failed:"_s + id + u':' + body;
    }
    void notifyStillProcessing(const QString &id, const QString &title) override
    {
        posted << u"slow:"_s + id + u':' + title;
    }
    void notifyUploadFailed(const QString &title) override { posted << u"upload:"_s + title; }
};

// Member order matters here. The socket is built on the session's fake service, and the view comes
// last so that it is destroyed first, while everything its screen may refer to still exists.
struct LiveScreenFixture
{
    SessionFixture session;
    std::unique_ptr<FakeLiveSocket> live;
    PostedNotifications notifications;
    QTemporaryDir dir;
    // Initialised from `dir`, which must therefore stay declared above it. The settings live in a
    // temporary folder, so no choice carries over from one test to the next.
    Preferences preferences {dir.filePath(QStringLiteral("settings.ini"))};
    // Borrowed from the microphone handed to the streamer, which owns it. It is null until a start
    // has asked for a microphone, so feed() may be called only after that.
    platform::FakeMicrophoneInput *mic = nullptr;
    // Counts the recordings created on the service and numbers their ids: the first is r1. A test
    // can also read it to prove that a second start created nothing.
    int created = 0;
    /// Running applications whose sound a start may capture.
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    QQuickView view;

    LiveScreenFixture()
    {
        // Backups sit in one directory that all tests share. The recovery tests expect exactly one
        // item, so leftovers from an earlier test would break them.
        clearBackups();
        session.signInThroughRestore();
        live = std::make_unique<FakeLiveSocket>(session.fake);
        // The socket answers a finished stream with "done" by itself. Tests about an unconfirmed
        // ending turn this off before they start recording.
        live->autoDone = true;
        auto &fake = session.fake;
        // A handler rather than a fixed answer, because every create request has to get a new id.
        fake.route("POST", QStringLiteral("/recordings"),
            [this](const Request &) { return Reply::json(201, recordingJson(QStringLiteral("r%1").arg(++created))); });
        fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::json(200, QJsonObject {{"token", "ws-tok"}}));
        // "uploaded" is not a final state, so the status polls go on until a test changes this
        // answer. The 600 seconds exceed what any test feeds; tests that need a backup kept answer
        // with less or with no duration.
        fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("uploaded", {{"duration_seconds", 600.0}})));
        fake.answer("POST", QStringLiteral("/recordings/:id/client-diag"), Reply::empty(204));

        LiveCaptureModel::installServices(&notifications, &preferences);
        // The one application that can be captured. startCapturesThisScreensChoice saves the same
        // org.example.Meet as its target, and the two must stay equal for the capture to become
        // active.
        processes->facts[100] = {100, 1, QStringLiteral("meet"), QStringLiteral("org.example.Meet"), false};
        // The screen makes its own model, so the fakes reach it through this static factory
        // instead of a constructor. The lambda holds `this`, which is why the destructor has to
        // clear it.
        LiveCaptureModel::setEnvironmentFactory([this] {
            LiveAudioStreamer::Environment env;
            env.makeMicrophone = [this]() -> std::unique_ptr<platform::MicrophoneInput> {
                auto m = std::make_unique<platform::FakeMicrophoneInput>();
                // The raw pointer is taken before ownership leaves with the return; afterwards
                // this is the only way for a test to feed samples.
                mic = m.get();
                return m;
            };
            env.microphoneAccess = [] { return true; };
            env.makeSystemAudioCapture = [this] {
                SystemAudioCapture::Environment sys;
                sys.makeSource = [] { return std::make_unique<platform::FakeSystemAudioSource>(); };
                sys.resolver = std::make_shared<platform::ApplicationIdentityResolver>(processes);
                sys.accessGranted = [] { return true; };
                return std::make_unique<SystemAudioCapture>(sys);
            };
            // Time stands still for the streamer, and a sleep ends as soon as it is awaited, so
            // nothing here depends on the speed of the machine.
            env.clock = [] { return 0.0; };
            env.sleep = [](double) -> QCoro::Task<void> { co_return; };
            // With no timers running, a test has to call tickElapsed() itself wherever it expects
            // the screen to take in what has changed since.
            env.automaticTimers = false;
            return env;
        });
        // The QML side finds the app state through this singleton, so it has to be the signed-in
        // session's state before the view loads its source. The session keeps ownership.
        SingletonInstance<AppState>::install(session.state.get());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(760, 640);
    }
    // The order counts: the streamer is stopped while its model still exists, then the screen is
    // unloaded, and only then are the shared slots emptied that the screen was using.
    ~LiveScreenFixture()
    {
        // The model is null when the test never showed the screen or its QML failed to load.
        if (model() && model()->streamer())
            model()->streamer()->reset();
        view.setSource({});
        SingletonInstance<AppState>::install(nullptr);
        LiveCaptureModel::setEnvironmentFactory(nullptr);
        LiveCaptureModel::installServices(nullptr, nullptr);
    }

    // Loads the screen and waits until its window is exposed, so that clicks land on laid-out
    // items. False means the QML failed or the window never appeared. Whatever must be in place
    // when the screen loads, such as preferences or a recovery, has to be set before this call.
    bool show()
    {
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/live/LiveCaptureView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        // The model exists only once the source is loaded, so its settings come last. The fixed
        // time of 15:05 is what makes the default title "Meeting · 3:05 PM" in the tests below.
        model()->setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(15, 5)); });
        // Short enough to pass through the saving layout quickly. A test that wants to look at
        // that layout raises the delay after show(), since this line would overwrite an earlier
        // value.
        model()->setOutcomeDelay(10);
        // At 5 ms a poll, even the case that uses up every status poll can end within the five
        // seconds that waitUntil() allows.
        model()->setStatusPollInterval(std::chrono::milliseconds(5));
        return true;
    }

    // Looked up afresh on each call, so it never outlives the loaded screen; null when there is no
    // root item or its `model` is of another type.
    [[nodiscard]] LiveCaptureModel *model() const
    {
        return view.rootObject()
            ? qobject_cast<LiveCaptureModel *>(view.rootObject()->property("model").value<QObject *>())
            : nullptr;
    }
    // Needs a successful show() first, because it does not check for a missing model.
    [[nodiscard]] LiveAudioStreamer *streamer() const { return model()->streamer(); }
    // Searches by objectName through QObject children, not visual ones. Meeting titles and
    // transcript rows are made by the screen as it runs and are looked up through the item tree
    // instead.
    QQuickItem *item(const char *name) const { return view.rootObject()->findChild<QQuickItem *>(QLatin1String(name)); }
    // isVisible() also takes the parents into account, so an item inside a hidden layout counts as
    // not shown.
    bool shown(const char *name) const
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // A missing or hidden button marks the test as failed, but the check returns from this helper
    // only; the calling test continues with its next line.
    void click(const char *name)
    {
        QQuickItem *button = item(name);
        QVERIFY2(button && button->isVisible(), name);
        // The centre in scene coordinates, which are also the window's: a button of 100 by 40 at
        // (20, 300) is clicked at (70, 320).
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    // The body of the newest create request, or an empty object when there was none. rawPath still
    // has the "/api" prefix that statusPolls() does without by comparing apiPath().
    QJsonObject lastCreate() const
    {
        // The index is signed on purpose: with no requests it starts at -1 and the loop does not
        // run.
        for (qsizetype i = session.fake.requests().size() - 1; i >= 0; --i) {
            const Request &r = session.fake.requests().at(i);
            if (r.method == "POST" && r.rawPath == "/api/recordings")
                return r.json().toObject();
        }
        return {};
    }
    // Each block is 1600 mono samples at 16000 a second, a tenth of a second of sound. So feed(5)
    // is half a second and feed(80) is eight seconds.
    void feed(int blocks)
    {
        std::vector<float> block(1600, 0.2f);
        for (int i = 0; i < blocks; ++i)
            mic->feed(block, 1, 16000);
    }
    /// Records a little and stops; true once the screen is back at its setup.
    bool recordAndStop()
    {
        click("startButton");
        if (!waitUntil([&] { return streamer()->phase() == Phase::Recording; }) || !live->waitForSessions(1))
            return false;
        // Open on both ends: the start message comes once the screen's side has seen the handshake through.
        if (!waitUntil([&] { return !live->sessions().constLast()->texts.isEmpty(); }))
            return false;
        feed(5);
        click("stopButton");
        // Getting back to idle relies on the socket's automatic "done" and on the short outcome
        // delay set in show().
        return waitUntil([&] { return streamer()->phase() == Phase::Idle; });
    }
    static bool waitUntil(const std::function<bool()> &condition) { return FakeLiveSocket::waitUntil(condition, 5000); }
    /// Status requests the service received for `id`.
    [[nodiscard]] qsizetype statusPolls(const QString &id) const
    {
        const QByteArray path = "/recordings/" + id.toUtf8() + "/status";
        return std::count_if(session.fake.requests().cbegin(), session.fake.requests().cend(),
            [&](const Request &r) { return r.method == "GET" && r.apiPath() == path; });
    }
    // Does nothing unless QUILLET_SHOTS_DIR is set. The short wait lets the last change be drawn
    // before the window is grabbed.
    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("QUILLET_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(50);
            view.grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

bool waitFor(const std::function<bool()> &condition)
{
    return FakeLiveSocket::waitUntil(condition, 5000);
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data is not a
// test: it supplies the rows for the slot of the same name without the ending.
class TestLiveScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordsFromSetupToTheFinishedRecording()
    {
        LiveScreenFixture f;
        QVERIFY(f.show());
        QVERIFY(f.shown("setupLayout"));
        f.shoot(QStringLiteral("live-setup"));
        // No meetings to offer: the consent note follows the Start button at the usual spacing.
        QQuickItem *start = f.item("startButton");
        QQuickItem *note = f.item("consentNote");
        // The distance from the button's lower edge to the note's upper edge. It is retried
        // because the layout settles only after the window is shown.
        QTRY_COMPARE(note->mapToScene({}).y() - start->mapToScene({0, start->height()}).y(), 24.0);
        f.model()->setLanguage(QStringLiteral("fr"));
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QCOMPARE(f.model()->currentTitle(), QStringLiteral("Meeting · 3:05 PM"));
        const QJsonObject body = f.lastCreate();
        QCOMPARE(body.value("title").toString(), QStringLiteral("Meeting · 3:05 PM"));
        QCOMPARE(body.value("language").toString(), QStringLiteral("fr"));
        QCOMPARE(body.value("use_case_type").toString(), QStringLiteral("meeting"));
        QVERIFY(f.shown("recordingLayout"));
        QVERIFY(f.shown("transcriptPlaceholder"));

        QVERIFY(f.live->waitForSessions(1));
        // The start lies past the hour (3725 s is 1:02:05) and the text holds tags. Neither is
        // compared here: the test waits for one segment and for the placeholder to go.
        f.live->sendText(
            0, R"({"type":"segments","segments":[{"start":3725,"end":3727,"text":"Hello <b>there</b>"}]})");
        QVERIFY(waitFor([&] { return f.streamer()->segmentCount() == 1; }));
        QTRY_VERIFY(!f.shown("transcriptPlaceholder"));
        f.shoot(QStringLiteral("live-recording"));

        f.click("pauseButton");
        QVERIFY(f.streamer()->isPaused());
        QTRY_COMPARE(f.item("statusText")->property("text").toString(), QStringLiteral("Paused"));
        f.click("pauseButton");
        QVERIFY(!f.streamer()->isPaused());

        f.feed(5);
        // Taken before the stop, because the finished recording changes it and the test can only
        // tell that by comparing.
        const QString tokenBefore = f.session.state->libraryRefreshToken();
        f.click("stopButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Processing; }));
        // The service's "done": the library opens the recording and the setup returns.
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Idle; }));
        QCOMPARE(f.session.state->pendingRecordingToOpen(), QStringLiteral("r1"));
        QVERIFY(f.session.state->libraryRefreshToken() != tokenBefore);
        QTRY_VERIFY(f.shown("setupLayout"));
        // Choices carry over to the next recording.
        QCOMPARE(f.model()->language(), QStringLiteral("fr"));

        // The recording is ready when the service has processed it, not when the stream ends.
        const qsizetype before = f.statusPolls(u"r1"_s);
        // Three more polls that still answer "uploaded" show that polling goes on after the setup
        // has returned, and that nothing is announced meanwhile.
        QVERIFY(waitFor([&] { return f.statusPolls(u"r1"_s) >= before + 3; }));
        QVERIFY(f.notifications.posted.isEmpty());
        f.session.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("ready", {{"duration_seconds", 6.0}})));
        QVERIFY(waitFor([&] { return !f.notifications.posted.isEmpty(); }));
        // The whole list is compared, so a second notification or one of another kind would fail
        // too.
        QCOMPARE(f.notifications.posted, QStringList {QStringLiteral("ready:r1:Meeting · 3:05 PM")});
    }

    // What the service finally says of a finished recording is what is announced, once.
    void finishedRecordingIsAnnouncedByItsProcessing_data()
    {
        QTest::addColumn<QJsonObject>("last");
        QTest::addColumn<QString>("posted");
        // The service's own reason becomes the notification's text; the row without one expects
        // the general "Processing failed."
        QJsonObject failed = statusJson("failed");
        failed.insert("error_message", "The audio was silent.");
        QTest::newRow("ready") << statusJson("ready") << u"ready:r1:Meeting · 3:05 PM"_s;
        QTest::newRow("failed with a reason") << failed << u"failed:r1:The audio was silent."_s;
        QTest::newRow("failed") << statusJson("failed") << u"failed:r1:Processing failed."_s;
        // "summarizing" is never final, so this row runs through all the polls and ends with the
        // notice that processing takes longer.
        QTest::newRow("still processing after the last poll")
            << statusJson("summarizing") << u"slow:r1:Meeting · 3:05 PM"_s;
    }
    void upcomingMeetingsStandClearOfTheConsentNote()
    {
        LiveScreenFixture f;
        QJsonArray meetings;
        for (int i = 1; i <= 3; ++i)
            meetings.append(QJsonObject {{"id", QStringLiteral("m%1").arg(i)},
                {"title", QStringLiteral("Design review %1").arg(i)}, {"start", "2026-03-04T15:30:00Z"}});
        // The meetings come after the screen has been laid out.
        f.session.fake.answer(
            "GET", "/calendar/upcoming", Reply::json(200, meetings).after(std::chrono::milliseconds(300)));
        QVERIFY(f.show());
        // The answer arrives 300 ms late, so the titles are awaited rather than read at once.
        QTRY_COMPARE(itemsInTree(f.view.rootObject(), QLatin1String("meetingTitle")).size(), 3);
        QQuickItem *start = f.item("startButton");
        QQuickItem *note = f.item("consentNote");
        const auto top = [](QQuickItem *i) { return i->mapToScene({}).y(); };
        const auto bottom = [](QQuickItem *i) { return i->mapToScene({0, i->height()}).y(); };
        // Each meeting's chip lies whole between the Start button and the
        // note, below the one before it.
        QTRY_VERIFY(top(note) - bottom(start) > 3 * 30);
        // Holds the lower edge of whatever was placed last. It starts at the button and moves down
        // chip by chip, so each chip is compared with its direct neighbour and the last one with
        // the note.
        qreal above = bottom(start);
        for (QQuickItem *title : itemsInTree(f.view.rootObject(), QLatin1String("meetingTitle"))) {
            // The chip is the title's grandparent in the item tree. Changing how the QML nests
            // them means changing this line; the height check below would notice if it landed on
            // something no taller than the title.
            QQuickItem *chip = title->parentItem()->parentItem();
            QVERIFY(chip->height() > title->height());
            QVERIFY2(top(chip) >= above, "a meeting overlaps what is above it");
            QVERIFY2(top(title) >= top(chip) && bottom(title) <= bottom(chip), "a title runs out of its chip");
            above = bottom(chip);
        }
        QVERIFY2(above <= top(note), "the last meeting overlaps the consent note");
        f.shoot(QStringLiteral("live-setup-meetings"));
    }

    void finishedRecordingIsAnnouncedByItsProcessing()
    {
        QFETCH(QJsonObject, last);
        QFETCH(QString, posted);
        LiveScreenFixture f;
        QVERIFY(f.show());
        QVERIFY(f.recordAndStop());
        // A poll that fails or an unknown word changes nothing.
        f.session.fake.answerOnce("GET", QStringLiteral("/recordings/:id/status"), Reply::error(503, "busy"));
        f.session.fake.answerOnce(
            "GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("postprocessing")));
        // The two one-time answers above are used up first, and from then on every poll gets this
        // one.
        f.session.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, last));
        QVERIFY(waitFor([&] { return !f.notifications.posted.isEmpty(); }));
        // Nothing more follows.
        const qsizetype polls = f.statusPolls(u"r1"_s);
        // Ten poll intervals of 5 ms, enough for a further poll or a second notification to show
        // up.
        QTest::qWait(50);
        QCOMPARE(f.notifications.posted, QStringList {posted});
        QCOMPARE(f.statusPolls(u"r1"_s), polls);
        // Only the row without a final state has to use up the polls; the others stop at the first
        // final answer.
        if (posted.startsWith(u"slow:"))
            QVERIFY(polls >= LiveCaptureModel::maxStatusPolls);
    }

    void failureShowsTheMessageAndTryAgainReturnsToSetup()
    {
        LiveScreenFixture f;
        // Without a token the live socket cannot be opened, so the start fails after the button
        // was pressed.
        f.session.fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::error(401, "expired"));
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Failed; }));
        QTRY_VERIFY(f.shown("failureLayout"));
        QCOMPARE(f.item("failureMessage")->property("text").toString(),
            QStringLiteral("Authentication error — please refresh."));
        f.shoot(QStringLiteral("live-failed"));
        f.click("tryAgainButton");
        QCOMPARE(f.streamer()->phase(), Phase::Idle);
        QTRY_VERIFY(f.shown("setupLayout"));
    }

    // A disk that fills up during a live recording: the screen tells of the
    // gap in its local backup while the recording goes on.
    void aGapInTheBackupIsToldOnTheScreen()
    {
        LiveScreenFixture f;
        // Placed over the backup directory after the fixture has cleared it and before the
        // recording starts, so that the backup is written to these 32 KB.
        const test::SmallDisk disk(LocalRecordingBackup::directory(), 32 * 1024);
        // Not every machine lets a test mount a filesystem, so the test is skipped there with the
        // reason instead of failing.
        if (!disk.isMounted())
            QSKIP(qPrintable(QStringLiteral("needs a small filesystem to fill: ") + disk.whyNot()));
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(f.live->waitForSessions(1));
        f.feed(5);
        // The backup's writes finish on their own time, and the screen learns of their result on a
        // tick. Waiting first and ticking second makes the check below certain; half a second of
        // audio still fits.
        f.streamer()->backup()->waitForWrites();
        f.streamer()->tickElapsed();
        QVERIFY(!f.shown("backupNotice"));

        f.feed(20); // two seconds: more than the disk has room for
        f.streamer()->backup()->waitForWrites();
        f.streamer()->tickElapsed();
        QTRY_VERIFY(f.shown("backupNotice"));
        QCOMPARE(f.item("backupNotice")->property("text").toString(),
            QStringLiteral("Quillet couldn't write the local backup of this recording: the disk is full. The live "
                           "recording goes on, but its backup has a gap."));
        // A full disk must cost only the backup, never the live recording.
        QCOMPARE(f.streamer()->phase(), Phase::Recording);
        f.shoot(QStringLiteral("live-backup-gap"));
    }

    // The saving layout says the transcription is done only once the
    // service's "done" confirmed it. Saved without it (the socket closed
    // after the stop, or no answer in time) it says the service didn't
    // confirm, and speaks of a local backup only when one is kept. A backup
    // that could not be made is not told while recording: the end says it.
    void theSavingLayoutTellsWhetherTheServiceConfirmed_data()
    {
        // `ending` is what the service does after the stop: "done" confirms, "closed" drops the
        // socket, "silent" does neither until the saving timeout ends the wait.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("detail");
        const QString done = QStringLiteral("Transcription is done — generating the summary.");
        const QString kept
            = QStringLiteral("The service didn’t confirm it received all the audio. A local backup is kept.");
        const QString unconfirmed = QStringLiteral("The service didn’t confirm it received all the audio.");
        QTest::newRow("done") << "done" << true << done;
        QTest::newRow("closed without done") << "closed" << true << kept;
        QTest::newRow("done, no backup") << "done" << false << done;
        QTest::newRow("closed without done, no backup") << "closed" << false << unconfirmed;
        QTest::newRow("no answer in time, no backup") << "silent" << false << unconfirmed;
    }
    void theSavingLayoutTellsWhetherTheServiceConfirmed()
    {
        QFETCH(QString, ending);
        QFETCH(bool, backup);
        QFETCH(QString, detail);
        LiveScreenFixture f;
        f.live->autoDone = ending == u"done";
        // The service holds none of it: an 8 s backup is kept.
        f.session.fake.answer(
            "GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("uploaded")));
        // A file where the backups' folder goes: no backup can be made.
        QFile blocker(LocalRecordingBackup::directory());
        // The folder is removed and an empty file takes its path, so creating the folder again
        // fails and the streamer is left without a backup.
        if (!backup) {
            QDir(blocker.fileName()).removeRecursively();
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        }
        // Runs also when a check returns early. A file left behind would keep every later test
        // from making a backup.
        const auto unblock = qScopeGuard([&] {
            if (!backup)
                QFile::remove(blocker.fileName());
        });
        QVERIFY(f.show());
        // A minute instead of 10 ms, so that the saving layout is still there when its text is
        // compared.
        f.model()->setOutcomeDelay(60000);
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QCOMPARE(f.streamer()->backup() != nullptr, backup);
        // Set before the stop, which starts the wait it limits; 50 ms then replaces the normal
        // time for an answer.
        if (ending == u"silent")
            f.streamer()->setSavingTimeout(std::chrono::milliseconds(50));
        QVERIFY(f.live->waitForSessions(1));
        QVERIFY(waitFor([&] { return !f.live->sessions().constLast()->texts.isEmpty(); }));
        f.feed(80);
        f.streamer()->tickElapsed();
        QVERIFY(f.shown("transcriptList"));
        QVERIFY(!f.shown("backupNotice"));
        f.click("stopButton");
        // The client's own end of stream has to reach the service first. Dropping the socket
        // earlier would be a lost connection during recording, not a close after the stop.
        QVERIFY(waitFor([&] { return f.live->sessions().constLast()->receivedDone(); }));
        if (ending == u"closed")
            f.live->drop(0);
        QVERIFY(waitFor([&] { return f.streamer()->finished(); }));
        QTRY_VERIFY(f.shown("savingLayout"));
        QCOMPARE(f.item("savingDetail")->property("text").toString(), detail);
    }

    // Stopped before its socket ever opened, the recording reached nothing:
    // the screen says the audio was kept here, not that it is on its way,
    // and the recovery offers it at once.
    void stopBeforeTheSocketOpenedSaysTheAudioWasKeptLocally()
    {
        LiveScreenFixture f;
        LiveBackupRecovery recovery(&f.session.state->api());
        // Called again to add the recovery, which the fixture leaves out, and before show() so
        // that the screen works with it from the beginning.
        LiveCaptureModel::installServices(&f.notifications, &f.preferences, &recovery);
        // The phase becomes Recording without an open socket, so audio is taken in while none of
        // it can be sent.
        f.live->holdHandshakes = true;
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        f.feed(20); // 2 s
        f.click("stopButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() != Phase::Recording; }));
        QTRY_VERIFY(f.shown("failureLayout"));
        QVERIFY(!f.shown("savingLayout"));
        QCOMPARE(f.item("failureMessage")->property("text").toString(),
            QStringLiteral("We kept a local backup of audio that didn’t finish saving."));
        QVERIFY(waitFor([&] { return recovery.items().size() == 1; }));
        QCOMPARE(recovery.items().first().recordingId, QStringLiteral("r1"));
        QCOMPARE(recovery.items().first().manifest.title, QStringLiteral("Meeting · 3:05 PM"));
        f.shoot(QStringLiteral("live-kept-locally"));
        // Nothing opens a recording the service has no audio for, and nothing is announced.
        QTest::qWait(100);
        // The wait above is ten times the outcome delay, so an opening or an announcement would
        // have happened by now.
        QVERIFY(f.session.state->pendingRecordingToOpen().isEmpty());
        QVERIFY(f.notifications.posted.isEmpty());
        f.click("tryAgainButton");
        QTRY_VERIFY(f.shown("setupLayout"));
        // Going back to the setup only leaves the message; the kept audio must still be on disk
        // for the recovery.
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(recovery.items().first().manifest.id)));
    }

    // Stopped, and the service closed the socket without its "done" while
    // it holds a few seconds of the audio: once the outcome has opened the
    // recording, the recovery offers the backup in this session, to go into
    // that same recording rather than a second one beside it.
    void anUnconfirmedStopIsOfferedForRecoveryAtOnce()
    {
        LiveScreenFixture f;
        LiveBackupRecovery recovery(&f.session.state->api());
        LiveCaptureModel::installServices(&f.notifications, &f.preferences, &recovery);
        f.live->autoDone = false;
        // The service reports 2 of the 10 seconds fed below. That shortfall, together with the
        // missing "done", is what keeps the backup.
        f.session.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("uploaded", {{"duration_seconds", 2.0}})));
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(f.live->waitForSessions(1));
        QVERIFY(waitFor([&] { return !f.live->sessions().constLast()->texts.isEmpty(); }));
        f.feed(100); // 10 s
        f.click("stopButton");
        QVERIFY(waitFor([&] { return f.live->sessions().constLast()->receivedDone(); }));
        f.live->drop(0);
        QVERIFY(waitFor([&] { return f.session.state->pendingRecordingToOpen() == u"r1"_s; }));
        QVERIFY(waitFor([&] { return recovery.items().size() == 1; }));
        QCOMPARE(recovery.items().first().recordingId, QStringLiteral("r1"));
        // The manifest carries the missing confirmation, so the backup can be told apart from one
        // of a recording that never reached the service.
        QVERIFY(recovery.items().first().manifest.unconfirmed);
    }

    // The list follows new segments to the end, and an update that only
    // rewrites a segment leaves the reader where they are.
    void transcriptKeepsItsPlaceOnRewrites()
    {
        LiveScreenFixture f;
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(f.live->waitForSessions(1));
        QJsonArray many;
        for (int i = 0; i < 40; ++i)
            many.append(QJsonObject {{"start", i * 3}, {"end", i * 3 + 2}, {"text", QStringLiteral("Line %1").arg(i)}});
        f.live->sendText(
            0, QString::fromUtf8(QJsonDocument(QJsonObject {{"type", "segments"}, {"segments", many}}).toJson()));
        QVERIFY(waitFor([&] { return f.streamer()->segmentCount() == 40; }));
        auto *list = f.item("transcriptList");
        QVERIFY(list);
        // A contentY above zero proves that the rows overflow the view; without that, being at the
        // end would mean nothing.
        QTRY_VERIFY(list->property("contentY").toDouble() > 0 && list->property("atYEnd").toBool());
        const double bottom = list->property("contentY").toDouble();

        // Only the rewritten row changes: no reset, one row told.
        QSignalSpy resets(f.streamer()->segmentRows(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(f.streamer()->segmentRows(), &QAbstractItemModel::dataChanged);
        // The same start and end as the last segment, 117 and 119, so it replaces row 39 instead
        // of adding a 41st row.
        f.live->sendText(0, R"({"type":"segments","segments":[{"start":117,"end":119,"text":"Line 39, corrected"}]})");
        QVERIFY(waitFor([&] { return f.streamer()->segments().last().text == u"Line 39, corrected"; }));
        QTest::qWait(100);
        QCOMPARE(list->property("contentY").toDouble(), bottom);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        // The first and the last row of the reported range are both 39, so no other row is drawn
        // again.
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 39);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 39);
        f.shoot(QStringLiteral("live-long-transcript"));
    }

    // A segment's text from the service is cut before it is laid out; the
    // streamer keeps the whole of it.
    void longSegmentTextIsCutBeforeLayout()
    {
        LiveScreenFixture f;
        QVERIFY(f.show());
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(f.live->waitForSessions(1));
        const QString text(100000, u'w');
        const QJsonObject segment {{"start", 0}, {"end", 2}, {"text", text}};
        f.live->sendText(0,
            QString::fromUtf8(
                QJsonDocument(QJsonObject {{"type", "segments"}, {"segments", QJsonArray {segment}}}).toJson()));
        QVERIFY(waitFor([&] { return f.streamer()->segmentCount() == 1; }));
        QCOMPARE(f.streamer()->segments().first().text, text);
        QQuickItem *shown = nullptr;
        // The lookup is repeated until the row exists, and the assignment inside the check keeps
        // the item found.
        QTRY_VERIFY((shown = test::itemInTree(f.view.rootObject(), QLatin1String("segmentText"))));
        const QString drawn = shown->property("text").toString();
        // Of the 100000 characters 4000 are laid out, followed by an ellipsis: 4001 in all.
        QCOMPARE(drawn, text.first(4000) + u'\u2026');
    }

    // A start captures this screen's own choice: it shows the saved choice
    // when it has none, keeps it when another picker turns capture off, and
    // turned off here, nothing is captured.
    void startCapturesThisScreensChoice()
    {
        LiveScreenFixture f;
        // Saved before show(), because the screen takes over the saved choice when it has none of
        // its own.
        f.preferences.setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(
            f.preferences, SavedCaptureTarget {QStringLiteral("org.example.Meet"), QStringLiteral("Meet")});
        QVERIFY(f.show());
        QCOMPARE(f.item("rowTitle")->property("text").toString(), QStringLiteral("Meet"));
        // Acts as another picker turning capture off in the shared preferences; the title here
        // must not follow it.
        f.preferences.setValue(captureSettings::enabledKey, false);
        QCOMPARE(f.item("rowTitle")->property("text").toString(), QStringLiteral("Meet"));
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(f.streamer()->isSystemAudioActive());
        // Ends the recording without the stop button, so no saving or outcome comes between this
        // start and the next.
        f.streamer()->reset();
        QTRY_VERIFY(f.shown("setupLayout"));

        // The picker's model is reached through the property of the row's parent item, so this
        // depends on how the QML nests the row.
        auto *picker = f.item("menuRow")->parentItem()->property("model").value<QObject *>();
        QVERIFY(picker);
        QVERIFY(QMetaObject::invokeMethod(picker, "clearSelection"));
        QCOMPARE(f.item("rowTitle")->property("text").toString(), SystemAudioToggleModel::invitation);
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QVERIFY(!f.streamer()->isSystemAudioActive());
        // Capture that was turned off is a choice, not a failure, so the screen has nothing to
        // tell about it.
        QVERIFY(!f.streamer()->systemAudioNotice());
    }

    void meetingRecordingsAlwaysUseTheMeetingUseCase()
    {
        LiveScreenFixture f;
        QVERIFY(f.show());
        // The picker's choice reaches the model.
        QVERIFY(QMetaObject::invokeMethod(f.item("useCasePicker"), "picked", Q_ARG(QString, QStringLiteral("class"))));
        QCOMPARE(f.model()->useCase(), QStringLiteral("class"));
        f.model()->recordMeeting(QStringLiteral("Design review"));
        // A second start while the first runs changes nothing.
        f.model()->startRecording();
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        // One create request for two starts: the second was turned away while the first was still
        // under way.
        QCOMPARE(f.created, 1);
        const QJsonObject body = f.lastCreate();
        QCOMPARE(body.value("use_case_type").toString(), QStringLiteral("meeting"));
        QCOMPARE(body.value("title").toString(), QStringLiteral("Design review"));
        // With no language chosen the key is left out altogether instead of being sent empty.
        QVERIFY(!body.contains("language"));
        // "meeting" applied to that one recording; the user's own choice stays for the next.
        QCOMPARE(f.model()->useCase(), QStringLiteral("class"));
    }

    // The language menu is made on its first opening, lists every language
    // after "Auto-detect", and a click on an entry is what the next start asks for.
    void languageMenuIsMadeWhenOpenedAndChoosesTheLanguage()
    {
        LiveScreenFixture f;
        QVERIFY(f.show());
        // Searched again on each call, since the menu does not exist before the first opening.
        const auto menu = [&] { return f.view.rootObject()->findChild<QObject *>(u"languageMenu"_s); };
        QVERIFY(!menu());
        f.click("languagePicker");
        QTRY_VERIFY(menu() && menu()->property("opened").toBool());
        // "Auto-detect" and 29 languages. Adding a language changes this number, and one placed
        // before French also changes the index used below.
        QCOMPARE(menu()->property("count").toInt(), 30);
        const auto entry = [&](int index) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };
        QCOMPARE(entry(0)->property("label").toString(), u"Auto-detect"_s);
        QQuickItem *french = entry(3);
        QCOMPARE(french->property("label").toString(), u"French"_s);
        // The entry needs its final size before the click, as the click goes to the centre
        // computed from it.
        QTRY_VERIFY(french->isVisible() && french->height() > 0);
        QTest::mouseClick(&f.view, Qt::LeftButton, {},
            french->mapToScene(QPointF(french->width() / 2, french->height() / 2)).toPoint());
        QTRY_VERIFY(!menu()->property("visible").toBool());
        QCOMPARE(f.model()->language(), u"fr"_s);
        QCOMPARE(f.item("languagePicker")->property("label").toString(), u"French"_s);
        f.click("startButton");
        QVERIFY(waitFor([&] { return f.streamer()->phase() == Phase::Recording; }));
        QCOMPARE(f.lastCreate().value("language").toString(), u"fr"_s);
    }

    void defaultTitles_data()
    {
        QTest::addColumn<QString>("useCase");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("title");
        QTest::newRow("afternoon") << "meeting" << QTime(15, 5) << QStringLiteral("Meeting · 3:05 PM");
        QTest::newRow("morning") << "voice_idea" << QTime(9, 30) << QStringLiteral("Voice Idea · 9:30 AM");
        // An unknown use case falls back to "General", and one minute past midnight reads 12:01
        // AM, not 0:01.
        QTest::newRow("unknown") << "nope" << QTime(0, 1) << QStringLiteral("General · 12:01 AM");
    }
    // The title depends only on its two arguments, so this test needs no fixture and no window.
    void defaultTitles()
    {
        QFETCH(QString, useCase);
        QFETCH(QTime, time);
        QFETCH(QString, title);
        QCOMPARE(LiveCaptureModel::defaultTitle(useCase, QDateTime(QDate(2026, 1, 1), time)), title);
    }
};

// Supplies main() with a Qt application, which the window tests need. The include after it brings
// in the moc output, required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestLiveScreen)
#include "tst_livescreen.moc"
