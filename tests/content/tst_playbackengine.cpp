#include "platform/FakeAudioOutput.h"
#include "platform/MediaModule.h"
#include "content/SoundServerPlayback.h"
#include "TestTime.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <future>
#include <mutex>
#include <thread>

using namespace quillet;
using platform::FakeAudioOutput;

namespace {

constexpr int rate = platform::AudioDecoder::outputRate;

// A decoder of `seconds` of silence that honours seeks and tempo like the
// real one: each output sample covers `tempo` samples of the media.
class FakeDecoder : public platform::AudioDecoder
{
public:
    struct Log
    {
        std::mutex mutex;
        std::vector<double> seeks;
        std::vector<double> tempos;
        // Set when the speed cannot change (no tempo module).
        QString tempoError;
        // The length the container states, when not the audio's own.
        double statedSeconds = 0;
        // How many decoders were made and destroyed.
        int opened = 0;
        int closed = 0;
    };

    FakeDecoder(double seconds, std::shared_ptr<Log> log)
        : m_total(qint64(seconds * rate))
        , m_seconds(seconds)
        , m_log(std::move(log))
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->opened;
        if (m_log->statedSeconds > 0)
            m_seconds = m_log->statedSeconds;
    }
    ~FakeDecoder() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->closed;
    }
    double durationSeconds() const override { return m_seconds; }
    bool seek(double seconds, QString *) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->seeks.push_back(seconds);
        m_media = double(qint64(seconds * rate));
        return true;
    }
    bool setTempo(double tempo, QString *error) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->tempos.push_back(tempo);
        if (!m_log->tempoError.isEmpty()) {
            *error = m_log->tempoError;
            return false;
        }
        m_tempo = tempo;
        return true;
    }
    int read(std::vector<float> &out, QString *) override
    {
        const auto left = qint64((double(m_total) - m_media) / m_tempo + 0.5);
        const int count = int(std::clamp<qint64>(left, 0, 1000));
        out.insert(out.end(), size_t(count), 0.0f);
        m_media += count * m_tempo;
        return count;
    }

private:
    qint64 m_total;
    double m_seconds;
    double m_media = 0;
    double m_tempo = 1.0;
    std::shared_ptr<Log> m_log;
};

// The output streams an engine opened one after another; the latest stays
// valid until the engine lets it go.
struct Outputs
{
    struct Counted : FakeAudioOutput
    {
        explicit Counted(Outputs *outputs)
            : outputs(outputs)
        { }
        ~Counted() override { ++outputs->closed; }
        Outputs *outputs;
    };

    std::atomic<int> closed = 0;
    std::atomic<FakeAudioOutput *> latest = nullptr;
};

} // namespace

class TestPlaybackEngine : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeDecoder::Log> log;
    FakeAudioOutput *output = nullptr;
    QString openedUrl;

    // An engine over a fake decoder of `seconds` and a fake output; the output
    // stays owned by the engine.
    std::unique_ptr<SoundServerPlayback> makeEngine(
        double seconds, double latency = 0, SoundServerPlayback::TempoPreparer prepareTempo = {})
    {
        log = std::make_shared<FakeDecoder::Log>();
        auto fakeOutput = std::make_unique<FakeAudioOutput>();
        fakeOutput->latency = latency;
        output = fakeOutput.get();
        auto outputHolder = std::make_shared<std::unique_ptr<FakeAudioOutput>>(std::move(fakeOutput));
        return std::make_unique<SoundServerPlayback>(
            [this, seconds](const QString &url, const std::atomic<bool> *, QString *) {
                openedUrl = url;
                return std::make_unique<FakeDecoder>(seconds, log);
            },
            [outputHolder]() -> std::unique_ptr<platform::AudioOutput> { return std::move(*outputHolder); },
            std::move(prepareTempo));
    }

    // An engine whose decoder and output are let go once idle: a paused one
    // when `now` has moved a second past its pause.
    std::unique_ptr<SoundServerPlayback> makeReleasingEngine(
        double seconds, Outputs &outputs, std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> now)
    {
        log = std::make_shared<FakeDecoder::Log>();
        auto engine = std::make_unique<SoundServerPlayback>(
            [this, seconds](const QString &, const std::atomic<bool> *, QString *) {
                return std::make_unique<FakeDecoder>(seconds, log);
            },
            [&outputs]() -> std::unique_ptr<platform::AudioOutput> {
                auto output = std::make_unique<Outputs::Counted>(&outputs);
                outputs.latest = output.get();
                return output;
            });
        engine->releaseWhenIdle(std::chrono::seconds(1), [now] { return now->load(); });
        return engine;
    }

    int decodersOpen() const
    {
        std::lock_guard lock(log->mutex);
        return log->opened - log->closed;
    }

    static void openAndWait(SoundServerPlayback &engine)
    {
        QSignalSpy ready(&engine, &AudioPlayback::ready);
        engine.open(QUrl(QStringLiteral("http://127.0.0.1:9/a.m4a")));
        QVERIFY(ready.wait(5000));
    }

