// Recording and system-audio capture against the private sound server that
// scripts/with-services.sh starts (null sinks, a 440 Hz microphone).
#include "AudioInputs.h"
#include "AudioProbe.h"
#include "AudioRecorder.h"
#include "Preferences.h"
#include "SystemAudioCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quillet;
using test::probeAudio;
using test::tonePower;

namespace {

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(std::min<int>(20, int(ms - t.elapsed()) + 1));
}

/// A player that the capture knows by its desktop-entry id.
std::unique_ptr<QProcess> play(const QString &identity, const QString &file,
                               const QString &program = QStringLiteral("paplay"), const QString &device = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), QStringLiteral("/nonexistent/%1.desktop").arg(identity));
    p->setProcessEnvironment(env);
    QStringList args{QStringLiteral("--latency-msec=20")};
    if (!device.isEmpty())
        args << QStringLiteral("--device=") + device;
    if (program == QLatin1String("pacat")) {
        args << QStringLiteral("--raw");
        p->setStandardInputFile(file);
    } else {
        args << file;
    }
    p->start(program, args);
    p->waitForStarted();
    return p;
}

} // namespace

class CapturePulseTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_roomTone;
    std::unique_ptr<QProcess> m_roomReader;
    QString m_tone440;
    QString m_tone1000;
    QString m_room;          // a sink with a 440 Hz tone whose monitor is the tests' microphone
    QStringList m_modules;   // loaded by the tests, unloaded at the end

    std::unique_ptr<Preferences> makePreferences()
    {
        static int n = 0;
        return std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("settings%1.ini").arg(++n)));
    }

    AudioRecorder::Environment environment(Preferences *prefs, const QString &folder)
    {
        auto env = AudioRecorder::linuxEnvironment(prefs);
        env.recordingsFolder = folder;
        // The sine source renders up to a second ahead; a monitor runs in real time.
        env.makeMicrophone = [source = m_room + QStringLiteral(".monitor")] {
            return platform::makePulseMicrophoneInput(source);
        };
        return env;
    }

    QStringList m4aFiles(const QString &folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/with-services.sh");
        QVERIFY(m_dir.isValid());
        // An idle null sink can stall new streams for seconds; a silent client keeps it running.
        m_keepAlive = play(QStringLiteral("keep-alive"), QStringLiteral("/dev/zero"), QStringLiteral("pacat"));
        m_room = QStringLiteral("capture_room_%1").arg(QCoreApplication::applicationPid());
        m_modules << pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=") + m_room});
        m_tone440 = m_dir.filePath(QStringLiteral("440.wav"));
        m_tone1000 = m_dir.filePath(QStringLiteral("1000.wav"));
        for (const auto &[file, freq] : {std::pair{m_tone440, 440}, std::pair{m_tone1000, 1000}}) {
            QProcess sox;
            sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), file, QStringLiteral("synth"),
                                              QStringLiteral("120"), QStringLiteral("sine"), QString::number(freq),
                                              QStringLiteral("vol"), QStringLiteral("0.5")});
            QVERIFY(sox.waitForFinished(10000));
            QCOMPARE(sox.exitCode(), 0);
        }
        m_roomTone = play(QStringLiteral("room"), m_tone440, QStringLiteral("paplay"), m_room);
        // A reader kept on the monitor spares each test the first stream's start-up stall.
        m_roomReader = std::make_unique<QProcess>();
        m_roomReader->setStandardOutputFile(QProcess::nullDevice());
        m_roomReader->start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                                                      QStringLiteral("--device=") + m_room + QStringLiteral(".monitor")});
        QVERIFY(m_roomReader->waitForStarted());
        waitMs(2500);
    }

    void cleanupTestCase()
    {
        for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
            pactl({QStringLiteral("unload-module"), *it});
        for (auto *p : {m_roomReader.get(), m_roomTone.get(), m_keepAlive.get()}) {
            if (p) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    void microphoneOnlyRecording()
    {
        auto prefs = makePreferences();
        const QString folder = m_dir.filePath(QStringLiteral("mic"));
        AudioRecorder recorder(environment(prefs.get(), folder));
        QCoro::waitFor(recorder.start());
        QCOMPARE(recorder.state(), AudioRecorder::State::Recording);
        QVERIFY(recorder.currentFile().endsWith(QLatin1String(".m4a")));
        waitMs(3000);
        QVERIFY(recorder.level() > 0.1);
        const auto file = recorder.stop();
        QVERIFY(file);
        QCOMPARE(recorder.state(), AudioRecorder::State::Finished);
        QCOMPARE(m4aFiles(folder).size(), 1);

        const auto probe = probeAudio(*file);
        QVERIFY2(probe.opened, qPrintable(probe.error));
        QCOMPARE(probe.codec, QStringLiteral("aac"));
        QCOMPARE(probe.sampleRate, 44100);
        QCOMPARE(probe.channels, 1);
        QVERIFY2(std::abs(probe.containerDuration - 3.0) <= 0.2, qPrintable(QString::number(probe.containerDuration)));
        QVERIFY2(std::abs(probe.containerDuration - recorder.elapsed()) <= 0.1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(probe.containerDuration).arg(recorder.elapsed())));
        QVERIFY(probe.indexFirst);
        QVERIFY(!probe.fragmented);
        QCOMPARE(probe.decodeErrors, 0);
        QVERIFY(probe.rms > 0.05);
        QVERIFY(tonePower(probe.samples, 440) > 100 * tonePower(probe.samples, 1000));
    }
};

QTEST_GUILESS_MAIN(CapturePulseTest)
#include "tst_capture_pulse.moc"
