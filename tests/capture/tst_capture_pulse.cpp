// Recording and system-audio capture against the private sound server that
// scripts/with-services.sh starts (null sinks, a 440 Hz microphone).
#include "platform/AudioInputs.h"
#include "platform/AudioOutput.h"
#include "AudioProbe.h"
#include "capture/AudioRecorder.h"
#include "core/Preferences.h"
#include "capture/SystemAudioCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

using namespace quillet;
using test::probeAudio;
using test::tonePower;

namespace {

// Runs pactl to its end and returns its trimmed standard output. Exit code and error output are
// not looked at: a failed command, a missing program or a timeout after 5 s shows only as an empty
// or partial string. For load-module the string is the index that unload-module takes later.
QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Keeps the event loop turning for at least `ms`, so signals, timers and coroutines go on
// meanwhile. It sleeps in slices of at most 20 ms; the + 1 keeps the last slice from being cut to
// nothing: with 2495 of 2500 ms gone, the slice is 6 ms.
void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(std::min<int>(20, int(ms - t.elapsed()) + 1));
}

/// Whether the sound server runs a stream of that process. A player starts
/// its stream some time after its process starts, later still on a loaded
/// machine; a capture started before then finds no stream to follow.
bool isPlaying(const QProcess &player)
{
    // The closing quote belongs to the pattern: without it process 12 would also match the stream
    // of process 123.
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(player.processId());
    // One piece for each stream, so that the process id and the corked state below are looked for
    // in the same stream and not across two.
    const QStringList streams = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})
                                    .split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts);
    // A corked stream exists but is paused, so finding the process alone would not show that sound
    // is flowing.
    return std::any_of(streams.cbegin(), streams.cend(),
        [&pid](const QString &stream) { return stream.contains(pid) && stream.contains(QLatin1String("Corked: no")); });
}

/// A player that the capture knows by its desktop-entry id.
std::unique_ptr<QProcess> play(const QString &identity, const QString &file,
    const QString &program = QStringLiteral("paplay"), const QString &device = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The capture tests address a player by the base name of this path: "tone-high" becomes
    // /nonexistent/tone-high.desktop. The rest of the environment is inherited, PULSE_SERVER
    // included, so the player reaches the same sound server as the tests.
    env.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), QStringLiteral("/nonexistent/%1.desktop").arg(identity));
    p->setProcessEnvironment(env);
    // Little sound is queued ahead, so what a capture hears follows the start and the kill of the
    // player closely.
    QStringList args {QStringLiteral("--latency-msec=20")};
    if (!device.isEmpty())
        args << QStringLiteral("--device=") + device;
    // pacat takes bare samples from standard input, which lets /dev/zero serve as endless silence.
    // paplay is given the file name instead and reads the format from the file's header.
    if (program == QLatin1String("pacat")) {
        args << QStringLiteral("--raw");
        p->setStandardInputFile(file);
    } else {
        args << file;
    }
    p->start(program, args);
    // Waits for the process only. A test that needs the stream itself polls isPlaying()
    // afterwards.
    p->waitForStarted();
    return p;
}

} // namespace

