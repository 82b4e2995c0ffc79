// Settings kept on this computer (notifications, open at login, meeting
// detection) and the system-audio check over a scripted sound source.
#include "platform/ApplicationIdentity.h"
#include "capture/AudioCaptureTarget.h"
#include "platform/FakeAudioInputs.h"
#include "platform/FakeProcessTable.h"
#include "platform/LaunchAtLogin.h"
#include "settings/LocalSettingsModel.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingWindowSource.h"
#include "platform/LoginItem.h"
#include "core/Preferences.h"
#include "StallWatch.h"
#include "capture/SystemAudioCapture.h"
#include "settings/SystemAudioTestModel.h"
#include "TestTime.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <QTest>

using namespace quillet;
using StartError = platform::SystemAudioSource::StartError;

// addColumn and QFETCH find a column's type through Qt's metatype system, which the start-failure
// table needs for this enum. The macro specialises a Qt template, so it stands outside the
// anonymous namespace and ahead of the first use.
Q_DECLARE_METATYPE(quillet::platform::SystemAudioSource::StartError)

namespace {

// Settings in a throwaway folder plus a fake login item. Members are destroyed in reverse order,
// so the login object and the preferences are gone before the folder is removed.
struct Local
{
    QTemporaryDir dir;
    // Built from dir, so it has to be declared after it.
    Preferences preferences {dir.filePath(QStringLiteral("settings.ini"))};
    // Borrowed: login owns the fake, and this pointer is good only as long as login lives.
    FakeLoginItem *item = nullptr;
    std::unique_ptr<LaunchAtLogin> login;
    // Read by the model's worker, which may outlive the test's objects.
    std::shared_ptr<std::atomic<bool>> titlesReadable = std::make_shared<std::atomic<bool>>(true);

    Local()
    {
        // The plain pointer is taken before the move, since the unique_ptr is empty afterwards.
        auto fake = std::make_unique<FakeLoginItem>();
        item = fake.get();
        login = std::make_unique<LaunchAtLogin>(std::move(fake));
    }
    // The model gets plain pointers to the preferences and the login object, so it must be
    // destroyed before this fixture. The title probe copies the shared flag instead of capturing
    // this, which lets a late worker still read it.
    std::unique_ptr<LocalSettingsModel> model()
    {
        return std::make_unique<LocalSettingsModel>(
            &preferences, login.get(), [titles = titlesReadable] { return titles->load(); });
    }
};

// A test whose capture runs over a fake source and whose wait plays `level` into it.
struct AudioRig
{
    bool access = true;
    // Copied into the source when the capture makes one, as is stopDelay: set both before run().
    StartError fails = StartError::None;
    // Empty feeds nothing at all, while 0 feeds a block of silent samples; the outcome table tells
    // the two apart.
    std::optional<float> level;
    int frames = 44100;
    int captures = 0;
    /// How long letting the capture's stream go takes, as on a slow sound server.
    std::chrono::milliseconds stopDelay {0};
    // The duration the model asked to wait, not the time that passed.
    std::chrono::milliseconds waited {0};
    // Borrowed from the latest capture, and replaced each time a source is made. Only the wait
    // uses it, while the capture is still running.
    platform::FakeSystemAudioSource *source = nullptr;
    std::unique_ptr<SystemAudioTestModel> model;

    // The lambdas hold this, so the rig must stay where it was built. They read the fields when
    // called, which is why a test can set level, access or fails after construction and even
    // between two runs.
    AudioRig()
    {
        auto make = [this] {
            SystemAudioCapture::Environment env;
            env.makeSource = [this] {
                auto s = std::make_unique<platform::FakeSystemAudioSource>();
                s->failWith = fails;
                s->stopDelay = stopDelay;
                source = s.get();
                return s;
            };
            env.resolver = std::make_shared<platform::ApplicationIdentityResolver>(
                std::make_shared<platform::FakeProcessTable>());
            env.accessGranted = [this] { return access; };
            ++captures;
            return std::make_unique<SystemAudioCapture>(env);
        };
        // Stands in for the listening time: it notes the requested duration, plays the level and
        // suspends for just 10 ms, so the event loop gets a turn before the model judges. Nothing
        // captured is touched after the suspension.
        auto wait = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            waited = duration;
            // With no level the source is not touched, so the start-failure tests, which set none,
            // do not depend on one having been made.
            if (level)
                source->feed(0, std::vector<float>(size_t(frames), *level), 1, 44100);
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        };
        model = std::make_unique<SystemAudioTestModel>(make, wait);
    }
};

} // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row. Every test builds its own folder or rig, so none depends on the order they run in.
class SettingsLocalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notificationsFlag_data();
    void notificationsFlag();
    void launchAtLoginShowsWhatTheDesktopSays();
    void meetingDetection();
    void settingsAreWrittenOffTheInterfaceThreadAndKeptAtQuit();
    void windowTitlesAreCheckedOffTheInterfaceThread();
    void audioTestOutcome_data();
    void audioTestOutcome();
    void audioTestStartFailures_data();
    void audioTestStartFailures();
    void audioTestRunsOnceAtATime();
    void audioTestLetsTheCaptureGoOffTheInterfaceThread();
};