private Q_SLOTS:
    void playsToTheEndAndReportsThePositionHeard()
    {
        auto engine = makeEngine(1.0, 0.25);
        QSignalSpy ready(engine.get(), &AudioPlayback::ready);
        engine->open(QUrl(QStringLiteral("http://127.0.0.1:9/a%20b.m4a")));
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toDouble(), 1.0);
        QCOMPARE(engine->itemDuration(), 1.0);
        QCOMPARE(openedUrl, QStringLiteral("http://127.0.0.1:9/a%20b.m4a"));
        QCOMPARE(engine->position(), 0.0);

        engine->play(1.0);
        QTRY_COMPARE(output->writtenCount(), size_t(rate));
        // What the server still holds is not heard yet.
        QTRY_COMPARE(engine->position(), 0.75);
    }

    void seekFlushesAndMovesThePositionAtOnce()
    {
        auto engine = makeEngine(2.0);
        openAndWait(*engine);
        engine->play(1.0);
        QTRY_COMPARE(output->writtenCount(), size_t(2 * rate));
        // Played to the end, the audio has stopped: a seek moves without playing.
        QTest::qWait(120);
        engine->seek(1.5);
        QCOMPARE(engine->position(), 1.5);
        QTest::qWait(120);
        QCOMPARE(output->writtenCount(), size_t(2 * rate));
        engine->play(1.0);
        QTRY_COMPARE(output->writtenCount(), size_t(2 * rate + rate / 2));
        QCOMPARE(output->flushes.load(), 1);
        QCOMPARE(log->seeks, std::vector<double> {1.5});
        QTRY_COMPARE(engine->position(), 2.0);
    }

    void aFasterRateWritesLessAndKeepsMediaTime()
    {
        auto engine = makeEngine(1.0);
        openAndWait(*engine);
        engine->play(2.0);
        QTRY_COMPARE(output->writtenCount(), size_t(rate / 2));
        QTRY_COMPARE(engine->position(), 1.0);
        std::lock_guard lock(log->mutex);
        QCOMPARE(log->tempos, std::vector<double> {2.0});
    }

    void theAudioPlaysOnWhileTheTempoModuleLoads()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Also when a check fails: the engine waits for the loading to end.
        auto releaseOnce = qScopeGuard([&release] { release.set_value(); });
        std::atomic<int> preparations = 0;
        auto engine = makeEngine(1.0, 0, [released, &preparations] {
            ++preparations;
            released.wait();
            return std::shared_ptr<const void>();
        });
        openAndWait(*engine);
        engine->play(2.0);
        // Not held up by the loading: the whole second goes out at the old speed.
        QTRY_COMPARE(output->writtenCount(), size_t(rate));
        auto tempos = [this] {
            std::lock_guard lock(log->mutex);
            return log->tempos;
        };
        QTRY_COMPARE(preparations.load(), 1);
        QVERIFY(tempos().empty());
        releaseOnce.dismiss();
        release.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(tempos(), std::vector<double> {2.0}, 5000);
        // Once loaded, a change applies at once.
        engine->setRate(1.5);
        QTRY_COMPARE_WITH_TIMEOUT(tempos(), (std::vector<double> {2.0, 1.5}), 5000);
        QCOMPARE(preparations.load(), 1);
    }

    // What the server still holds when the speed changes plays at the old
    // speed: once it is heard the position is the end of the media, not short
    // of it by the old speed's share.
    void audioQueuedBeforeASpeedChangeCountsAtItsOwnSpeed()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto releaseOnce = qScopeGuard([&release] { release.set_value(); });
        auto engine = makeEngine(2.0, 0.25, [released] {
            released.wait();
            return std::shared_ptr<const void>();
        });
        openAndWait(*engine);
        engine->play(2.0);
        QTRY_COMPARE(output->writtenCount(), size_t(2 * rate));
        QTRY_COMPARE(engine->position(), 1.75);
        releaseOnce.dismiss();
        release.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(
            [this] {
                std::lock_guard lock(log->mutex);
                return log->tempos;
            }(),
            std::vector<double> {2.0}, 5000);
        QCOMPARE(engine->position(), 1.75);
        output->latency = 0;
        QTRY_COMPARE(engine->position(), 2.0);
    }

    void aRateThatCannotBeHadReportsAndPlaysOn()
    {
        const QString message = QStringLiteral("Quillet's playback speed component is missing or damaged.");
        auto engine = makeEngine(1.0);
        log->tempoError = message;
        openAndWait(*engine);
        QSignalSpy failed(engine.get(), &AudioPlayback::rateFailed);
        QSignalSpy stopped(engine.get(), &AudioPlayback::failed);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("changing the speed failed: ") + message));
        engine->play(2.0);
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first(), (QVariantList {message, 2.0, 1.0}));
        // The whole second plays at the speed it had, and the position follows it.
        QTRY_COMPARE(output->writtenCount(), size_t(rate));
        QTRY_COMPARE(engine->position(), 1.0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(stopped.count(), 0);
    }

    // A speed refused once may be had later (the module was mended or its
    // load was only slow): asking for it again tries again.
    void aRefusedRateIsTriedAgainWhenAskedAgain()
    {
        const QString message = QStringLiteral("No such speed.");
        auto engine = makeEngine(1.0);
        log->tempoError = message;
        openAndWait(*engine);
        QSignalSpy failed(engine.get(), &AudioPlayback::rateFailed);
        QSignalSpy applied(engine.get(), &AudioPlayback::rateApplied);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("changing the speed failed: ") + message));
        engine->setRate(2.0);
        QVERIFY(failed.wait(5000));
        {
            std::lock_guard lock(log->mutex);
            log->tempoError.clear();
        }
        engine->setRate(2.0);
        QVERIFY(applied.wait(5000));
        QCOMPARE(applied.first().first().toDouble(), 2.0);
        engine->play(2.0);
        QTRY_COMPARE(engine->position(), 1.0);
        QCOMPARE(output->writtenCount(), size_t(rate / 2));
        QCOMPARE(failed.count(), 1);
        std::lock_guard lock(log->mutex);
        QCOMPARE(log->tempos, (std::vector<double> {2.0, 2.0}));
    }

    // Audio shorter than its container says ends where its samples end: the
    // engine tells so, each time a play finds nothing more to play, and a
    // seek back plays again.
    void audioShorterThanItsStatedLengthTellsItEnded()
    {
        auto engine = makeEngine(1.0);
        log->statedSeconds = 3.0;
        QSignalSpy ready(engine.get(), &AudioPlayback::ready);
        QSignalSpy ended(engine.get(), &AudioPlayback::ended);
        engine->open(QUrl(QStringLiteral("http://127.0.0.1:9/a.m4a")));
        QVERIFY(ready.wait(5000));
        QCOMPARE(engine->itemDuration(), 3.0);
        engine->play(1.0);
        QVERIFY(ended.wait(5000));
        QCOMPARE(engine->position(), 1.0);
        engine->play(1.0);
        QVERIFY(ended.wait(5000));
        QCOMPARE(output->writtenCount(), size_t(rate));
        engine->seek(0.5);
        engine->play(1.0);
        QVERIFY(ended.wait(5000));
        QCOMPARE(output->writtenCount(), size_t(rate + rate / 2));
        QCOMPARE(ended.count(), 3);
    }

    void pauseHoldsTheStream()
    {
        // Queued audio that is never heard keeps the engine from reaching the end.
        auto engine = makeEngine(1.0, 0.25);
        openAndWait(*engine);
        QTRY_VERIFY(!output->pauseCalls().empty());
        QCOMPARE(output->pauseCalls().back(), true);
        QCOMPARE(output->writtenCount(), size_t(0));
        engine->play(1.0);
        QTRY_COMPARE(output->pauseCalls().back(), false);
        engine->pause();
        QTRY_COMPARE(output->pauseCalls().back(), true);
    }

    void failuresAreReportedInTheUsersWords()
    {
        SoundServerPlayback noDecoder(
            [](const QString &, const std::atomic<bool> *, QString *error) {
                *error = QStringLiteral("HTTP error 404 Not Found");
                return std::unique_ptr<platform::AudioDecoder>();
            },
            [] { return std::make_unique<FakeAudioOutput>(); });
        QSignalSpy failed(&noDecoder, &AudioPlayback::failed);
        QTest::ignoreMessage(QtWarningMsg, "playback failed: HTTP error 404 Not Found");
        noDecoder.open(QUrl(QStringLiteral("http://127.0.0.1:9/missing.m4a")));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Couldn't load audio."));

        auto log = std::make_shared<FakeDecoder::Log>();
        SoundServerPlayback noOutput([log](const QString &, const std::atomic<bool> *,
                                         QString *) { return std::make_unique<FakeDecoder>(1.0, log); },
            [] {
                auto refusing = std::make_unique<FakeAudioOutput>();
                refusing->refuseOpen = true;
                return refusing;
            });
        QSignalSpy refused(&noOutput, &AudioPlayback::failed);
        QTest::ignoreMessage(QtWarningMsg, "playback failed: refused");
        noOutput.open(QUrl(QStringLiteral("file:///a.m4a")));
        QVERIFY(refused.wait(5000));
    }

    // An idle engine lets its decoder and stream go; playing opens them again
    // where the audio stood, at the rate chosen meanwhile.
    void releasesWhenIdleAndResumesWhereItStood_data()
    {
        QTest::addColumn<bool>("playedFirst");
        QTest::addColumn<double>("seekWhileReleased");
        QTest::addColumn<double>("speed");
        QTest::newRow("never played") << false << -1.0 << 1.0;
        QTest::newRow("never played, moved and faster meanwhile") << false << 1.0 << 2.0;
        QTest::newRow("played, paused, moved, then slower") << true << 0.5 << 0.75;
    }
    void releasesWhenIdleAndResumesWhereItStood()
    {
        QFETCH(bool, playedFirst);
        QFETCH(double, seekWhileReleased);
        QFETCH(double, speed);
        Outputs outputs;
        auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
        auto engine = makeReleasingEngine(2.0, outputs, now);
        openAndWait(*engine);
        double from = 0;
        if (playedFirst) {
            engine->play(1.0);
            QTRY_COMPARE(engine->position(), 2.0);
            engine->pause();
            engine->seek(0.5);
            from = 0.5;
            // Stopped, it keeps the decoder until the pause has lasted.
            QTest::qWait(150);
            QCOMPARE(decodersOpen(), 1);
            QCOMPARE(outputs.closed.load(), 0);
            now->store(now->load() + std::chrono::milliseconds(1001));
        }
        // The decoder and the stream are let go on the engine's thread, one
        // after the other.
        QTRY_COMPARE(decodersOpen(), 0);
        QTRY_COMPARE(outputs.closed.load(), 1);
        QCOMPARE(engine->position(), from);
        QCOMPARE(engine->itemDuration(), 2.0);
        if (seekWhileReleased >= 0) {
            engine->seek(seekWhileReleased);
            from = seekWhileReleased;
        }
        engine->setRate(speed);
        // Only playing needs the decoder again.
        QTest::qWait(100);
        QCOMPARE(decodersOpen(), 0);
        QCOMPARE(engine->position(), from);
        {
            std::lock_guard lock(log->mutex);
            log->seeks.clear();
            log->tempos.clear();
        }

        engine->play(speed);
        QTRY_COMPARE(engine->position(), 2.0);
        QCOMPARE(decodersOpen(), 1);
        // The rest of the media, once, at the new speed.
        const auto expected = size_t((2.0 - from) / speed * rate + 0.5);
        QVERIFY2(std::abs(double(outputs.latest.load()->writtenCount()) - double(expected)) <= 2,
            qPrintable(QStringLiteral("%1 of %2").arg(outputs.latest.load()->writtenCount()).arg(expected)));
        std::lock_guard lock(log->mutex);
        QCOMPARE(log->seeks, from > 0 ? std::vector<double> {from} : std::vector<double> {});
        QCOMPARE(log->tempos, speed != 1.0 ? std::vector<double> {speed} : std::vector<double> {});
    }

    // However quickly play follows the engine's readiness, which may already
    // be letting its decoder go, the whole audio plays.
    void aQuickPlayAfterReadyPlays()
    {
        for (int round = 0; round < 20; ++round) {
            Outputs outputs;
            auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
            auto engine = makeReleasingEngine(0.5, outputs, now);
            SoundServerPlayback *raw = engine.get();
            QSignalSpy ready(raw, &AudioPlayback::ready);
            connect(raw, &AudioPlayback::ready, raw, [raw] { raw->play(1.0); });
            raw->open(QUrl(QStringLiteral("http://127.0.0.1:9/a.m4a")));
            QVERIFY(ready.wait(quillet::test::within(5000)));
            QTRY_COMPARE(engine->position(), 0.5);
            QCOMPARE(outputs.latest.load()->writtenCount(), size_t(rate / 2));
            QCOMPARE(decodersOpen(), 1);
        }
    }

    // Closed while the file is being opened: whether the open gives up or
    // ends anyway, the engine goes without a stream to the sound server.
    void closingWhileOpeningGivesUp_data()
    {
        QTest::addColumn<bool>("opensAnyway");
        QTest::newRow("the open gives up") << false;
        QTest::newRow("the open ends as it closes") << true;
    }
    void closingWhileOpeningGivesUp()
    {
        QFETCH(bool, opensAnyway);
        std::atomic<bool> sawCancel = false;
        std::atomic<int> outputsMade = 0;
        log = std::make_shared<FakeDecoder::Log>();
        auto engine = std::make_unique<SoundServerPlayback>(
            [&, opensAnyway](const QString &, const std::atomic<bool> *cancel,
                QString *) -> std::unique_ptr<platform::AudioDecoder> {
                while (!cancel->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawCancel = true;
                if (opensAnyway)
                    return std::make_unique<FakeDecoder>(1.0, log);
                return nullptr;
            },
            [&outputsMade] {
                ++outputsMade;
                return std::make_unique<FakeAudioOutput>();
            });
        QSignalSpy ready(engine.get(), &AudioPlayback::ready);
        QSignalSpy failed(engine.get(), &AudioPlayback::failed);
        engine->open(QUrl(QStringLiteral("http://127.0.0.1:9/slow.m4a")));
        QTest::qWait(20);
        engine.reset();
        QVERIFY(sawCancel);
        QCOMPARE(outputsMade.load(), 0);
        QCOMPARE(decodersOpen(), 0);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackEngine)
#include "tst_playbackengine.moc"
