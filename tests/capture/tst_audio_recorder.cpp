// The file recorder's states, pause, meter, watchdog and mixed path, with a
// scripted microphone and system-audio source and an injected clock.
#include "platform/ApplicationIdentity.h"
#include "AudioProbe.h"
#include "capture/AudioRecorder.h"
#include "capture/DiscardedRecordings.h"
#include "platform/FakeAudioInputs.h"
#include "platform/FakeProcessTable.h"
#include "platform/PrivateFiles.h"
#include "core/Preferences.h"
#include "capture/SystemAudioCapture.h"
#include "../support/FailingDisk.h"
#include "../support/SmallDisk.h"
#include "../support/StallWatch.h"
#include "../support/TestTime.h"

#include "platform/AacFileWriter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

using namespace quillet;
using State = AudioRecorder::State;

namespace {

/// The disk under `SlowWriter`: whether it reports a failed write, and how
/// many files it completed.
struct SlowDisk
{
    std::atomic<bool> failing = false;
    std::atomic<int> completed = 0;
};

/// A file writer that takes half a second to complete its file.
class SlowWriter : public platform::AacFileWriter
{
public:
    SlowWriter(const QString &path, std::shared_ptr<SlowDisk> disk)
        : AacFileWriter(path)
        , m_disk(std::move(disk))
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    void setWrittenHandler(std::function<void(int64_t)>) override { }
    void append(const float *, size_t) override { }
    bool finish(QString *) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ++m_disk->completed;
        return true;
    }
    void discard() override { QFile::remove(path()); }
    [[nodiscard]] QString writeError() const override
    {
        return m_disk->failing ? QStringLiteral("Quillet couldn't write the recording: the disk is full.") : QString();
    }

private:
    std::shared_ptr<SlowDisk> m_disk;
};

/// A file writer that only counts the samples it is given.
class CountingWriter : public platform::AacFileWriter
{
public:
    CountingWriter(const QString &path, std::shared_ptr<std::atomic<int64_t>> appended)
        : AacFileWriter(path)
        , m_appended(std::move(appended))
    { }
    void setWrittenHandler(std::function<void(int64_t)>) override { }
    void append(const float *, size_t count) override { *m_appended += int64_t(count); }
    bool finish(QString *) override { return true; }
    void discard() override { }
    [[nodiscard]] QString writeError() const override { return {}; }

private:
    std::shared_ptr<std::atomic<int64_t>> m_appended;
};

/// A recorder over fakes, in a private folder, at a clock the test moves.
struct Rig
{
    QTemporaryDir dir;
    Preferences prefs {dir.filePath(QStringLiteral("settings.ini"))};
    QString folder = dir.filePath(QStringLiteral("Recordings"));
    double now = 100;
    bool access = true;
    bool refuseMicrophone = false;
    bool slowWriter = false;
    std::shared_ptr<SlowDisk> slowDisk = std::make_shared<SlowDisk>();
    /// Samples given to the file, when set (instead of a real file).
    std::shared_ptr<std::atomic<int64_t>> appended;
    /// Samples the file's disk takes before it fails with an I/O error, when set.
    std::optional<int64_t> failWritingAfter;
    /// How long the microphone and system-audio starts and stops take.
    std::chrono::milliseconds serverDelay {0};
    std::chrono::milliseconds serverStopDelay {0};
    /// How long making the recording's file takes.
    std::chrono::milliseconds fileDelay {0};
    /// Runs on the path of each new recording file just before the file is made.
    std::function<void(const QString &path)> beforeFile;
    /// How long deleting a discarded recording takes, as on a slow disk.
    std::shared_ptr<std::atomic<int>> discardDelayMs = std::make_shared<std::atomic<int>>(0);
    platform::SystemAudioSource::StartError systemFails = platform::SystemAudioSource::StartError::None;
    platform::FakeMicrophoneInput *mic = nullptr;
    /// Stops of every microphone input, counted past the input's end (and the rig's).
    std::shared_ptr<std::atomic<int>> micStops = std::make_shared<std::atomic<int>>(0);
    platform::FakeSystemAudioSource *system = nullptr;
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    std::unique_ptr<AudioRecorder> recorder;

