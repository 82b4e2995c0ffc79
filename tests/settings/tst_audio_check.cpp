// The system-audio check against the sound server of scripts/with-services.sh:
// a tone played to the default output is heard; a silent output is not.
#include "capture/SystemAudioCapture.h"
#include "settings/SystemAudioTestModel.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet;

namespace {

std::unique_ptr<QProcess> start(const QString &program, const QStringList &args, const QString &input = {})
{
    auto p = std::make_unique<QProcess>();
    if (!input.isEmpty())
        p->setStandardInputFile(input);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(program, args);
    p->waitForStarted();
    return p;
}

void stop(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished();
    p.reset();
}

} // namespace

class SettingsAudioCheckTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_reader;
    std::unique_ptr<QProcess> m_tone;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/with-services.sh");
        // An idle output can stall a new stream for seconds: a silent player and a
        // reader of its monitor keep it running.
        m_keepAlive = start(QStringLiteral("pacat"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--raw")},
            QStringLiteral("/dev/zero"));
        m_reader = start(QStringLiteral("parec"),
            {QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                QStringLiteral("--device=@DEFAULT_MONITOR@")});
        QTest::qWait(1500);
    }

    void cleanupTestCase()
    {
        stop(m_tone);
        stop(m_reader);
        stop(m_keepAlive);
    }

    void silentOutputIsReportedAsSuch()
    {
        SystemAudioTestModel check(
            [] { return std::make_unique<SystemAudioCapture>(SystemAudioCapture::linuxEnvironment()); });
        QCoro::waitFor(check.run());
        QCOMPARE(check.result(), SystemAudioTestModel::Result::StreamOkNoAudio);
    }

    // Leaving Settings while the check starts: the check ends with the screen,
    // its capture stopped, and nothing of the closed screen is read.
    void checkClosedWhileStarting()
    {
        bool waited = false;
        QPointer<SystemAudioCapture> capture;
        QList<bool> capturing; // what the capture said, in order
        auto check = std::make_unique<SystemAudioTestModel>(
            [&capture, &capturing] {
                auto made = std::make_unique<SystemAudioCapture>(SystemAudioCapture::linuxEnvironment());
                capture = made.get();
                QObject::connect(made.get(), &SystemAudioCapture::isCapturingChanged, made.get(),
                    [&capturing](bool on) { capturing << on; });
                return made;
            },
            [&waited](std::chrono::milliseconds) -> QCoro::Task<void> {
                waited = true;
                co_return;
            });
        check->runLater();
        QVERIFY(capture);
        check.reset();
        // The check lets its capture go when it ends.
        QTRY_VERIFY_WITH_TIMEOUT(capture.isNull(), 10000);
        QCOMPARE(capturing, (QList<bool> {true, false}));
        QVERIFY(!waited);
    }

    void playedToneIsHeard()
    {
        const QString wav = m_dir.filePath(QStringLiteral("tone.wav"));
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                QStringLiteral("2"), wav, QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"),
                QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")});
        QVERIFY(sox.waitForFinished(10000));
        QCOMPARE(sox.exitCode(), 0);
        m_tone = start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), wav});
        QTest::qWait(500);
        SystemAudioTestModel check(
            [] { return std::make_unique<SystemAudioCapture>(SystemAudioCapture::linuxEnvironment()); });
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(check.run());
        QCOMPARE(check.result(), SystemAudioTestModel::Result::AudioDetected);
        // It listened for its full time before judging.
        QVERIFY(timer.elapsed() >= 1500);
        stop(m_tone);
    }
};

QTEST_MAIN(SettingsAudioCheckTest)
#include "tst_audio_check.moc"
