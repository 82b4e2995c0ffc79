#include "FakeAudioOutput.h"
#include "MediaModule.h"
#include "SoundServerPlayback.h"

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
    };

    FakeDecoder(double seconds, std::shared_ptr<Log> log)
        : m_total(qint64(seconds * rate))
        , m_seconds(seconds)
        , m_log(std::move(log))
    {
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
        QCOMPARE(log->seeks, std::vector<double>{1.5});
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
        QCOMPARE(log->tempos, std::vector<double>{2.0});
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

    void aRateThatCannotBeHadReportsAndPlaysOn()
    {
        const QString message = QStringLiteral("Quillet's playback speed component is missing or damaged.");
        auto engine = makeEngine(1.0);
        log->tempoError = message;
        openAndWait(*engine);
        QSignalSpy failed(engine.get(), &AudioPlayback::failed);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("changing the speed failed: ") + message));
        engine->play(2.0);
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), message);
        // The whole second plays at the speed it had, and the position follows it.
        QTRY_COMPARE(output->writtenCount(), size_t(rate));
        QTRY_COMPARE(engine->position(), 1.0);
        QCOMPARE(failed.count(), 1);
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
        SoundServerPlayback noOutput(
            [log](const QString &, const std::atomic<bool> *, QString *) {
                return std::make_unique<FakeDecoder>(1.0, log);
            },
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

    void closingWhileOpeningGivesUp()
    {
        std::atomic<bool> sawCancel = false;
        auto engine = std::make_unique<SoundServerPlayback>(
            [&sawCancel](const QString &, const std::atomic<bool> *cancel, QString *) {
                while (!cancel->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawCancel = true;
                return std::unique_ptr<platform::AudioDecoder>();
            },
            [] { return std::make_unique<FakeAudioOutput>(); });
        QSignalSpy failed(engine.get(), &AudioPlayback::failed);
        engine->open(QUrl(QStringLiteral("http://127.0.0.1:9/slow.m4a")));
        QTest::qWait(20);
        engine.reset();
        QVERIFY(sawCancel);
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackEngine)
#include "tst_playbackengine.moc"