    explicit Rig(bool disposable = false)
    {
        processes->facts[500] = {500, 1, QStringLiteral("call"), QStringLiteral("tone-call"), false};
        AudioRecorder::Environment env;
        env.preferences = &prefs;
        env.recordingsFolder = folder;
        env.makeMicrophone = [this] {
            auto m = std::make_unique<platform::FakeMicrophoneInput>();
            m->refuseStart = refuseMicrophone;
            m->startDelay = serverDelay;
            m->stopDelay = serverStopDelay;
            m->stopsSeen = micStops;
            mic = m.get();
            return m;
        };
        env.makeSystemAudioCapture = [this] {
            SystemAudioCapture::Environment e;
            e.makeSource = [this] {
                auto s = std::make_unique<platform::FakeSystemAudioSource>();
                s->failWith = systemFails;
                s->startDelay = serverDelay;
                s->stopDelay = serverStopDelay;
                system = s.get();
                return s;
            };
            e.resolver = std::make_shared<platform::ApplicationIdentityResolver>(processes);
            e.accessGranted = [] { return true; };
            return std::make_unique<SystemAudioCapture>(e);
        };
        env.microphoneAccess = [this] { return access; };
        env.clock = [this] { return now; };
        env.makeWriter = [this](const QString &path, QString *error) -> std::unique_ptr<platform::AacFileWriter> {
            std::this_thread::sleep_for(fileDelay);
            if (beforeFile)
                beforeFile(path);
            if (slowWriter)
                return std::make_unique<SlowWriter>(path, slowDisk);
            if (appended)
                return std::make_unique<CountingWriter>(path, appended);
            auto writer = platform::AacFileWriter::create(path, error);
            if (writer && failWritingAfter)
                return std::make_unique<test::FailingWriter>(std::move(writer), *failWritingAfter, EIO);
            return writer;
        };
        env.automaticTimers = false;
        env.disposable = disposable;
        env.discardRecording = [delay = discardDelayMs](const QString &path) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay->load()));
            return discardedRecordings::discard(path);
        };
        recorder = std::make_unique<AudioRecorder>(env);
    }

    void start() { QCoro::waitFor(recorder->start()); }
    void chooseSystemAudio(const QString &identity)
    {
        prefs.setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(prefs, SavedCaptureTarget {identity, QStringLiteral("Call")});
    }
    /// 0.1 s of a constant microphone signal.
    void speak(float value = 0.5f) { mic->feed(std::vector<float>(4410, value)); }
    [[nodiscard]] QStringList files() const { return QDir(folder).entryList(QDir::Files); }
    /// A recording with audio in it, left running or stopped: its file (none
    /// when the stop failed).
    QString recording(bool running)
    {
        start();
        speak();
        const QString file = recorder->currentFile();
        if (!running && !QCoro::waitFor(recorder->stop()))
            return {};
        return file;
    }
    /// A watchdog check, and the rebuild it may begin carried to its end.
    void watchdogTick()
    {
        recorder->watchdogTick();
        QTRY_VERIFY(!recorder->isRebuilding());
    }
    bool waitForFrames(int64_t atLeast)
    {
        return QTest::qWaitFor([&] { return recorder->framesWritten() >= atLeast; }, 3000);
    }
    /// One second of speech and the recorder's ticks through it.
    void speakForASecond()
    {
        for (int i = 0; i < 10; ++i) {
            mic->feed(test::sine(440, 4410, 44100, 1, 0.5, i * 4410));
            now += 0.1;
            recorder->timerTick();
        }
        watchdogTick();
    }
};

/// Resident memory of this process, in bytes.
qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    qint64 resident = 0;
    statm >> pages >> resident;
    return resident * qint64(sysconf(_SC_PAGESIZE));
}

} // namespace

class AudioRecorderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startOutcomes_data()
    {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("refuseMicrophone");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("files");
        QTest::newRow("recording") << true << false << State::Recording << QString() << 1;
        QTest::newRow("microphone access denied") << false << false << State::Denied << QString() << 0;
        QTest::newRow("microphone refuses to open")
            << true << true << State::Error << QStringLiteral("Couldn't start the recorder.") << 0;
    }

    void startOutcomes()
    {
        QFETCH(bool, access);
        QFETCH(bool, refuseMicrophone);
        QFETCH(State, state);
        QFETCH(QString, error);
        QFETCH(int, files);
        Rig rig;
        rig.access = access;
        rig.refuseMicrophone = refuseMicrophone;
        rig.start();
        QCOMPARE(rig.recorder->state(), state);
        QCOMPARE(rig.recorder->errorMessage(), error);
        // A start that records nothing leaves no empty file behind.
        QCOMPARE(rig.files().size(), files);
        if (state == State::Recording) {
            QVERIFY(QFileInfo(rig.recorder->currentFile())
                        .fileName()
                        .contains(QRegularExpression(
                            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"))));
            // A second start changes nothing.
            const QString file = rig.recorder->currentFile();
            rig.start();
            QCOMPARE(rig.recorder->currentFile(), file);
            QCOMPARE(rig.mic->starts, 1);
        }
    }

    // A recording file that cannot be made fails the start with the reason,
    // and the recorder records again once the disk takes files.
    void aFileThatCannotBeMadeFailsTheStart_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("error");
        const QString exists = QStringLiteral("The recording file already exists.");
        QTest::newRow("a file already there") << "file" << exists;
        QTest::newRow("a folder in its place") << "folder" << exists;
        QTest::newRow("the recordings folder gone")
            << "gone" << QStringLiteral("Quillet couldn't write the recording: No such file or directory.");
        QTest::newRow("a read-only recordings folder") << "read-only" << QString();
    }
    void aFileThatCannotBeMadeFailsTheStart()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, error);
        Rig rig;
        QString blocked;
        std::optional<test::SmallDisk> readOnly;
        if (obstacle == u"read-only") {
            QVERIFY(QDir().mkpath(rig.folder));
            readOnly.emplace(rig.folder, 64 * 1024, true);
        }
        rig.beforeFile = [&](const QString &path) {
            blocked = path;
            if (obstacle == u"file") {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write("not ours");
            } else if (obstacle == u"folder") {
                QDir().mkdir(path);
            } else if (obstacle == u"gone") {
                QDir(rig.folder).removeRecursively();
            } else if (!readOnly->isMounted()) {
                // Without the privilege to mount, the folder's mode does it.
                QFile::setPermissions(rig.folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
        };
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Error);
        if (error.isEmpty())
            QVERIFY2(rig.recorder->errorMessage().startsWith(u"Quillet couldn't write the recording: "),
                qPrintable(rig.recorder->errorMessage()));
        else
            QCOMPARE(rig.recorder->errorMessage(), error);
        QVERIFY(rig.recorder->currentFile().isEmpty());
        // What was in the way is left as it was.
        if (obstacle == u"file") {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("not ours"));
        }
        QCOMPARE(QFileInfo(blocked).isDir(), obstacle == u"folder");

        readOnly.reset();
        QFile::setPermissions(rig.folder, privateFolderMode);
        rig.beforeFile = nullptr;
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Recording);
        rig.speak();
        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file && QFile::exists(*file));
    }

    void failedStartNeverReachesTheOlderFile()
    {
        Rig rig;
        rig.start();
        rig.speak();
        const auto older = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(older && QFile::exists(*older));
        rig.refuseMicrophone = true;
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Error);
        QCOMPARE(QCoro::waitFor(rig.recorder->stop()), std::nullopt);
        rig.recorder->cancel();
        QVERIFY(QFile::exists(*older));
    }

    void elapsedLeavesOutPauses()
    {
        Rig rig;
        rig.start();
        rig.now = 103;
        rig.recorder->timerTick();
        QCOMPARE(rig.recorder->elapsed(), 3.0);
        rig.recorder->pause();
        rig.now = 113;
        rig.recorder->timerTick();
        QCOMPARE(rig.recorder->elapsed(), 3.0);
        // The microphone went away during the pause and cannot come back yet.
        rig.mic->refuseStart = true;
        rig.mic->endStream();
        rig.recorder->resume();
        QTRY_COMPARE(rig.recorder->micCaptureNotice(), AudioRecorder::resumeFailedNotice());
        QTRY_VERIFY(!rig.recorder->isRebuilding());
        QVERIFY(rig.recorder->isPaused());
        rig.now = 120;
        rig.mic->refuseStart = false;
        rig.recorder->resume();
        QTRY_VERIFY(!rig.recorder->isPaused());
        rig.now = 122;
        rig.recorder->timerTick();
        // 3 s before the first pause, 2 s after the second: 17 s of pauses left out.
        QCOMPARE(rig.recorder->elapsed(), 5.0);
    }

    void pauseDropsAudio()
    {
        Rig rig;
        rig.start();
        rig.speak();
        QVERIFY(rig.waitForFrames(2048));
        rig.recorder->pause();
        QCOMPARE(rig.recorder->level(), 0.0);
        QTest::qWait(50);
        const auto frames = rig.recorder->framesWritten();
        for (int i = 0; i < 10; ++i)
            rig.speak();
        QTest::qWait(100);
        QCOMPARE(rig.recorder->framesWritten(), frames);
        rig.recorder->resume();
        for (int i = 0; i < 10; ++i)
            rig.speak();
        QVERIFY(rig.waitForFrames(frames + 40000));
    }

    void pauseFollowsCaptureTime()
    {
        // The input hands blocks on late, as under load: each is kept or
        // dropped by when it was captured, on the recorder's own clock.
        Rig rig;
        rig.appended = std::make_shared<std::atomic<int64_t>>(0);
        rig.start();
        const std::vector<float> tenth(4410, 0.5f);
        rig.mic->feedCaptured(100.0, tenth);
        rig.mic->feedCaptured(100.1, tenth);
        rig.now = 100.3;
        rig.recorder->pause();
        rig.mic->feedCaptured(100.2, tenth); // said before the pause
        rig.mic->feedCaptured(100.3, tenth);
        rig.now = 101.3;
        rig.recorder->resume();
        for (int i = 4; i < 13; ++i)
            rig.mic->feedCaptured(100.0 + 0.1 * i, tenth); // said while paused
        rig.mic->feedCaptured(101.3, tenth);
        rig.mic->feedCaptured(101.4, tenth);
        rig.now = 101.5;
        rig.recorder->timerTick();
        // The file holds as long as the clock shows: 0.3 s before the pause, 0.2 s after it.
        QCOMPARE(rig.recorder->elapsed(), 0.5);
        QCOMPARE(rig.appended->load(), int64_t(5 * 4410));
    }

    void stopOnlyEndsARecording()
    {
        Rig rig;
        QCOMPARE(QCoro::waitFor(rig.recorder->stop()), std::nullopt);
        rig.start();
        rig.recorder->pause();
        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file);
        QCOMPARE(rig.recorder->state(), State::Finished);
        QCOMPARE(rig.recorder->finishedFile(), *file);
        QVERIFY(!rig.recorder->isPaused());
        QCOMPARE(QCoro::waitFor(rig.recorder->stop()), std::nullopt);
        QCOMPARE(rig.recorder->state(), State::Finished);

        Rig denied;
        denied.access = false;
        denied.start();
        QCOMPARE(QCoro::waitFor(denied.recorder->stop()), std::nullopt);
        QCOMPARE(denied.recorder->state(), State::Denied);
    }

    // Completing the file encodes what is queued and rewrites the recording;
    // the interface thread keeps turning meanwhile and shows the stop under way.
    void stopCompletesTheFileOffTheInterfaceThread()
    {
        Rig rig;
        rig.slowWriter = true;
        rig.start();
        QList<State> states;
        connect(rig.recorder.get(), &AudioRecorder::stateChanged, this, [&] { states.append(rig.recorder->state()); });
        std::optional<QString> file;
        const double stall = test::longestStallWhile([&] { file = QCoro::waitFor(rig.recorder->stop()); });
        QVERIFY(file);
        QCOMPARE(states, (QList<State> {State::Stopping, State::Finished}));
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    }

    // Reaching a slow sound server, making the streams and making the file
    // on a slow disk happen on workers: the interface thread keeps turning,
    // and the recording runs after.
    void startReachesTheServerOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("slowFile");
        QTest::newRow("microphone") << false << false;
        QTest::newRow("microphone and system audio") << true << false;
        QTest::newRow("file on a slow disk") << false << true;
    }
    void startReachesTheServerOffTheInterfaceThread()
    {
        QFETCH(bool, mixed);
        QFETCH(bool, slowFile);
        Rig rig;
        (slowFile ? rig.fileDelay : rig.serverDelay) = std::chrono::milliseconds(500);
        if (mixed)
            rig.chooseSystemAudio(QStringLiteral("tone-call"));
        const double stall = test::longestStallWhile([&] { rig.start(); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(rig.recorder->state(), State::Recording);
        QCOMPARE(rig.recorder->isSystemAudioActive(), mixed);
        rig.speak();
        QVERIFY(rig.waitForFrames(1));
    }

    // A microphone that refuses to start leaves an input to let go of (a wait
    // on a slow sound server) and an empty file whose writer thread ends, and
    // with system audio chosen a system-audio stream already open: all of it
    // on a worker, and the file is gone when the start reports its failure.
    void aRefusedStartLetsGoOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("microphone") << false;
        QTest::newRow("microphone and system audio") << true;
    }
    void aRefusedStartLetsGoOffTheInterfaceThread()
    {
        QFETCH(bool, mixed);
        Rig rig;
        rig.refuseMicrophone = true;
        rig.serverStopDelay = std::chrono::milliseconds(500);
        if (mixed)
            rig.chooseSystemAudio(QStringLiteral("tone-call"));
        const double stall = test::longestStallWhile([&] { rig.start(); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(rig.recorder->state(), State::Error);
        QCOMPARE(rig.recorder->errorMessage(), QStringLiteral("Couldn't start the recorder."));
        QCOMPARE(rig.recorder->isSystemAudioActive(), false);
        // The mixed start, then the microphone alone.
        QCOMPARE(rig.micStops->load(), mixed ? 2 : 1);
        QVERIFY(rig.files().isEmpty());
    }

    // Letting the server's streams go waits on a slow sound server: on a
    // worker, with the stop under way shown meanwhile.
    void stopReachesTheServerOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("microphone") << false;
        QTest::newRow("microphone and system audio") << true;
    }
    void stopReachesTheServerOffTheInterfaceThread()
    {
        QFETCH(bool, mixed);
        Rig rig;
        rig.serverStopDelay = std::chrono::milliseconds(500);
        if (mixed)
            rig.chooseSystemAudio(QStringLiteral("tone-call"));
        rig.start();
        QCOMPARE(rig.recorder->isSystemAudioActive(), mixed);
        rig.speak();
        QVERIFY(rig.waitForFrames(1));
        QList<State> states;
        connect(rig.recorder.get(), &AudioRecorder::stateChanged, this, [&] { states.append(rig.recorder->state()); });
        std::optional<QString> file;
        const double stall = test::longestStallWhile([&] { file = QCoro::waitFor(rig.recorder->stop()); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(states, (QList<State> {State::Stopping, State::Finished}));
        QVERIFY(file && QFileInfo(*file).size() > 0);
        // The stop ends the input with the engine: its count outlives it.
        QCOMPARE(rig.micStops->load(), 1);
    }

    // Reopening the input after a stall, a new default input, or a resume
    // that finds it gone reaches a slow sound server on a worker too; the
    // recording goes on in the same file after.
    void rebuildReachesTheServerOffTheInterfaceThread_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("stalled input") << QStringLiteral("stall");
        QTest::newRow("new default input") << QStringLiteral("default");
        QTest::newRow("resume after the input went away") << QStringLiteral("resume");
    }
    void rebuildReachesTheServerOffTheInterfaceThread()
    {
        QFETCH(QString, cause);
        Rig rig;
        rig.start();
        rig.speak();
        QVERIFY(rig.waitForFrames(1));
        rig.watchdogTick(); // progress at t = 100
        rig.mic->startDelay = std::chrono::milliseconds(500);
        rig.mic->stopDelay = std::chrono::milliseconds(500);
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        const double stall = test::longestStallWhile([&] {
            if (cause == u"stall") {
                rig.now = 103;
                rig.recorder->watchdogTick();
            } else if (cause == u"default") {
                rig.mic->changeDefault();
            } else {
                rig.recorder->pause();
                rig.mic->endStream();
                rig.recorder->resume();
            }
            QVERIFY(QTest::qWaitFor([&] { return !rebuilt.isEmpty() && !rig.recorder->isPaused(); }, 5000));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(rig.mic->isRunning());
        const auto frames = rig.recorder->framesWritten();
        rig.speak();
        QVERIFY(rig.waitForFrames(frames + 1));
        QCOMPARE(rig.files().size(), 1);
    }

    // Ending a recording never waits here for a reopen of the microphone at
    // work on a worker (during a change of input, several waits on the sound
    // server), nor for a file to be completed on a slow disk: a cancel lets
    // the reopen end on its worker and stops what it opened; a recording that
    // failed to write and is left for the next start is completed and kept.
    void endingNeverWaitsOnTheInterfaceThread_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancel during a change of input") << QStringLiteral("cancel");
        QTest::newRow("a failed recording, then the next start") << QStringLiteral("failed");
    }
    void endingNeverWaitsOnTheInterfaceThread()
    {
        QFETCH(QString, ending);
        const bool cancel = ending == u"cancel";
        Rig rig;
        rig.slowWriter = !cancel;
        rig.start();
        rig.speak();
        const QString first = rig.recorder->currentFile();
        if (cancel) {
            // The reopen takes three server waits of half a second.
            rig.mic->stopDelay = std::chrono::milliseconds(500);
            rig.mic->startDelay = std::chrono::milliseconds(1000);
            rig.mic->changeDefault();
            QVERIFY(rig.recorder->isRebuilding());
        } else {
            rig.slowDisk->failing = true;
            rig.recorder->timerTick();
            QCOMPARE(rig.recorder->state(), State::Error);
            rig.slowDisk->failing = false;
        }
        const QPointer<platform::FakeMicrophoneInput> input = rig.mic;
        const double stall = test::longestStallWhile([&] {
            if (cancel) {
                rig.recorder->cancel();
                QCOMPARE(rig.recorder->state(), State::Idle);
                QVERIFY(QTest::qWaitFor([&] { return input.isNull(); }, test::within(5000)));
                // The reopen's stop, then the stop of what it opened.
                QCOMPARE(rig.micStops->load(), 2);
            } else {
                rig.start();
                QCOMPARE(rig.recorder->state(), State::Recording);
                QVERIFY(QTest::qWaitFor([&] { return rig.slowDisk->completed == 1; }, test::within(5000)));
            }
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        if (cancel) {
            QVERIFY(rig.files().isEmpty());
        } else {
            QVERIFY(QFileInfo::exists(first));
            QCOMPARE(rig.files().size(), 2);
        }
    }

    void cancelDeletesAndResetKeeps()
    {
        Rig rig;
        rig.start();
        rig.speak();
        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file);
        const QString record = QString(*file).replace(QStringLiteral(".m4a"), QStringLiteral(".json"));
        QFile json(record);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.close();

        rig.recorder->reset();
        QVERIFY(QFile::exists(*file));
        QCOMPARE(rig.recorder->state(), State::Idle);
        QVERIFY(rig.recorder->systemAudioNotice().isEmpty());

        // cancel() deletes the running recording's file and record, and keeps the system-audio notice.
        rig.chooseSystemAudio(QStringLiteral("absent-app"));
        rig.start();
        QCOMPARE(
            rig.recorder->systemAudioNotice(), QStringLiteral("Call isn't running — recording your microphone only."));
        const QString running = rig.recorder->currentFile();
        QFile runningRecord(QString(running).replace(QStringLiteral(".m4a"), QStringLiteral(".json")));
        QVERIFY(runningRecord.open(QIODevice::WriteOnly));
        runningRecord.close();
        rig.recorder->cancel();
        QTRY_VERIFY(!QFile::exists(running) && !runningRecord.exists());
        QCOMPARE(rig.recorder->state(), State::Idle);
        QVERIFY(!rig.recorder->systemAudioNotice().isEmpty());
        QVERIFY(QFile::exists(*file));
    }

    // A self-test's recording is marked as discarded from its start, so no
    // upload pass takes it should the app die; a cancel leaves nothing.
    void disposableRecordingsAreMarkedFromTheirStart()
    {
        Rig rig(true);
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Recording);
        const QString running = rig.recorder->currentFile();
        QVERIFY(QFile::exists(running));
        QVERIFY(discardedRecordings::isMarked(running));
        rig.speak();
        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file);
        QVERIFY(discardedRecordings::isMarked(*file));
        QVERIFY(discardedRecordings::discard(*file));
        QVERIFY(rig.files().isEmpty());

        // An ordinary recording is not marked, and its cancel leaves no file.
        Rig plain;
        plain.start();
        QVERIFY(!discardedRecordings::isMarked(plain.recorder->currentFile()));
        plain.recorder->cancel();
        QTRY_VERIFY(plain.files().isEmpty());
    }

    // Deleting a cancelled recording (its mark, its file, its upload record)
    // waits on the disk: on a worker, for a running recording as for one
    // already stopped.
    void cancelDeletesOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("a running recording") << true;
        QTest::newRow("a stopped recording") << false;
    }
    void cancelDeletesOffTheInterfaceThread()
    {
        QFETCH(bool, running);
        Rig rig;
        const QString file = rig.recording(running);
        QVERIFY(!file.isEmpty());
        QFile record(QString(file).replace(QStringLiteral(".m4a"), QStringLiteral(".json")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.close();
        *rig.discardDelayMs = 500;
        const double stall = test::longestStallWhile([&] {
            rig.recorder->cancel();
            QCOMPARE(rig.recorder->state(), State::Idle);
            QVERIFY(QTest::qWaitFor(
                [&] { return !QFile::exists(file) && !record.exists() && !discardedRecordings::isMarked(file); },
                test::within(5000)));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(rig.files().isEmpty());
    }

    void microphoneMeter()
    {
        // A steady full-scale input moves the meter 0.3, 0.51, 0.657.
        Rig rig;
        rig.start();
        for (double expected : {0.3, 0.51, 0.657}) {
            rig.speak(1.0f);
            rig.now += 0.05;
            rig.recorder->timerTick();
            QVERIFY2(
                std::abs(rig.recorder->level() - expected) < 1e-3, qPrintable(QString::number(rig.recorder->level())));
        }
    }

    void watchdogCourse_data()
    {
        QTest::addColumn<bool>("rebuildsFail");
        QTest::addColumn<QList<int>>("rebuildsAt");
        QTest::addColumn<int>("giveUpAt");
        QTest::newRow("rebuilds reopen the input") << false << QList<int> {3, 6, 9} << 12;
        QTest::newRow("rebuilds cannot reopen it") << true << QList<int> {3, 4, 5} << 6;
    }

    void watchdogCourse()
    {
        QFETCH(bool, rebuildsFail);
        QFETCH(QList<int>, rebuildsAt);
        QFETCH(int, giveUpAt);
        Rig rig;
        rig.start();
        rig.speak();
        QVERIFY(rig.waitForFrames(1));
        rig.watchdogTick(); // progress at t = 100
        rig.mic->refuseStart = rebuildsFail;
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        QList<int> seen;
        int gaveUp = -1;
        for (int t = 1; t <= 14 && gaveUp < 0; ++t) {
            rig.now = 100 + t;
            const auto before = rebuilt.size();
            rig.watchdogTick();
            if (rebuilt.size() > before)
                seen << t;
            if (!rig.recorder->micCaptureNotice().isEmpty())
                gaveUp = t;
        }
        QCOMPARE(seen, rebuildsAt);
        QCOMPARE(gaveUp, giveUpAt);
        QCOMPARE(rig.recorder->micCaptureNotice(), AudioRecorder::giveUpNotice());
        QCOMPARE(rig.recorder->state(), State::Recording);

        // Frames flowing again clear the notice and the count.
        rig.mic->refuseStart = false;
        rig.recorder->resume(); // no effect while not paused
        QCOMPARE(rig.recorder->micCaptureNotice(), AudioRecorder::giveUpNotice());
        // A pause and resume reopens an input that is gone.
        rig.recorder->pause();
        rig.recorder->resume();
        QTRY_VERIFY(!rig.recorder->isPaused());
        // Counted before speaking: the writer may take the block at once.
        const auto frames = rig.recorder->framesWritten();
        rig.speak();
        QVERIFY(rig.waitForFrames(frames + 1));
        rig.now += 1;
        rig.watchdogTick();
        QVERIFY(rig.recorder->micCaptureNotice().isEmpty());
        QCOMPARE(rig.recorder->liveness().rebuildAttempts, 0);
    }

    // A rebuild that takes the sound server five seconds (a Bluetooth input,
    // a server restarting) is one attempt, however many checks pass while it
    // runs: the give-up comes only after three rebuilds that ran.
    void aRebuildInFlightIsOneAttempt_data()
    {
        QTest::addColumn<bool>("rebuildsFail");
        QTest::addColumn<QList<int>>("rebuildsAt");
        QTest::addColumn<int>("giveUpAt");
        // Held from t = 3 to t = 8; a rebuild that reopened the input moves
        // the stall clock to its end, one that failed leaves it.
        QTest::newRow("the held rebuild reopens the input") << false << QList<int> {3, 11, 14} << 17;
        QTest::newRow("the held rebuild cannot reopen it") << true << QList<int> {3, 8, 9} << 10;
    }
    void aRebuildInFlightIsOneAttempt()
    {
        QFETCH(bool, rebuildsFail);
        QFETCH(QList<int>, rebuildsAt);
        QFETCH(int, giveUpAt);
        Rig rig;
        rig.start();
        rig.speak();
        QVERIFY(rig.waitForFrames(1));
        rig.watchdogTick(); // progress at t = 100
        platform::FakeMicrophoneInput *mic = rig.mic;
        mic->refuseStart = rebuildsFail;
        mic->holdStarts();
        auto release = qScopeGuard([mic] { mic->releaseStarts(); });
        QList<int> counted;
        int gaveUp = -1;
        for (int t = 1; t <= 20 && gaveUp < 0; ++t) {
            rig.now = 100 + t;
            if (t == 8) {
                mic->releaseStarts();
                QTRY_VERIFY(!rig.recorder->isRebuilding());
            }
            const int attempts = rig.recorder->liveness().rebuildAttempts;
            rig.recorder->watchdogTick();
            if (rig.recorder->liveness().rebuildAttempts > attempts)
                counted << t;
            if (t < 3 || t >= 8)
                QTRY_VERIFY(!rig.recorder->isRebuilding());
            if (!rig.recorder->micCaptureNotice().isEmpty())
                gaveUp = t;
        }
        QCOMPARE(counted, rebuildsAt);
        QCOMPARE(gaveUp, giveUpAt);
        QCOMPARE(rig.mic->starts, 1 + 3);
        QCOMPARE(rig.recorder->state(), State::Recording);
    }

    // A rebuild whose recording fails to write meanwhile still ends as a
    // rebuild: the recorder is not left rebuilding for ever.
    void aRebuildEndsWhateverBecameOfItsRecording()
    {
        Rig rig;
        rig.slowWriter = true;
        rig.start();
        platform::FakeMicrophoneInput *mic = rig.mic;
        mic->holdStarts();
        auto release = qScopeGuard([mic] { mic->releaseStarts(); });
        mic->changeDefault();
        QTRY_VERIFY(rig.recorder->isRebuilding());
        rig.slowDisk->failing = true;
        rig.recorder->timerTick();
        QCOMPARE(rig.recorder->state(), State::Error);
        mic->releaseStarts();
        // The rebuild lets go of this input once it ends.
        release.dismiss();
        QTRY_VERIFY(!rig.recorder->isRebuilding());
        QVERIFY(QCoro::waitFor(rig.recorder->stop()));
    }

    void pausedRecordingIsNeverRebuilt()
    {
        Rig rig;
        rig.start();
        rig.recorder->pause();
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        for (int t = 1; t <= 300; t += 10) {
            rig.now = 100 + t;
            rig.watchdogTick();
        }
        QCOMPARE(rebuilt.size(), 0);
        // Resuming restarts the stall clock from the resume time.
        rig.recorder->resume();
        rig.now += 2.9;
        rig.watchdogTick();
        QCOMPARE(rebuilt.size(), 0);
        rig.now += 0.1;
        rig.watchdogTick();
        QCOMPARE(rebuilt.size(), 1);
    }

    void rebuildTriggers()
    {
        Rig rig;
        rig.start();
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        rig.mic->changeDefault();
        QTRY_COMPARE(rebuilt.size(), 1);
        // A stop report while the input still runs is no reason to rebuild.
        Q_EMIT rig.mic->inputStopped();
        QTest::qWait(20);
        QCOMPARE(rebuilt.size(), 1);
        rig.mic->endStream();
        QTRY_COMPARE(rebuilt.size(), 2);
        QCOMPARE(rig.mic->starts, 3);
        // The same file goes on.
        QCOMPARE(rig.files().size(), 1);
        QCoro::waitFor(rig.recorder->stop());
        rig.now += 10;
        rig.watchdogTick();
        QCOMPARE(rebuilt.size(), 2);
    }

    void mixedRecording()
    {
        Rig rig;
        rig.chooseSystemAudio(QStringLiteral("tone-call"));
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Recording);
        QVERIFY(rig.recorder->isSystemAudioActive());
        QVERIFY(rig.recorder->systemAudioNotice().isEmpty());
        QVERIFY(rig.system);
        SystemAudioCapture *capture = rig.recorder->systemAudio();
        QVERIFY(capture);

        rig.system->feed(1, std::vector<float>(4410, 0.5f), 1, 44100);
        QTRY_VERIFY(rig.recorder->hasConfirmedSystemAudio());
        QCOMPARE(capture->buffer()->queued(), size_t(4410));
        rig.speak(0.5f);
        // The microphone drains the system audio at its own pace.
        QCOMPARE(capture->buffer()->queued(), size_t(0));
        rig.now += 0.05;
        rig.recorder->timerTick();
        QVERIFY2(std::abs(rig.recorder->level() - 0.3 * std::sqrt(std::sqrt(0.775 * 0.775))) < 1e-3,
            qPrintable(QString::number(rig.recorder->level())));

        // Paused: the system audio is still drained, nothing is written.
        rig.recorder->pause();
        QVERIFY(rig.waitForFrames(4096));
        QTest::qWait(50);
        const auto frames = rig.recorder->framesWritten();
        rig.system->feed(1, std::vector<float>(4410, 0.5f), 1, 44100);
        rig.speak();
        QCOMPARE(capture->buffer()->queued(), size_t(0));
        QTest::qWait(50);
        QCOMPARE(rig.recorder->framesWritten(), frames);
        rig.recorder->resume();

        rig.system->end();
        QTRY_COMPARE(rig.recorder->systemAudioNotice(), AudioRecorder::systemAudioStoppedNotice());
        QVERIFY(!rig.recorder->isSystemAudioActive());
        QVERIFY(!rig.recorder->hasConfirmedSystemAudio());
        QCOMPARE(rig.recorder->state(), State::Recording);
        rig.speak();
        QVERIFY(rig.waitForFrames(frames + 4096));

        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file);
        QVERIFY(!rig.recorder->isSystemAudioActive());
        QVERIFY(!rig.recorder->isPaused());
        const auto probe = test::probeAudio(*file);
        QVERIFY(probe.opened);
        QCOMPARE(probe.sampleRate, 44100);
    }

    void mixedStartFallsBack_data()
    {
        using E = platform::SystemAudioSource::StartError;
        QTest::addColumn<QString>("identity");
        QTest::addColumn<E>("sourceFails");
        QTest::addColumn<bool>("refuseMicrophone");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("files");
        QTest::newRow("sound server refuses")
            << QStringLiteral("tone-call") << E::ServerRefused << false
            << CaptureError::permissionDenied().description() << State::Recording << 1;
        QTest::newRow("no output") << QStringLiteral("tone-call") << E::NoOutput << false
                                   << CaptureError::noDisplay().description() << State::Recording << 1;
        QTest::newRow("application not running")
            << QStringLiteral("elsewhere") << E::None << false
            << QStringLiteral("Call isn't running — recording your microphone only.") << State::Recording << 1;
        QTest::newRow("microphone refuses too") << QStringLiteral("tone-call") << E::None << true
                                                << AudioRecorder::systemAudioFallbackNotice() << State::Error << 0;
    }

    void mixedStartFallsBack()
    {
        QFETCH(QString, identity);
        QFETCH(platform::SystemAudioSource::StartError, sourceFails);
        QFETCH(bool, refuseMicrophone);
        QFETCH(QString, notice);
        QFETCH(State, state);
        QFETCH(int, files);
        Rig rig;
        rig.chooseSystemAudio(identity);
        rig.systemFails = sourceFails;
        rig.refuseMicrophone = refuseMicrophone;
        rig.start();
        QCOMPARE(rig.recorder->systemAudioNotice(), notice);
        QCOMPARE(rig.recorder->state(), state);
        QVERIFY(!rig.recorder->isSystemAudioActive());
        QCOMPARE(rig.files().size(), files);
    }

    void systemAudioNeedsFlagAndTarget()
    {
        Rig rig;
        rig.prefs.setValue(captureSettings::enabledKey, true);
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Recording);
        QVERIFY(!rig.recorder->isSystemAudioActive());
        QVERIFY(!rig.system);
    }

    // A recorder that goes while a cancel's deletion is still at work waits
    // for it: nothing of its recordings is left in the folder, or written to
    // it, once it is gone.
    void destroyingARecorderFinishesACancel_data() { cancelDeletesOffTheInterfaceThread_data(); }
    void destroyingARecorderFinishesACancel()
    {
        QFETCH(bool, running);
        Rig rig;
        const QString file = rig.recording(running);
        QVERIFY(!file.isEmpty());
        *rig.discardDelayMs = 300;
        rig.recorder->cancel();
        rig.recorder.reset();
        QVERIFY(!QFile::exists(file));
        QVERIFY(rig.files().isEmpty());
    }

    void destroyingARecorderCompletesItsFile()
    {
        Rig rig;
        rig.chooseSystemAudio(QStringLiteral("tone-call"));
        rig.start();
        for (int i = 0; i < 20; ++i)
            rig.speak();
        const QString file = rig.recorder->currentFile();
        rig.recorder.reset();
        const auto probe = test::probeAudio(file);
        QVERIFY(probe.opened);
        QVERIFY(probe.indexFirst);
        QVERIFY2(std::abs(probe.decodedDuration - 2.0) < 0.05, qPrintable(QString::number(probe.decodedDuration)));
    }

    // A disk that fails mid-recording ends it with the disk's reason on
    // either path, never as a microphone for the watchdog to revive; the
    // audio the disk took stays a playable file.
    void aWriteFailureEndsTheRecording_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("microphone") << false;
        QTest::newRow("microphone and system audio") << true;
    }
    void aWriteFailureEndsTheRecording()
    {
        QFETCH(bool, mixed);
        Rig rig;
        rig.failWritingAfter = 44100;
        if (mixed)
            rig.chooseSystemAudio(QStringLiteral("tone-call"));
        rig.start();
        QCOMPARE(rig.recorder->isSystemAudioActive(), mixed);
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        for (int second = 0; second < 15 && rig.recorder->state() == State::Recording; ++second)
            rig.speakForASecond();
        const QString failure = QStringLiteral("Quillet couldn't write the recording: Input/output error.");
        QCOMPARE(rig.recorder->state(), State::Error);
        QCOMPARE(rig.recorder->errorMessage(), failure);
        for (int second = 0; second < 15; ++second) {
            rig.now += 1;
            rig.watchdogTick();
        }
        QVERIFY(rig.recorder->micCaptureNotice().isEmpty());
        QCOMPARE(rebuilt.size(), 0);

        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file);
        QCOMPARE(rig.recorder->writeFailure(), failure);
        const auto decoded = test::decodeWithTheAppsDecoder(*file);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
        QVERIFY2(std::abs(decoded.seconds - 1.0) < 0.05, qPrintable(QString::number(decoded.seconds)));
    }

    // The same on a real filesystem that fills up: the sentence names the
    // full disk, and the file, whose last fragment the disk cut short, is
    // cut back to the fragments that reached it whole.
    void aFullDiskEndsTheRecording_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("microphone") << false;
        QTest::newRow("microphone and system audio") << true;
    }
    void aFullDiskEndsTheRecording()
    {
        QFETCH(bool, mixed);
        Rig rig;
        const test::SmallDisk disk(rig.folder, 96 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(QStringLiteral("needs a small filesystem to fill: ") + disk.whyNot()));
        if (mixed)
            rig.chooseSystemAudio(QStringLiteral("tone-call"));
        rig.start();
        QCOMPARE(rig.recorder->state(), State::Recording);
        QCOMPARE(rig.recorder->isSystemAudioActive(), mixed);
        int seconds = 0;
        while (seconds < 60 && rig.recorder->state() == State::Recording) {
            rig.speakForASecond();
            ++seconds;
            // The writer reaches the disk before more comes, as in real time.
            const bool caughtUp = QTest::qWaitFor(
                [&] {
                    rig.recorder->timerTick();
                    return rig.recorder->state() != State::Recording
                        || rig.recorder->framesWritten() > int64_t(seconds) * 44100 - 1024;
                },
                test::within(5000));
            if (!caughtUp)
                break;
        }
        QCOMPARE(rig.recorder->state(), State::Error);
        const QString diskFull = QStringLiteral("Quillet couldn't write the recording: the disk is full.");
        QCOMPARE(rig.recorder->errorMessage(), diskFull);
        QVERIFY(rig.recorder->micCaptureNotice().isEmpty());

        const auto file = QCoro::waitFor(rig.recorder->stop());
        QVERIFY(file && QFileInfo(*file).absolutePath() == QFileInfo(rig.folder).absoluteFilePath());
        const auto decoded = test::decodeWithTheAppsDecoder(*file);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
        QVERIFY2(decoded.seconds > 2 && decoded.seconds < seconds, qPrintable(QString::number(decoded.seconds)));
        const auto probe = test::probeAudio(*file);
        QCOMPARE(probe.decodeErrors, 0);
        QVERIFY2(std::abs(probe.decodedDuration - decoded.seconds) < 0.1,
            qPrintable(QString::number(probe.decodedDuration)));
    }

    // A disk that stops taking data holds the writer's thread: the audio
    // waiting for it in memory stays bounded, the recording fails as a write
    // failure once the bound is reached, and what was held still reaches
    // the file when the disk comes back.
    void aStalledDiskBoundsTheWritersMemory()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stalled.m4a"));
        QString error;
        auto writer = platform::AacFileWriter::create(path, &error);
        QVERIFY2(writer, qPrintable(error));
        // The first write holds the writer's thread until the disk is back.
        std::promise<void> stalled;
        std::promise<void> diskBack;
        std::shared_future<void> back = diskBack.get_future().share();
        writer->setWrittenHandler([&stalled, back, first = true](int64_t) mutable {
            if (std::exchange(first, false))
                stalled.set_value();
            back.wait();
        });
        const std::vector<float> tenth = test::sine(440, 4410, 44100);
        writer->append(tenth.data(), tenth.size());
        stalled.get_future().wait();
        const qint64 before = residentBytes();
        for (int i = 0; i < 10 * 600; ++i) // ten minutes
            writer->append(tenth.data(), tenth.size());
        const qint64 grown = residentBytes() - before;
        diskBack.set_value();
        const QString failure = QStringLiteral("Quillet couldn't write the recording: the disk stopped taking data.");
        QCOMPARE(writer->writeError(), failure);
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));

        QVERIFY(!writer->finish(&error));
        QCOMPARE(error, failure);
        const auto decoded = test::decodeWithTheAppsDecoder(path);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
        const double held = platform::AacFileWriter::maxQueuedSeconds;
        QVERIFY2(decoded.seconds >= held && decoded.seconds < held + 1, qPrintable(QString::number(decoded.seconds)));
    }

    // A file whose disk is behind has not written what the microphone gave
    // it yet: no reason to reopen the microphone or blame it.
    void aDiskBehindIsNoMicrophoneFault()
    {
        Rig rig;
        rig.appended = std::make_shared<std::atomic<int64_t>>(0); // takes the audio, reports none written
        rig.start();
        QSignalSpy rebuilt(rig.recorder.get(), &AudioRecorder::engineRebuilt);
        for (int second = 0; second < 15; ++second)
            rig.speakForASecond();
        QCOMPARE(rig.appended->load(), int64_t(15 * 44100));
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(rig.recorder->micCaptureNotice().isEmpty());
        QCOMPARE(rig.recorder->state(), State::Recording);
    }
};

QTEST_GUILESS_MAIN(AudioRecorderTest)
#include "tst_audio_recorder.moc"