void SettingsLocalTest::notificationsFlag_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    // An invalid QVariant means the key is left out of the file; notifications then default to on,
    // as they do for a value that is no flag.
    QTest::newRow("never written") << QVariant() << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("not a flag") << QVariant(QStringLiteral("maybe")) << true;
}

void SettingsLocalTest::notificationsFlag()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    Local l;
    if (stored.isValid())
        l.preferences.setValue(LocalSettingsModel::notificationsKey, stored);
    auto model = l.model();
    QCOMPARE(model->notificationsEnabled(), shown);
    model->setNotificationsEnabled(false);
    // What the notifications read back from the file, in a new settings object.
    Preferences reread(l.dir.filePath(QStringLiteral("settings.ini")));
    // The fallback is true, so false can only come from the stored value.
    QCOMPARE(reread.boolean(LocalSettingsModel::notificationsKey, true), false);
    model->setNotificationsEnabled(true);
    QVERIFY(model->notificationsEnabled());
}

// Changes to the login item are queued, so each step calls waitForRequests() before it looks at
// the model or the fake.
void SettingsLocalTest::launchAtLoginShowsWhatTheDesktopSays()
{
    Local l;
    auto model = l.model();
    QVERIFY(!model->launchAtLogin());
    // Off when it is not on: nothing to change.
    model->setLaunchAtLogin(false);
    l.login->waitForRequests();
    QCOMPARE(l.item->changes(), 0);

    model->setLaunchAtLogin(true);
    l.login->waitForRequests();
    QVERIFY(model->launchAtLogin());

    l.item->setFailure(QStringLiteral("read-only autostart folder"));
    // Has to be registered before the toggle that logs it. Qt Test also fails the test if the
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, "Quillet: launch-at-login toggle failed: read-only autostart folder");
    QSignalSpy changed(model.get(), &LocalSettingsModel::launchAtLoginChanged);
    model->setLaunchAtLogin(false);
    l.login->waitForRequests();
    QVERIFY(model->launchAtLogin());
    // The value reads on before and after the failed request, yet one signal is still sent, so a
    // switch already flipped by the user can return to on.
    QCOMPARE(changed.count(), 1);

    // A screen opened later shows what the desktop's entry said when read.
    auto on = std::make_unique<FakeLoginItem>();
    QString error;
    // Enabled on the fake itself, before LaunchAtLogin takes it: the state is found there and not
    // set through the model.
    on->enable(error);
    LaunchAtLogin fresh(std::move(on));
    fresh.waitForRequests();
    QVERIFY(LocalSettingsModel(&l.preferences, &fresh, [] { return true; }).launchAtLogin());
}

