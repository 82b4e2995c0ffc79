// Plays a short tone through the test sound server (scripts/with-services.sh),
// and lets the media libraries go while the player idles.
#include "ToneFile.h"
#include "content/AudioPlayerModel.h"
#include "platform/FakeAudioOutput.h"
#include "FakeService.h"
#include "platform/MediaLibrary.h"
#include "content/SoundServerPlayback.h"
#include "TestTime.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gcrypt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace quillet;
using namespace quillet::test;

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Streams that play nothing, counting those the engine let go.
struct CountedOutput : platform::FakeAudioOutput
{
    explicit CountedOutput(std::shared_ptr<std::atomic<int>> closed)
        : closed(std::move(closed))
    { }
    ~CountedOutput() override { ++*closed; }
    std::shared_ptr<std::atomic<int>> closed;
};

// An engine over the real media module that lets it go as soon as it idles
// unplayed (and an hour after a pause); `closed` counts its streams let go.
std::unique_ptr<SoundServerPlayback> releasingEngine(std::shared_ptr<std::atomic<int>> closed)
{
    auto engine = std::make_unique<SoundServerPlayback>(&platform::MediaLibrary::openAudioDecoder,
        [closed]() -> std::unique_ptr<platform::AudioOutput> { return std::make_unique<CountedOutput>(closed); });
    engine->releaseWhenIdle(std::chrono::hours(1));
    return engine;
}

} // namespace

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
        fake.rootRoute(
            "GET", "/audio/tone.m4a", [this](const Request &r) { return Reply::bytes(r, audio, "audio/mp4"); });
    }

    // The address comes from the service: a local file, even a playable one,
    // is refused before anything is opened.
    void refusesAddressesOfThisComputer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString();
        QTest::newRow("file, upper-case scheme")
            << QStringLiteral("FILE://") + dir.filePath(QStringLiteral("tone.m4a"));
        QTest::newRow("ffmpeg protocol") << QStringLiteral("subfile:,start,0,end,0,:")
                + dir.filePath(QStringLiteral("tone.m4a"));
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

    // The page's player opens the audio to show it ready and then idles: a
    // player that failed to open it again shows what a failed load shows.
    void aFailedReopenShowsTheLoadError()
    {
        auto closed = std::make_shared<std::atomic<int>>(0);
        AudioPlayerModel model([closed] { return releasingEngine(closed); });
        model.load(fake.rootUrl().toString() + QStringLiteral("/audio/tone.m4a"), 3.0);
        QTRY_VERIFY_WITH_TIMEOUT(model.isReady(), within(10000));
        const double duration = model.duration();
        QTRY_COMPARE_WITH_TIMEOUT(closed->load(), 1, within(5000));
        fake.stopListening();
        auto listenAgain = qScopeGuard([this] { QVERIFY(fake.resume()); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^playback failed")));
        model.togglePlay();
        QVERIFY(model.isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(model.loadError(), QStringLiteral("Couldn't load audio."), within(10000));
        QVERIFY(model.isReady());
        QCOMPARE(model.duration(), duration);
    }

    // Last: a recording (which keeps the module for good) comes in the last row.
    // Letting the libraries go must leave what other users of the process hold
    // alone: one of them tears down the secure memory of the crypto library
    // that the keyring's client shares, should its teardown ever run.
    void anIdlePlayerLetsTheMediaLibrariesGo_data()
    {
        QTest::addColumn<QString>("otherUser");
        QTest::newRow("alone") << QString();
        QTest::newRow("while an import holds the module") << QStringLiteral("hold");
        QTest::newRow("after a recording loaded the module") << QStringLiteral("recording");
    }
    void anIdlePlayerLetsTheMediaLibrariesGo()
    {
        QFETCH(QString, otherUser);
        QVERIFY(!mapped("libavcodec"));
        QVERIFY(gcry_check_version(nullptr));
        constexpr size_t secretSize = 64;
        std::unique_ptr<char, decltype(&gcry_free)> secret(
            static_cast<char *>(gcry_malloc_secure(secretSize)), &gcry_free);
        QVERIFY(secret);
        std::memset(secret.get(), 0x5a, secretSize);
        auto secretKept
            = [&] { return std::all_of(secret.get(), secret.get() + secretSize, [](char c) { return c == 0x5a; }); };
        std::shared_ptr<const platform::MediaModule> held;
        if (otherUser == QLatin1String("hold"))
            held = platform::MediaLibrary::hold();
        else if (otherUser == QLatin1String("recording"))
            QVERIFY(platform::MediaLibrary::module());
        const bool keptByOther = !otherUser.isEmpty();

        auto closed = std::make_shared<std::atomic<int>>(0);
        auto engine = releasingEngine(closed);
        QSignalSpy ready(engine.get(), &AudioPlayback::ready);
        QSignalSpy failed(engine.get(), &AudioPlayback::failed);
        engine->open(QUrl(fake.rootUrl().toString() + QStringLiteral("/audio/tone.m4a")));
        QVERIFY(ready.wait(within(10000)));
        QTRY_COMPARE_WITH_TIMEOUT(closed->load(), 1, within(5000));
        QCOMPARE(mapped("libavcodec"), keptByOther);
        QCOMPARE(mapped("quillet_media"), keptByOther);
        held.reset();
        QCOMPARE(mapped("libavcodec"), otherUser == QLatin1String("recording"));
        QVERIFY(secretKept());

        // Played from where it stood at another speed: the rest of the tone,
        // stretched, with the tempo libraries mapped again meanwhile.
        engine->seek(1.0);
        engine->play(1.5);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 2.9, within(10000));
        QVERIFY(mapped("libavcodec"));
        QVERIFY(mapped("libavfilter"));
        QCOMPARE(failed.count(), 0);
        engine.reset();
        QCOMPARE(mapped("libavcodec"), otherUser == QLatin1String("recording"));
        QVERIFY(!mapped("libavfilter"));
        QVERIFY(secretKept());
    }
};

QTEST_GUILESS_MAIN(TestSoundServerPlayback)
#include "tst_soundserverplayback.moc"
