// Settings kept on this computer (notifications, open at login, meeting
// detection) and the system-audio check over a scripted sound source.
#include "ApplicationIdentity.h"
#include "AudioCaptureTarget.h"
#include "FakeAudioInputs.h"
#include "FakeProcessTable.h"
#include "LaunchAtLogin.h"
#include "LocalSettingsModel.h"
#include "MeetingDetector.h"
#include "MeetingWindowSource.h"
#include "LoginItem.h"
#include "Preferences.h"
#include "SystemAudioCapture.h"
#include "SystemAudioTestModel.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet;
using StartError = platform::SystemAudioSource::StartError;

Q_DECLARE_METATYPE(quillet::platform::SystemAudioSource::StartError)

namespace {

struct Local
{
    QTemporaryDir dir;
    Preferences preferences {dir.filePath(QStringLiteral("settings.ini"))};
    FakeLoginItem *item = nullptr;
    std::unique_ptr<LaunchAtLogin> login;
    bool titlesReadable = true;

    Local()
    {
        auto fake = std::make_unique<FakeLoginItem>();
        item = fake.get();
        login = std::make_unique<LaunchAtLogin>(std::move(fake));
    }
    std::unique_ptr<LocalSettingsModel> model()
    {
        return std::make_unique<LocalSettingsModel>(&preferences, login.get(), [this] { return titlesReadable; });
    }
};

// A test whose capture runs over a fake source and whose wait plays `level` into it.
struct AudioRig
{
    bool access = true;
    StartError fails = StartError::None;
    std::optional<float> level;
    int frames = 44100;
    int captures = 0;
    std::chrono::milliseconds waited {0};
    platform::FakeSystemAudioSource *source = nullptr;
    std::unique_ptr<SystemAudioTestModel> model;

    AudioRig()
    {
        auto make = [this] {
            SystemAudioCapture::Environment env;
            env.makeSource = [this] {
                auto s = std::make_unique<platform::FakeSystemAudioSource>();
                s->failWith = fails;
                source = s.get();
                return s;
            };
            env.resolver = std::make_shared<platform::ApplicationIdentityResolver>(
                std::make_shared<platform::FakeProcessTable>());
            env.accessGranted = [this] { return access; };
            ++captures;
            return std::make_unique<SystemAudioCapture>(env);
        };
        auto wait = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            waited = duration;
            if (level)
                source->feed(0, std::vector<float>(size_t(frames), *level), 1, 44100);
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        };
        model = std::make_unique<SystemAudioTestModel>(make, wait);
    }
};

} // namespace

class SettingsLocalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notificationsFlag_data();
    void notificationsFlag();
    void launchAtLoginShowsWhatTheDesktopSays();
    void meetingDetection();
    void audioTestOutcome_data();
    void audioTestOutcome();
    void audioTestStartFailures_data();
    void audioTestStartFailures();
    void audioTestRunsOnceAtATime();
};

void SettingsLocalTest::notificationsFlag_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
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
    QCOMPARE(reread.flag(LocalSettingsModel::notificationsKey, true), false);
    model->setNotificationsEnabled(true);
    QVERIFY(model->notificationsEnabled());
}

void SettingsLocalTest::launchAtLoginShowsWhatTheDesktopSays()
{
    Local l;
    auto model = l.model();
    QVERIFY(!model->launchAtLogin());
    // Off when it is not on: nothing to change.
    model->setLaunchAtLogin(false);
    QCOMPARE(l.item->changes(), 0);

    model->setLaunchAtLogin(true);
    QVERIFY(model->launchAtLogin());

    l.item->setFailure(QStringLiteral("read-only autostart folder"));
    QTest::ignoreMessage(QtWarningMsg, "Quillet: launch-at-login toggle failed: read-only autostart folder");
    QSignalSpy changed(model.get(), &LocalSettingsModel::launchAtLoginChanged);
    model->setLaunchAtLogin(false);
    QVERIFY(model->launchAtLogin());
    QCOMPARE(changed.count(), 1);

    // A screen opened later reads the desktop's entry again.
    Local fresh;
    QString error;
    fresh.item->enable(error);
    QVERIFY(fresh.model()->launchAtLogin());
}

void SettingsLocalTest::meetingDetection()
{
    Local l;
    auto model = l.model();
    QVERIFY(model->meetingDetectionEnabled());
    l.titlesReadable = false;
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
    l.preferences.setValue(LocalSettingsModel::meetingDetectionKey, true);
    QCOMPARE(followed.count(), 1);
    QVERIFY(model->meetingDetectionEnabled());
    l.titlesReadable = true;
    QVERIFY(!model->showsWindowTitleHint());

    // With the application's detector running, the switch stops and starts it at once.
    MeetingDetector detector(std::make_shared<FakeWindowSource>(), l.preferences);
    QCoro::waitFor(detector.start());
    QVERIFY(detector.isRunning());
    model->setMeetingDetectionEnabled(false);
    QVERIFY(!detector.isRunning());
    QVERIFY(!detector.isEnabled());
    model->setMeetingDetectionEnabled(true);
    QVERIFY(detector.isRunning());
}

void SettingsLocalTest::audioTestOutcome_data()
{
    QTest::addColumn<std::optional<float>>("level");
    QTest::addColumn<int>("frames");
    QTest::addColumn<SystemAudioTestModel::Result>("result");
    using R = SystemAudioTestModel::Result;
    QTest::newRow("nothing arrives") << std::optional<float>() << 0 << R::StreamOkNoAudio;
    QTest::newRow("silence") << std::optional<float>(0.f) << 44100 << R::StreamOkNoAudio;
    QTest::newRow("exactly the threshold") << std::optional<float>(0.001f) << 44100 << R::StreamOkNoAudio;
    QTest::newRow("just above") << std::optional<float>(0.0011f) << 44100 << R::AudioDetected;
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
    QCoro::waitFor(rig.model->run());
    QCOMPARE(rig.captures, 1);
    QCoro::waitFor(std::move(first));
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::AudioDetected);
    QCOMPARE(changed.count(), 2);
    // A new test starts from "testing" again.
    rig.level.reset();
    QCoro::waitFor(rig.model->run());
    QCOMPARE(rig.model->result(), SystemAudioTestModel::Result::StreamOkNoAudio);
    QCOMPARE(rig.captures, 2);
}

QTEST_MAIN(SettingsLocalTest)
#include "tst_local.moc"