// The hint needs both conditions: detection on and titles unreadable. The steps turn off one at a
// time, first detection, then the unreadable titles, and expect the hint gone in each case.
void SettingsLocalTest::meetingDetection()
{
    Local l;
    auto model = l.model();
    QVERIFY(model->meetingDetectionEnabled());
    *l.titlesReadable = false;
    QCoro::waitFor(model->checkWindowTitles());
    QVERIFY(model->showsWindowTitleHint());

    QSignalSpy changed(&l.preferences, &Preferences::changed);
    model->setMeetingDetectionEnabled(false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("meetingDetectionEnabled"));
    QVERIFY(!model->meetingDetectionEnabled());
    // With detection off the hint never shows.
    QVERIFY(!model->showsWindowTitleHint());

    // A change made elsewhere (the meeting prompt's own switch) is followed.
    QSignalSpy followed(model.get(), &LocalSettingsModel::meetingDetectionChanged);
    // Written past the model, straight to the preferences; the model must notice and send its own
    // signal.
    l.preferences.setValue(LocalSettingsModel::meetingDetectionKey, true);
    QCOMPARE(followed.count(), 1);
    QVERIFY(model->meetingDetectionEnabled());
    *l.titlesReadable = true;
    QCoro::waitFor(model->checkWindowTitles());
    QVERIFY(!model->showsWindowTitleHint());

    // With the application's detector running, the switch stops and starts it at once.
    MeetingDetector detector(std::make_shared<FakeWindowSource>(), l.preferences);
    QCoro::waitFor(detector.start());
    QVERIFY(detector.isRunning());
    model->setMeetingDetectionEnabled(false);
    // No wait stands between the switch and this check, so the detector has to stop within the
    // setter call itself. The restart below is held to the same.
    QVERIFY(!detector.isRunning());
    QVERIFY(!detector.isEnabled());
    model->setMeetingDetectionEnabled(true);
    QVERIFY(detector.isRunning());
}

// A toggle changes a key at each click: the file is written by a worker, the
// new value is read at once, and the file holds it when the application ends.
void SettingsLocalTest::settingsAreWrittenOffTheInterfaceThreadAndKeptAtQuit()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    auto preferences = std::make_unique<Preferences>(file);
    std::atomic<int> writes = 0;
    // Each write is made to take 500 ms. The 12 changes below, written one by one on the interface
    // thread, would block it for about 6 seconds.
    preferences->setFileWriter([&writes](QSettings &settings, const Preferences::Changes &changes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Preferences::writeChanges(settings, changes);
        ++writes;
    });
    LocalSettingsModel model(preferences.get(), nullptr, {});
    // A failed QVERIFY in here returns from the lambda only; the test is still recorded as failed.
    const double stall = test::longestStallWhile([&] {
        model.setNotificationsEnabled(false);
        model.setMeetingDetectionEnabled(false);
        for (int i = 0; i < 10; ++i)
            preferences->setValue(QStringLiteral("quillet.appearance"), i);
        QVERIFY(!model.notificationsEnabled());
        QVERIFY(!model.meetingDetectionEnabled());
        // Another object on the same file sees the change before the file holds it.
        QVERIFY(!Preferences(file).boolean(LocalSettingsModel::notificationsKey, true));
        QVERIFY(QTest::qWaitFor([&] { return writes >= 1; }, test::within(10000)));
    });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));

    // Changed right before the end, so destroying the preferences must write what is still
    // pending. If it were dropped, the file could keep an appearance value.
    preferences->remove(QStringLiteral("quillet.appearance"));
    preferences.reset(); // the application quits
    // The burst folded into few writes, each a whole batch.
    QVERIFY2(writes >= 1 && writes <= 3, qPrintable(QString::number(writes)));
    // Read as raw bytes, because a Preferences object can answer with changes the file does not
    // hold yet.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY2(text.contains("notificationsEnabled=false") && text.contains("meetingDetectionEnabled=false")
            && !text.contains("appearance"),
        text.constData());
    Preferences reopened(file);
    QVERIFY(!reopened.boolean(LocalSettingsModel::notificationsKey, true));
}

// The check lists every window of the desktop, a round trip each.
void SettingsLocalTest::windowTitlesAreCheckedOffTheInterfaceThread()
{
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(QStringLiteral("settings.ini")));
    auto unreadable = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
    };
    // Declared outside the lambda so that the model is still there for the last check.
    std::unique_ptr<LocalSettingsModel> model;
    std::unique_ptr<QSignalSpy> hint;
    const double stall = test::longestStallWhile([&] {
        // Nobody calls checkWindowTitles() here: constructing the model is enough to start the
        // check. Its answer takes at least 500 ms, which leaves time to attach the spy.
        model = std::make_unique<LocalSettingsModel>(&preferences, nullptr, unreadable);
        hint = std::make_unique<QSignalSpy>(model.get(), &LocalSettingsModel::windowTitleHintChanged);
        QVERIFY(!model->showsWindowTitleHint()); // not known yet
        QVERIFY(hint->wait(test::within(10000)));
    });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    QVERIFY(model->showsWindowTitleHint());
}

