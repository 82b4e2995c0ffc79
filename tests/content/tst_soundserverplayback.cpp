// Plays a short tone through the test sound server (scripts/with-services.sh).
#include "ToneFile.h"
#include "FakeService.h"
#include "SoundServerPlayback.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

class TestSoundServerPlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray audio;
    FakeService fake;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        audio = writeToneFile(dir.filePath(QStringLiteral("tone.m4a")), 3.0, 0.3f, &error);
        QVERIFY2(!audio.isEmpty(), qPrintable(error));
        QVERIFY(fake.start());
        fake.rootRoute("GET", "/audio/tone.m4a", [this](const Request &r) { return Reply::bytes(r, audio, "audio/mp4"); });
    }

    // The address comes from the service: a local file, even a playable one,
    // is refused before anything is opened.
    void refusesAddressesOfThisComputer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString();
        QTest::newRow("file, upper-case scheme")
            << QStringLiteral("FILE://") + dir.filePath(QStringLiteral("tone.m4a"));
        QTest::newRow("ffmpeg protocol") << QStringLiteral("subfile:,start,0,end,0,:") + dir.filePath(QStringLiteral("tone.m4a"));
    }
    void refusesAddressesOfThisComputer()
    {
        QFETCH(QString, url);
        SoundServerPlayback engine;
        QSignalSpy ready(&engine, &AudioPlayback::ready);
        QSignalSpy failed(&engine, &AudioPlayback::failed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("playback failed")));
        engine.open(QUrl(url));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Couldn't load audio."));
        QCOMPARE(ready.count(), 0);
    }

    void playsPausesAndSeeksInRealTime()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test sound server (scripts/with-services.sh)");
        SoundServerPlayback engine;
        QSignalSpy ready(&engine, &AudioPlayback::ready);
        QSignalSpy failed(&engine, &AudioPlayback::failed);
        engine.open(QUrl(fake.rootUrl().toString() + QStringLiteral("/audio/tone.m4a")));
        QVERIFY(ready.wait(10000));
        QVERIFY(std::abs(ready.first().first().toDouble() - 3.0) < 0.05);

        engine.play(1.0);
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 0.3, 5000);
        engine.pause();
        QTest::qWait(300);
        const double held = engine.position();
        QTest::qWait(300);
        QVERIFY2(std::abs(engine.position() - held) < 0.02, qPrintable(QString::number(engine.position() - held)));

        engine.seek(2.0);
        QCOMPARE(engine.position(), 2.0);
        engine.play(1.5);
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 2.3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 2.95, 5000);
        QVERIFY(engine.position() < 3.1);
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSoundServerPlayback)
#include "tst_soundserverplayback.moc"