// The slots share one set of sounds. The room sink carries 440 Hz, and its monitor is the
// microphone of most recordings; players started without a device go to the default output, where
// system audio is captured. With 1000 Hz on that side, a tone found in a mixed recording tells
// which path it came by. initTestCase() must have set the room and the tone files up before a test
// uses them.
class CapturePulseTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Started without a device, so it keeps the default output running, not the room's sink.
    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_roomTone;
    std::unique_ptr<QProcess> m_roomReader;
    // This and the 1000 Hz file hold 120 s each; a player is heard no longer than that after its
    // start.
    QString m_tone440;
    QString m_tone1000;
    QString m_room; // a sink with a 440 Hz tone whose monitor is the tests' microphone
    // Holds the indexes that pactl printed on loading, in loading order.
    QStringList m_modules; // loaded by the tests, unloaded at the end

    // Each call gets a settings file of its own (settings1.ini, settings2.ini and so on), so a
    // capture target saved by one test is not read by the next. The recorder is handed a bare
    // pointer to the result; the tests declare the preferences before the recorder, so they are
    // destroyed after it.
    std::unique_ptr<Preferences> makePreferences()
    {
        static int n = 0;
        return std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("settings%1.ini").arg(++n)));
    }

    /// A recorder on the room's monitor, which runs in real time, or on `source`.
    AudioRecorder::Environment environment(Preferences *prefs, const QString &folder, const QString &source = {})
    {
        auto env = AudioRecorder::linuxEnvironment(prefs);
        env.recordingsFolder = folder;
        // The name is settled here and copied into the lambda, so m_room must already be set. An
        // empty `source` gives the room, such as capture_room_123.monitor for process 123.
        env.makeMicrophone = [source = source.isEmpty() ? m_room + QStringLiteral(".monitor") : source] {
            return platform::makePulseMicrophoneInput(source);
        };
        return env;
    }

    // Returns names without their folder. A folder that does not exist gives an empty list, so a
    // count of 0 covers both "never created" and "emptied".
    QStringList m4aFiles(const QString &folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before anything is started: without the variable the tools would turn to the
        // user's own sound server, load a sink there and play tones into it.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/with-services.sh");
        QVERIFY(m_dir.isValid());
        // An idle null sink can stall new streams for seconds; a silent client keeps it running.
        m_keepAlive = play(QStringLiteral("keep-alive"), QStringLiteral("/dev/zero"), QStringLiteral("pacat"));
        // The process id keeps two runs on the same server from asking for the same sink name.
        m_room = QStringLiteral("capture_room_%1").arg(QCoreApplication::applicationPid());
        m_modules << pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_room});
        m_tone440 = m_dir.filePath(QStringLiteral("440.wav"));
        m_tone1000 = m_dir.filePath(QStringLiteral("1000.wav"));
        // Both files are written before the first tone player starts. At half volume a sine has an
        // RMS of about 0.35, well above the thresholds that the tests set.
        for (const auto &[file, freq] : {std::pair {m_tone440, 440}, std::pair {m_tone1000, 1000}}) {
            QProcess sox;
            sox.start(QStringLiteral("sox"),
                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                    QStringLiteral("2"), file, QStringLiteral("synth"), QStringLiteral("120"), QStringLiteral("sine"),
                    QString::number(freq), QStringLiteral("vol"), QStringLiteral("0.5")});
            QVERIFY(sox.waitForFinished(10000));
            QCOMPARE(sox.exitCode(), 0);
        }
        // Sent to the room's sink by name; left to the default output, it would mix with the
        // players whose capture is tested.
        m_roomTone = play(QStringLiteral("room"), m_tone440, QStringLiteral("paplay"), m_room);
        // A reader kept on the monitor spares each test the first stream's start-up stall.
        m_roomReader = std::make_unique<QProcess>();
        // parec writes the recorded samples to standard output. Unredirected, they would pile up
        // in the QProcess for the whole run, as nothing reads them.
        m_roomReader->setStandardOutputFile(QProcess::nullDevice());
        m_roomReader->start(QStringLiteral("parec"),
            {QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                QStringLiteral("--device=") + m_room + QStringLiteral(".monitor")});
        QVERIFY(m_roomReader->waitForStarted());
        // Gives the silent client, the room's tone and its reader time to be running before the
        // first test measures durations.
        waitMs(2500);
    }

    // Also runs when initTestCase() ended early, so everything here must cope with a set-up that
    // is only partly done.
    void cleanupTestCase()
    {
        // Unloaded in the reverse of the loading order.
        for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
            pactl({QStringLiteral("unload-module"), *it});
        for (auto &player : m_players) {
            player->kill();
            player->waitForFinished();
        }
        for (auto *p : {m_roomReader.get(), m_roomTone.get(), m_keepAlive.get()}) {
            // Null if initTestCase() skipped or failed before it started this one.
            if (p) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    // Records three seconds from the room and holds the finished file against the wall clock, the
    // recorder's own count and the tone that was playing.
    void microphoneOnlyRecording()
    {
        auto prefs = makePreferences();
        const QString folder = m_dir.filePath(QStringLiteral("mic"));
        AudioRecorder recorder(environment(prefs.get(), folder));
        // Runs an event loop until the coroutine is done, so the start has completed when the
        // state is read.
        QCoro::waitFor(recorder.start());
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);
        QVERIFY(recorder.currentFile().endsWith(QLatin1String(".m4a")));
        waitMs(3000);
        // Read while the recording runs, with the room's tone coming in.
        QVERIFY(recorder.level() > 0.1);
        const auto file = QCoro::waitFor(recorder.stop());
        QVERIFY(file);
        QCOMPARE(recorder.state(), AudioRecorder::State::Finished);
        QCOMPARE(m4aFiles(folder).size(), 1);

        const auto probe = probeAudio(*file);
        QVERIFY2(probe.opened, qPrintable(probe.error));
        QCOMPARE(probe.codec, QStringLiteral("aac"));
        QCOMPARE(probe.sampleRate, 44100);
        QCOMPARE(probe.channels, 1);
        // The file may differ from the wall clock by 0.2 s, so 3.15 s passes and 3.25 s fails. The
        // next check is tighter, 0.1 s, because the recorder's elapsed time and the file describe
        // the same audio.
        QVERIFY2(std::abs(probe.containerDuration - 3.0) <= 0.2, qPrintable(QString::number(probe.containerDuration)));
        QVERIFY2(std::abs(probe.containerDuration - recorder.elapsed()) <= 0.1,
            qPrintable(QStringLiteral("%1 vs %2").arg(probe.containerDuration).arg(recorder.elapsed())));
        // A recording that is stopped ends as a plain file with its index in front. One that is
        // cut off stays fragmented, as killedRecordingKeepsItsAudio() expects.
        QVERIFY(probe.indexFirst);
        QVERIFY(!probe.fragmented);
        QCOMPARE(probe.decodeErrors, 0);
        QVERIFY(probe.rms > 0.05);
        // Compares two powers of the same samples, so the result does not hang on the loudness of
        // the recording. A factor of 100 is 20 dB.
        QVERIFY(tonePower(probe.samples, 440) > 100 * tonePower(probe.samples, 1000));
    }

    // Whether the microphone runs is told without waiting for the sound
    // server's loop, which holds its lock while it hands a block over (or
    // while a slow server keeps it busy): the recorder asks from the
    // interface thread.
    void runningIsToldWithoutWaitingForTheLoop()
    {
        auto mic = platform::makePulseMicrophoneInput(m_room + QStringLiteral(".monitor"));
        // The loop holds its lock while it hands a block over, and start()
        // needs that lock to return: the callback holds on only once start()
        // has returned, or the first block would keep start() waiting.
        std::atomic<bool> started = false;
        std::atomic<bool> holding = false;
        std::atomic<bool> released = false;
        QString error;
        QVERIFY2(mic->start(
                     [&](int, const platform::AudioBlock &) {
                         // Blocks pass straight through until start() has returned, and again once
                         // the test has released the callback, so that stop() is not held up at
                         // the end.
                         if (!started || released)
                             return;
                         holding = true;
                         QElapsedTimer held;
                         held.start();
                         // The 10 s limit lets the sound server's loop go on even if nothing sets
                         // `released`.
                         while (!released && held.elapsed() < 10000)
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     },
                     &error),
            qPrintable(error));
        started = true;
        QTRY_VERIFY(holding);
        // Lets the callback go after 1.5 s. An isRunning() that waited for the loop would thus
        // return after about 1500 ms and miss the 750 ms limit below, instead of hanging the test.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            released = true;
        });
        QElapsedTimer asked;
        asked.start();
        const bool running = mic->isRunning();
        const qint64 waited = asked.elapsed();
        // Joined before the checks: a failing QVERIFY returns from the function, and destroying a
        // std::thread that is still joinable ends the whole program.
        release.join();
        QVERIFY(running);
        QVERIFY2(waited < 750, qPrintable(QString::number(waited)));
        mic->stop();
        QVERIFY(!mic->isRunning());
    }

    // Kills a separate recording process without warning and checks that what it had written by
    // then can still be opened and decoded.
    void killedRecordingKeepsItsAudio()
    {
        const QString folder = m_dir.filePath(QStringLiteral("killed"));
        QProcess helper;
        // The helper takes the folder and the source, and prints the path of its recording as its
        // first line. With the variable unset nothing starts, and the wait below fails.
        helper.start(qEnvironmentVariable("QUILLET_RECORD_HELPER"), {folder, m_room + QStringLiteral(".monitor")});
        QVERIFY(helper.waitForReadyRead(5000));
        const QString file = QString::fromLocal8Bit(helper.readLine()).trimmed();
        QVERIFY(file.endsWith(QLatin1String(".m4a")));
        waitMs(5000);
        // The signal cannot be caught, so the helper gets no chance to finish the file.
        helper.kill(); // SIGKILL
        QVERIFY(helper.waitForFinished(5000));

        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), file});
        QVERIFY(ffprobe.waitForFinished(10000));
        QCOMPARE(ffprobe.exitCode(), 0);
        // Decodes the whole file and throws the result away, where ffprobe above only had to open
        // it.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-f"),
                QStringLiteral("null"), QStringLiteral("-")});
        QVERIFY(ffmpeg.waitForFinished(10000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        // ffmpeg can report damaged data and still exit with 0, so its error output must be empty
        // as well.
        QCOMPARE(ffmpeg.readAllStandardError(), QByteArray());
        const auto probe = probeAudio(file);
        QVERIFY(probe.fragmented);
        // Of roughly 5 s recorded, up to a second at the end may be lost with the kill.
        QVERIFY2(probe.decodedDuration >= 4.0, qPrintable(QString::number(probe.decodedDuration)));
        QVERIFY(tonePower(probe.samples, 440) > 100 * tonePower(probe.samples, 1000));
    }

    void pausedTimeIsLeftOut_data()
    {
        // An empty source makes environment() fall back to the room's monitor.
        QTest::addColumn<QString>("source");
        QTest::newRow("real-time monitor") << QString();
        // The test tone renders two seconds ahead and sends them in one burst.
        QTest::newRow("source that runs ahead") << QStringLiteral("quillet_mic");
    }

    // Records 1.5 s, pauses for 2 s and records 1.5 s more. Both the elapsed time and the file
    // must come to about 3.0 s; with the pause counted they would be near 5.0 s.
    void pausedTimeIsLeftOut()
    {
        QFETCH(QString, source);
        auto prefs = makePreferences();
        AudioRecorder recorder(environment(prefs.get(), m_dir.filePath(QStringLiteral("pause")), source));
        QCoro::waitFor(recorder.start());
        waitMs(1500);
        recorder.pause();
        // Taken once paused. The same value must be read again two seconds later, so the count has
        // to stand still at once.
        const double shown = recorder.elapsed();
        waitMs(2000);
        QCOMPARE(recorder.elapsed(), shown);
        QCOMPARE(recorder.level(), 0.0);
        recorder.resume();
        waitMs(1500);
        const auto file = QCoro::waitFor(recorder.stop());
        QVERIFY(file);
        QVERIFY2(std::abs(recorder.elapsed() - 3.0) <= 0.2, qPrintable(QString::number(recorder.elapsed())));
        const auto probe = probeAudio(*file);
        QVERIFY2(std::abs(probe.containerDuration - 3.0) <= 0.2, qPrintable(QString::number(probe.containerDuration)));
    }

    // The recording page's player plays through the same output: the whole
    // output leaves out this process's own streams, so our own playback
    // neither confirms the settings check nor lands in a recording.
    void wholeOutputLeavesOutOurOwnPlayback()
    {
        auto output = platform::makePulseAudioOutput();
        QString error;
        QVERIFY2(output->open(44100, &error), qPrintable(error));
        std::atomic<bool> playing = true;
        std::thread player([&] {
            // Blocks of 4410 samples, a tenth of a second each. `at` runs on across blocks, so the
            // sine has no jump at their borders that would spread into other frequencies.
            std::vector<float> tone(4410);
            int64_t at = 0;
            while (playing) {
                for (float &v : tone)
                    v = 0.5f * float(std::sin(2 * M_PI * 2500.0 * double(at++) / 44100.0));
                if (output->write(tone.data(), int(tone.size())) < 0)
                    return;
            }
        });
        // Runs on each way out, a failed check included. The order matters: the flag is cleared
        // first, then wake() frees a write() that is waiting, and only then can the join come to
        // an end.
        const auto stopPlaying = qScopeGuard([&] {
            playing = false;
            output->wake();
            player.join();
        });
        // Our own tone should already be playing when the capture starts, or the silence checked
        // below would prove nothing.
        waitMs(300);
        SystemAudioCapture capture;
        QSignalSpy confirmed(&capture, &SystemAudioCapture::hasConfirmedAudioChanged);
        capture.startDefaultOutput();
        QVERIFY(capture.isCapturing());
        QVERIFY(!confirmed.wait(1500));
        // wait() reports only signals that arrive during the wait; this also catches a
        // confirmation given inside startDefaultOutput().
        QVERIFY(!capture.hasConfirmedAudio());

        // Another application's sound is captured beside it.
        auto other = play(QStringLiteral("tone-other"), m_tone440);
        QVERIFY(confirmed.wait(10000));
        waitMs(400);
        // Drops what was queued around the other player's start, so that the samples judged below
        // were captured with both tones playing.
        capture.buffer()->clear();
        QTRY_VERIFY_WITH_TIMEOUT(capture.buffer()->queued() >= 22050, 10000);
        const auto samples = capture.buffer()->read(22050);
        QVERIFY2(tonePower(samples, 440) > 1e-4, qPrintable(QString::number(tonePower(samples, 440))));
        // Our own tone must stay under a tenth of the level that the other player has to exceed.
        QVERIFY2(tonePower(samples, 2500) < 1e-5, qPrintable(QString::number(tonePower(samples, 2500))));
        capture.stop();
        other->kill();
        other->waitForFinished();
    }

    void applicationCapture_data()
    {
        QTest::addColumn<QString>("identity"); // empty: the whole output
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<bool>("hasLow");
        QTest::addColumn<bool>("hasHigh");
        // All three players run during each row. A false in the last two columns therefore means
        // that the tone was playing and was kept out, except for the zeros, which exist as a
        // stream but never confirm.
        QTest::newRow("the 1000 Hz player alone") << QStringLiteral("tone-high") << true << false << true;
        QTest::newRow("the 440 Hz player alone") << QStringLiteral("tone-low") << true << true << false;
        QTest::newRow("the whole output") << QString() << true << true << true;
        QTest::newRow("a player of zeros") << QStringLiteral("tone-silent") << false << false << false;
    }

    void applicationCapture()
    {
        QFETCH(QString, identity);
        QFETCH(bool, confirms);
        QFETCH(bool, hasLow);
        QFETCH(bool, hasHigh);
        startPlayers();
        // The QTRY macros in startPlayers() return from that function only, so the failure has to
        // be asked for here before going on.
        if (QTest::currentTestFailed())
            return;
        SystemAudioCapture capture;
        QSignalSpy confirmed(&capture, &SystemAudioCapture::hasConfirmedAudioChanged);
        if (identity.isEmpty())
            capture.startDefaultOutput();
        else
            capture.start({0, identity, identity, true});
        QVERIFY(capture.isCapturing());
        if (confirms) {
            QVERIFY(confirmed.wait(10000));
        } else {
            QVERIFY(!confirmed.wait(1500));
            QVERIFY(!capture.hasConfirmedAudio());
        }
        // A loaded machine can deliver the first quarter second late; a short
        // buffer would be padded with silence and read as a missing tone.
        waitMs(400);
        QTRY_VERIFY_WITH_TIMEOUT(capture.buffer()->queued() >= 22050, 10000);
        const auto samples = capture.buffer()->read(22050);
        const double low = tonePower(samples, 440);
        const double high = tonePower(samples, 1000);
        const double floor = 1e-4;
        // Compared with the expected flag, so a tone that should be missing fails the row just as
        // one that should be there.
        QVERIFY2((low > floor) == hasLow, qPrintable(QStringLiteral("440 Hz: %1").arg(low)));
        QVERIFY2((high > floor) == hasHigh, qPrintable(QStringLiteral("1000 Hz: %1").arg(high)));
        capture.stop();
        QVERIFY(!capture.isCapturing());
        // stop() leaves nothing queued, unlike an application that quits, whose last sound stays
        // in the buffer.
        QCOMPARE(capture.buffer()->queued(), size_t(0));
    }

    // An application that goes away ends its capture by itself, without a call to stop().
    void quittingApplicationEndsCapture()
    {
        auto player = play(QStringLiteral("tone-quitting"), m_tone1000);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(*player), 10000);
        SystemAudioCapture capture;
        QSignalSpy confirmed(&capture, &SystemAudioCapture::hasConfirmedAudioChanged);
        QSignalSpy capturing(&capture, &SystemAudioCapture::isCapturingChanged);
        capture.start({0, QStringLiteral("tone-quitting"), QStringLiteral("Quitting"), true});
        QVERIFY(confirmed.wait(10000));
        player->kill();
        QVERIFY(capturing.wait(10000));
        // The spy has been listening since before start(), so earlier changes may be in its list;
        // the newest one counts.
        QCOMPARE(capturing.last().at(0).toBool(), false);
        QVERIFY(capture.hasConfirmedAudio());
        // The end of the stream keeps both the confirmation and the audio already queued, so the
        // rest can still be read.
        QVERIFY(capture.buffer()->queued() > 0);
        player->waitForFinished();
    }

    // The capture itself throws when its target is missing; the recorder turns the same case into
    // a notice and records on with the microphone.
    void targetThatIsNotRunning()
    {
        SystemAudioCapture capture;
        try {
            capture.start({0, QStringLiteral("no-such-app"), QStringLiteral("Nowhere"), true});
            QFAIL("started a capture of an application that is not running");
        } catch (const CaptureError &error) {
            QCOMPARE(error.description(), QStringLiteral("Nowhere isn't running — recording your microphone only."));
        }
        QVERIFY(!capture.isCapturing());

        // The recorder falls back to the microphone with that notice.
        auto prefs = makePreferences();
        prefs->setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(
            *prefs, SavedCaptureTarget {QStringLiteral("no-such-app"), QStringLiteral("Nowhere")});
        const QString folder = m_dir.filePath(QStringLiteral("notrunning"));
        AudioRecorder recorder(environment(prefs.get(), folder));
        QCoro::waitFor(recorder.start());
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);
        QVERIFY(!recorder.isSystemAudioActive());
        QCOMPARE(
            recorder.systemAudioNotice(), QStringLiteral("Nowhere isn't running — recording your microphone only."));
        recorder.cancel();
        // Waited for, so the file may disappear some time after cancel() has returned.
        QTRY_COMPARE(m4aFiles(folder).size(), 0);
    }

    // A browser opens and closes a stream for every sound through a long
    // meeting: a stream that ended is let go once its audio was handed on.
    void endedStreamsAreLetGo()
    {
        struct ByProcess : platform::ApplicationStreamMatcher
        {
            // Atomic because the test changes it for each new player while the source is running
            // and asking matches().
            std::atomic<pid_t> pid = 0;
            bool matches(const platform::PlaybackStreamFacts &stream) const override
            {
                return stream.processId == pid.load();
            }
            // Stays true between two players, like a browser that is open with no sound playing.
            bool applicationRunning() const override { return true; }
        };
        auto matcher = std::make_shared<ByProcess>();
        // The callback adds to `seen` while the test thread counts it, so both take this lock.
        std::mutex seenMutex;
        std::set<int> seen; // streams that delivered audio
        auto source = platform::makePulseSystemAudioSource();
        QString message;
        QCOMPARE(source->startApplication(
                     matcher,
                     [&](int stream, const platform::AudioBlock &) {
                         std::lock_guard lock(seenMutex);
                         seen.insert(stream);
                     },
                     &message),
            platform::SystemAudioSource::StartError::None);
        const auto seenCount = [&] {
            std::lock_guard lock(seenMutex);
            return int(seen.size());
        };
        constexpr int cycles = 8;
        for (int i = 0; i < cycles; ++i) {
            auto player = std::make_unique<QProcess>();
            player->start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), m_tone1000});
            QVERIFY(player->waitForStarted());
            matcher->pid = pid_t(player->processId());
            // Each player must show up under a stream number not seen before: the first cycle
            // waits for 1, the eighth for 8. A reused number would leave the count behind and time
            // out.
            QTRY_COMPARE_WITH_TIMEOUT(seenCount(), i + 1, 10000);
            player->kill();
            player->waitForFinished();
        }
        // All the players are dead by now, so a count that stays above 0 means an ended stream is
        // still held.
        QTRY_COMPARE_WITH_TIMEOUT(source->heldStreamCount(), 0, 10000);
        source->stop();
    }

    // The call's player dies in the middle of a recording with both sounds. The recording must go
    // on with the microphone alone and keep what it had of the call.
    void mixedRecordingOutlivesSystemAudio()
    {
        auto player = play(QStringLiteral("tone-call"), m_tone1000);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(*player), 10000);
        auto prefs = makePreferences();
        prefs->setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(*prefs, SavedCaptureTarget {QStringLiteral("tone-call"), QStringLiteral("Call")});
        AudioRecorder recorder(environment(prefs.get(), m_dir.filePath(QStringLiteral("mixed"))));
        QSignalSpy confirmed(&recorder, &AudioRecorder::hasConfirmedSystemAudioChanged);
        QCoro::waitFor(recorder.start());
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);
        QVERIFY(recorder.isSystemAudioActive());
        QVERIFY(recorder.systemAudioNotice().isEmpty());
        // The sound may be confirmed while the microphone is still being reached.
        QVERIFY(confirmed.count() > 0 || confirmed.wait(10000));
        // Leaves about a second of both sounds in the file for the tone checks at the end.
        waitMs(1000);
        player->kill();
        player->waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.systemAudioNotice(), AudioRecorder::systemAudioStoppedNotice(), 10000);
        QVERIFY(!recorder.isSystemAudioActive());
        QVERIFY(!recorder.hasConfirmedSystemAudio());
        // Frames must still be added after the call has ended; the state alone would not show a
        // recording that has stalled.
        const auto frames = recorder.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.framesWritten() > frames, 10000);
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);
        const auto file = QCoro::waitFor(recorder.stop());
        QVERIFY(file);
        const auto probe = probeAudio(*file);
        QVERIFY(probe.decodeErrors == 0);
        // Both the microphone (440 Hz) and the call (1000 Hz) are in the file.
        QVERIFY(tonePower(probe.samples, 440) > 1e-4);
        // The call sounds in only part of the file, which lowers its power over the whole, so its
        // floor is 1e-5 and not 1e-4.
        QVERIFY(tonePower(probe.samples, 1000) > 1e-5);
    }

    // Drives the recorder's watchdog by hand through a silent microphone: rebuilds, the notice
    // that it gave up, and recovery once sound returns.
    void suspendedInputEndsInTheGiveUpNotice()
    {
        // The microphone is the monitor of a sink of its own with a tone
        // playing into it, which every sound server offers (not all have a
        // sine source); suspending the sink silences its monitor.
        const QString sink = QStringLiteral("capture_stall_%1").arg(QCoreApplication::applicationPid());
        const QString module = pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink});
        QVERIFY2(!module.isEmpty(), "the sound server made no sink");
        // Noted at once, before any later check can leave the test, so that cleanupTestCase()
        // unloads the sink either way.
        m_modules << module;
        const auto tone = play(QStringLiteral("stall-tone"), m_tone440, QStringLiteral("paplay"), sink);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(*tone), 10000);
        const QString source = sink + QStringLiteral(".monitor");
        auto prefs = makePreferences();
        // The recorder's clock, moved by the test alone and read by reference, so it is declared
        // ahead of the recorder. With the automatic timers off too, the watchdog runs only when
        // watchdogTick() is called below.
        double now = 100;
        auto env = environment(prefs.get(), m_dir.filePath(QStringLiteral("suspend")));
        env.makeMicrophone = [source] { return platform::makePulseMicrophoneInput(source); };
        env.clock = [&now] { return now; };
        env.automaticTimers = false;
        AudioRecorder recorder(env);
        QSignalSpy rebuilt(&recorder, &AudioRecorder::engineRebuilt);
        QCoro::waitFor(recorder.start());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.framesWritten() > 0, 10000);
        pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("1")});
        // What the tone had sent ahead of time still reaches the file; then
        // nothing does. A sound server that goes on delivering to a suspended
        // sink's monitor fails here rather than never ending.
        int64_t last = -1;
        // Ends when two counts 600 ms apart are equal. Starting at -1 makes the first turn
        // certain, and 20 turns limit the wait to about 12 s.
        for (int turn = 0; turn < 20 && recorder.framesWritten() != last; ++turn) {
            last = recorder.framesWritten();
            waitMs(600);
        }
        QCOMPARE(recorder.framesWritten(), last);
        // Each rebuild is carried to its end before the clock moves on: a
        // rebuild still at work is the attempt under way, however long the
        // sound server takes with it.
        for (int tick = 0; tick < 20 && recorder.micCaptureNotice().isEmpty(); ++tick) {
            now += 1.0;
            recorder.watchdogTick();
            QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRebuilding(), 10000);
        }
        QCOMPARE(recorder.micCaptureNotice(), AudioRecorder::giveUpNotice());
        // Three rebuilds come before the recorder gives up, and giving up leaves it in the
        // recording state.
        QCOMPARE(rebuilt.size(), 3);
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);

        pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("0")});
        // Here each tick also waits 100 ms of real time, since sound has to arrive from the server
        // before the notice can go. The clock still moves a full second per tick.
        for (int tick = 0; tick < 40 && !recorder.micCaptureNotice().isEmpty(); ++tick) {
            waitMs(100);
            now += 1.0;
            recorder.watchdogTick();
        }
        QVERIFY(recorder.micCaptureNotice().isEmpty());
        QVERIFY(QCoro::waitFor(recorder.stop()));
        tone->kill();
        tone->waitForFinished();
    }

    void defaultInputChangeRebuildsOnce()
    {
        const QString folder = m_dir.filePath(QStringLiteral("default"));
        auto prefs = makePreferences();
        auto env = environment(prefs.get(), folder);
        // No source is named, so the microphone is the server's default one, which this test
        // changes.
        env.makeMicrophone = [] { return platform::makePulseMicrophoneInput(); };
        AudioRecorder recorder(env);
        QSignalSpy rebuilt(&recorder, &AudioRecorder::engineRebuilt);
        // Kept so that the server's default can be put back further down.
        const QString before = pactl({QStringLiteral("get-default-source")});
        QCoro::waitFor(recorder.start());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.framesWritten() > 0, 10000);
        pactl({QStringLiteral("set-default-source"), m_room + QStringLiteral(".monitor")});
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt.isEmpty(), 10000);
        // Time for a second rebuild, which must not come.
        waitMs(1500);
        // Counted before the old default is set again, which is one more change of input and could
        // add a rebuild.
        const int rebuilds = int(rebuilt.size());
        QCOMPARE(m4aFiles(folder).size(), 1);
        // Probes the file while it is still being written. A second reading 1.2 s later must be
        // longer, which shows that audio after the rebuild reaches the same file.
        const double first = probeAudio(recorder.currentFile()).decodedDuration;
        waitMs(1200);
        const double later = probeAudio(recorder.currentFile()).decodedDuration;
        // Restored before the next two checks, because a failing one returns from the test.
        pactl({QStringLiteral("set-default-source"), before});
        QCOMPARE(rebuilds, 1);
        QVERIFY2(later > first, qPrintable(QStringLiteral("%1 then %2").arg(first).arg(later)));
        QVERIFY(QCoro::waitFor(recorder.stop()));
        QCOMPARE(m4aFiles(folder).size(), 1);
    }

private:
    // Started by the first row of applicationCapture(), shared by the later ones and killed in
    // cleanupTestCase().
    std::vector<std::unique_ptr<QProcess>> m_players;

    // Checked for every row: a row after one whose players never started
    // fails on that, not on a capture that finds no application.
    void startPlayers()
    {
        if (m_players.empty()) {
            m_players.push_back(play(QStringLiteral("tone-high"), m_tone1000));
            m_players.push_back(play(QStringLiteral("tone-low"), m_tone440));
            m_players.push_back(
                play(QStringLiteral("tone-silent"), QStringLiteral("/dev/zero"), QStringLiteral("pacat")));
        }
        for (const auto &player : m_players)
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(*player), 10000);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop they wait in without
// needing a display.
QTEST_GUILESS_MAIN(CapturePulseTest)
#include "tst_capture_pulse.moc"