void SettingsLocalTest::audioTestOutcome_data()
{
    QTest::addColumn<std::optional<float>>("level");
    QTest::addColumn<int>("frames");
    QTest::addColumn<SystemAudioTestModel::Result>("result");
    using R = SystemAudioTestModel::Result;
    QTest::newRow("nothing arrives") << std::optional<float>() << 0 << R::StreamOkNoAudio;
    QTest::newRow("silence") << std::optional<float>(0.f) << 44100 << R::StreamOkNoAudio;
    // The comparison is strict: 0.001 still counts as silence, 0.0011 as sound.
    QTest::newRow("exactly the threshold") << std::optional<float>(0.001f) << 44100 << R::StreamOkNoAudio;
    QTest::newRow("just above") << std::optional<float>(0.0011f) << 44100 << R::AudioDetected;
    // The size of a sample counts, not its sign, and 441 loud samples are enough.
    QTest::newRow("negative, a few samples") << std::optional<float>(-0.5f) << 441 << R::AudioDetected;
}

void SettingsLocalTest::audioTestOutcome()
{
    QFETCH(std::optional<float>, level);
    QFETCH(int, frames);
    QFETCH(SystemAudioTestModel::Result, result);
    AudioRig rig;
    rig.level = level;
    rig.frames = frames;
    QCoro::waitFor(rig.model->run());
    // The model must ask for the full 1500 ms, although the rig returns after about 10.
    QCOMPARE(rig.waited, std::chrono::milliseconds(1500));
    QCOMPARE(rig.model->result(), result);
    QVERIFY(!rig.model->resultText().isEmpty());
}

void SettingsLocalTest::audioTestStartFailures_data()
{
    QTest::addColumn<bool>("access");
    QTest::addColumn<StartError>("fails");
    QTest::addColumn<QString>("message");
    QTest::newRow("no access") << false << StartError::None << CaptureError::permissionDenied().description();
    QTest::newRow("no output") << true << StartError::NoOutput << CaptureError::noDisplay().description();
    // The failing fake source has to report the detail "refused" for this message to match.
    QTest::newRow("start failed") << true << StartError::Failed
                                  << CaptureError::startFailed(QStringLiteral("refused")).description();
}

void SettingsLocalTest::audioTestStartFailures()
{
    QFETCH(bool, access);
    QFETCH(StartError, fails);
    QFETCH(QString, message);
    AudioRig rig;
    rig.access = access;
    rig.fails = fails;
    QCoro::waitFor(rig.model->run());
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::Failure);
    QCOMPARE(rig.model->failureMessage(), message);
    // For a failure the text shown is the message itself, with nothing added.
    QCOMPARE(rig.model->resultText(), message);
}

void SettingsLocalTest::audioTestRunsOnceAtATime()
{
    AudioRig rig;
    rig.level = 0.2f;
    QSignalSpy changed(rig.model.get(), &SystemAudioTestModel::resultChanged);
    // The first test is still reaching the sound server on a worker.
    auto first = rig.model->run();
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::Testing);
    QVERIFY(rig.model->resultText().isEmpty());
    // A call during a running test finishes without making a capture, so the count stays at 1.
    QCoro::waitFor(rig.model->run());
    QCOMPARE(rig.captures, 1);
    QCoro::waitFor(std::move(first));
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::AudioDetected);
    // One change to Testing and one to AudioDetected; the overlapping call adds none.
    QCOMPARE(changed.count(), 2);
    // A new test starts from "testing" again.
    rig.level.reset();
    QCoro::waitFor(rig.model->run());
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::StreamOkNoAudio);
    QCOMPARE(rig.captures, 2);
}

// Letting the capture go waits on the sound server: on a worker.
void SettingsLocalTest::audioTestLetsTheCaptureGoOffTheInterfaceThread()
{
    AudioRig rig;
    rig.level = 0.2f;
    rig.stopDelay = std::chrono::milliseconds(500);
    // The measured stretch includes the 500 ms the source takes to stop. Were the capture let go
    // on this thread, that delay would count as a stall.
    const double stall = test::longestStallWhile([&] { QCoro::waitFor(rig.model->run()); });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::AudioDetected);
}

QTEST_MAIN(SettingsLocalTest)
#include "tst_local.moc"
