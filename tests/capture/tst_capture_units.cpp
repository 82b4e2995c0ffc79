// The capture engine's rules that need no sound server: the sample buffer,
// the watchdog's verdicts, mixing and metering, target lists, saved choices.
#include "platform/ApplicationIdentity.h"
#include "capture/AudioCaptureTarget.h"
#include "capture/CaptureLivenessMonitor.h"
#include "capture/CaptureTap.h"
#include "platform/FakeProcessTable.h"
#include "core/Preferences.h"
#include "platform/Resampler.h"
#include "capture/SystemAudioBuffer.h"

#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace quillet;
using Verdict = CaptureLivenessMonitor::Verdict;

// The data tables pass these types through addColumn and QFETCH, which work by meta-type. The
// declarations stand outside the anonymous namespace because the macro specialises a template of
// Qt's own at global scope.
Q_DECLARE_METATYPE(CaptureLivenessMonitor)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(std::optional<SavedCaptureTarget>)
Q_DECLARE_METATYPE(SystemAudioOverride::Restore)
Q_DECLARE_METATYPE(QList<TargetListSources::Application>)

namespace {

// Gives from, from + 1, … up to from + count - 1, so a sample's value tells where in the stream it
// came from. A float holds whole numbers exactly up to 16,777,216, which leaves the 2,000,000 of
// the thread test exact. The count may be 0 but not negative, since it is cast to size_t.
std::vector<float> counting(int from, int count)
{
    std::vector<float> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[size_t(i)] = float(from + i);
    return v;
}

// Writes a whole watchdog state in one expression, for the state before a verdict as well as the
// one expected after it. A nullopt progress time stands for a watch that has seen no progress yet.
CaptureLivenessMonitor monitor(int64_t frames, std::optional<double> progressAt, int attempts)
{
    CaptureLivenessMonitor m;
    m.lastFrames = frames;
    m.lastProgressAt = progressAt;
    m.rebuildAttempts = attempts;
    return m;
}

TargetListSources::Application app(pid_t pid, const QString &identity, const QString &name)
{
    return {pid, identity, name};
}

} // namespace

// Runs most of the rules as tables: Qt Test calls each slot once per row of the slot that has its
// name plus "_data", and QFETCH picks the row's columns by name. Clock readings, process facts,
// application lists and audio blocks are handed in as plain values, so verdicts that span minutes
// are checked without waiting. Column names and types must match between the two slots of a pair,
// or the fetch fails at run time.
class CaptureUnitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bufferReads_data()
    {
        // Samples are numbered 1, 2, 3, …; a read is described by its first
        // number, how many numbered samples it holds and its length.
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("appended"); // a second append after the first
        QTest::addColumn<bool>("clearFirst");
        // The three lists run in parallel, one element per read. A read that holds no numbered
        // samples has 0 in both of the other lists.
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<QList<int>>("firsts");
        QTest::addColumn<QList<int>>("numbered");
        // The read of 10 after the empty one still begins at sample 1, so asking for nothing
        // consumes nothing.
        QTest::newRow("zero count") << 10 << 0 << false << QList<int> {0, 10} << QList<int> {0, 1}
                                    << QList<int> {0, 10};
        QTest::newRow("negative count") << 10 << 0 << false << QList<int> {-5, 10} << QList<int> {0, 1}
                                        << QList<int> {0, 10};
        QTest::newRow("empty buffer") << 0 << 0 << false << QList<int> {4096} << QList<int> {0} << QList<int> {0};
        // The first read gives samples 1 to 1000 and then 3096 zeros. The padding is not owed
        // later: the next read finds the buffer empty and is all zeros.
        QTest::newRow("short buffer") << 1000 << 0 << false << QList<int> {4096, 10} << QList<int> {1, 0}
                                      << QList<int> {1000, 0};
        // 4096 + 4096 + 1808 = 10000, so the last read ends in 2288 zeros.
        QTest::newRow("three reads") << 10000 << 0 << false << QList<int> {4096, 4096, 4096}
                                     << QList<int> {1, 4097, 8193} << QList<int> {4096, 4096, 1808};
        // A single append larger than the capacity loses its front: 200000 - 132300 = 67700
        // samples go, and the first one left is number 67701.
        QTest::newRow("overflow keeps the newest")
            << 200000 << 0 << false << QList<int> {132300, 1} << QList<int> {67701, 0} << QList<int> {132300, 0};
        // Here the overflow comes from the second append: 132000 + 1000 is 700 over the capacity,
        // so reading resumes at sample 701.
        QTest::newRow("append drops the oldest")
            << 132000 << 1000 << false << QList<int> {1} << QList<int> {701} << QList<int> {1};
        QTest::newRow("empty append") << 5 << 0 << false << QList<int> {5} << QList<int> {1} << QList<int> {5};
        QTest::newRow("after clear") << 5000 << 0 << true << QList<int> {100} << QList<int> {0} << QList<int> {0};
    }

    void bufferReads()
    {
        QFETCH(int, queued);
        QFETCH(int, appended);
        QFETCH(bool, clearFirst);
        QFETCH(QList<int>, reads);
        QFETCH(QList<int>, firsts);
        QFETCH(QList<int>, numbered);
        // Capacity is seconds times rate: 3 × 44100 = 132300 samples. The overflow rows above are
        // worked out from this number and must change with it.
        SystemAudioBuffer buffer(3, 44100);
        QCOMPARE(buffer.maxBuffered(), 132300);
        buffer.append(counting(1, queued));
        // Continues the numbering where the first append stopped. In rows where "appended" is 0
        // this is an append of an empty vector, which must leave the queue as it was.
        buffer.append(counting(queued + 1, appended));
        if (clearFirst)
            buffer.clear();
        for (int r = 0; r < reads.size(); ++r) {
            const auto got = buffer.read(reads[r]);
            // A read returns the length asked for however little is queued, and a negative request
            // counts as 0.
            QCOMPARE(int(got.size()), std::max(0, reads[r]));
            for (int i = 0; i < int(got.size()); ++i) {
                // Past the numbered samples the padding must be exactly 0. Comparing with == is
                // fine here, as the values are whole numbers that a float holds exactly.
                const float expected = i < numbered[r] ? float(firsts[r] + i) : 0.0f;
                QVERIFY2(got[size_t(i)] == expected, qPrintable(QStringLiteral("read %1 sample %2").arg(r).arg(i)));
            }
        }
    }

    void bufferKeepsOrderAcrossThreads()
    {
        // One writer and one reader at their own paces: whatever the reader gets
        // (beside zero padding) comes oldest first, with nothing repeated.
        SystemAudioBuffer buffer(0.05, 44100);
        // The buffer above holds only 0.05 × 44100 = 2205 samples, so a slow reader makes it
        // overflow. Gaps in the numbers are therefore allowed; going back or repeating is not.
        constexpr int total = 2'000'000;
        std::atomic<bool> done {false};
        std::thread writer([&] {
            // The fixed seeds repeat the block sizes from run to run; how the two threads
            // interleave still varies.
            std::mt19937 rng(1);
            int next = 1;
            while (next <= total) {
                // Blocks are 1 to 900 samples long, and the last one is cut so that the stream
                // ends on exactly `total`.
                const int n = std::min(int(rng() % 900) + 1, total - next + 1);
                buffer.append(counting(next, n));
                next += n;
            }
            // Set only after the last append, so a reader that sees it true can rely on nothing
            // more being queued.
            done = true;
        });
        std::mt19937 rng(2);
        float last = 0;
        int64_t received = 0;
        // Collected in a flag because QVERIFY returns from the function when it fails. Leaving
        // before join() would destroy a joinable std::thread, which ends the whole program.
        bool ordered = true;
        // The flag has to be tested before the queue. The other way round, the queue could look
        // empty, the writer could then append its last block and set the flag, and the loop would
        // leave samples unread.
        while (!done || buffer.queued() > 0) {
            const auto got = buffer.read(int(rng() % 1200) + 1);
            for (float v : got) {
                // Numbering starts at 1, so a 0 can only be padding.
                if (v == 0.0f)
                    continue;
                ordered = ordered && v > last;
                last = v;
                ++received;
            }
        }
        writer.join();
        QVERIFY(ordered);
        // Without this, a reader that got nothing but padding would pass the order check.
        QVERIFY(received > 0);
        // Overflow drops the oldest samples, so the very last one must arrive however far the
        // reader fell behind.
        QCOMPARE(last, float(total));
    }

    // Each row gives the watchdog's full state before and after one call, so a verdict that is
    // right but disturbs the counters still fails.
    void livenessVerdicts_data()
    {
        QTest::addColumn<CaptureLivenessMonitor>("before");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<double>("now");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<CaptureLivenessMonitor>("after");
        // 12.9 - 10.0 = 2.9 s without new frames is still within the patience of 3 s.
        QTest::newRow("still for 2.9 s") << monitor(100, 10.0, 0) << 100 << false << 12.9 << Verdict::Waiting
                                         << monitor(100, 10.0, 0);
        // The limit is inclusive. A rebuild verdict counts the attempt but leaves the progress
        // time at 10.0; moving it is up to the caller, as stallCourse does.
        QTest::newRow("still for 3.0 s") << monitor(100, 10.0, 0) << 100 << false << 13.0 << Verdict::Rebuild
                                         << monitor(100, 10.0, 1);
        // Only a frame count above the last one is progress. The lower count of 50 is not stored
        // either: the state keeps 100.
        QTest::newRow("fewer frames are no progress")
            << monitor(100, 10.0, 1) << 50 << false << 13.0 << Verdict::Rebuild << monitor(100, 10.0, 2);
        // Once three attempts are used up the verdict is GiveUp, and the attempt count stays at 3.
        QTest::newRow("three attempts used")
            << monitor(100, 10.0, 3) << 100 << false << 20.0 << Verdict::GiveUp << monitor(100, 10.0, 3);
        // One new frame is enough: it moves both references to the present and gives back the full
        // set of attempts.
        QTest::newRow("progress after two attempts")
            << monitor(100, 10.0, 2) << 101 << false << 20.0 << Verdict::Progressing << monitor(101, 20.0, 0);
        // 490 s have gone by without frames, yet a pause outranks the time limit and leaves the
        // state untouched.
        QTest::newRow("paused for minutes")
            << monitor(100, 10.0, 0) << 100 << true << 500.0 << Verdict::Paused << monitor(100, 10.0, 0);
        // With no progress time there is nothing to measure the stall from, so even 500 s leads to
        // no rebuild.
        QTest::newRow("no progress time yet")
            << monitor(0, std::nullopt, 0) << 0 << false << 500.0 << Verdict::Waiting << monitor(0, std::nullopt, 0);
        // Comparisons with NaN are false, so the elapsed time cannot reach the limit. The NaN must
        // not end up in the state either.
        QTest::newRow("a clock that is not a number")
            << monitor(0, 10.0, 0) << 0 << false << std::nan("") << Verdict::Waiting << monitor(0, 10.0, 0);
    }

    void livenessVerdicts()
    {
        QFETCH(CaptureLivenessMonitor, before);
        QFETCH(int, frames);
        QFETCH(bool, paused);
        QFETCH(double, now);
        QFETCH(Verdict, verdict);
        QFETCH(CaptureLivenessMonitor, after);
        CaptureLivenessMonitor m = before;
        QCOMPARE(m.evaluate(frames, paused, now), verdict);
        // Compares the whole state that evaluate left behind, not just the verdict.
        QVERIFY(m == after);
    }

    void stallCourse()
    {
        // Successful rebuilds move the reference: rebuilds at +3, +6, +9 s, give-up at +12 s.
        CaptureLivenessMonitor m;
        // The watch needs a starting time; without one each verdict would be Waiting and no
        // rebuild would come.
        m.lastProgressAt = 0;
        QList<int> rebuildsAt;
        int giveUpAt = -1;
        // Runs two steps past the expected give-up, so one that comes late shows up as a wrong
        // time rather than as none.
        for (int t = 1; t <= 14 && giveUpAt < 0; ++t) {
            const auto v = m.evaluate(0, false, t);
            if (v == Verdict::Rebuild) {
                rebuildsAt << t;
                // Plays the caller's part after a rebuild that worked. Left at 0, the reference
                // would be overdue at every step: rebuilds at 3, 4 and 5 and the give-up at 6.
                m.lastProgressAt = t;
            } else if (v == Verdict::GiveUp) {
                giveUpAt = t;
            }
        }
        QCOMPARE(rebuildsAt, (QList<int> {3, 6, 9}));
        QCOMPARE(giveUpAt, 12);
    }

    void mixing_data()
    {
        QTest::addColumn<float>("system");
        QTest::addColumn<float>("microphone");
        QTest::addColumn<float>("mixed");
        // The rows fit a weighted sum of 0.7 × system + 0.85 × microphone: 0.35 + 0.425 = 0.775,
        // and 0.4 × 0.85 = 0.34 in the last row. Full scale on both would give 1.55, hence the
        // clamping.
        QTest::newRow("halves") << 0.5f << 0.5f << 0.775f;
        QTest::newRow("clamped above") << 1.0f << 1.0f << 1.0f;
        QTest::newRow("clamped below") << -1.0f << -1.0f << -1.0f;
        QTest::newRow("no system audio") << 0.0f << 0.4f << 0.34f;
    }

    void mixing()
    {
        QFETCH(float, system);
        QFETCH(float, microphone);
        QFETCH(float, mixed);
        QVERIFY(std::abs(mix::sample(system, microphone) - mixed) < 1e-6f);
    }

    void mixedLevel()
    {
        // A block whose mix is a constant 0.5 has the level √0.5; a box at 0 then holds 0.3 of it.
        const std::vector<float> system(4096, 0.0f);
        // Dividing by the gain cancels it in the mix, so the mixed block is 0.5 whatever the gain
        // is set to.
        const std::vector<float> microphone(4096, 0.5f / mix::microphoneGain);
        std::vector<float> out(4096);
        // One pass both writes the mix into `out` and returns the level of what it wrote.
        const double lvl = mix::block(system.data(), microphone.data(), out.data(), out.size());
        QVERIFY(std::abs(lvl - 0.7071) < 1e-4);
        // The box smooths block after block: 0.2121, 0.3606, 0.4646, … towards √0.5.
        LevelBox box;
        // Each step keeps 0.7 of the old value and adds 0.3 of the new one: 0.3 × 0.7071 = 0.2121,
        // then 0.7 × 0.2121 + 0.2121 = 0.3606. The same box has to be used throughout, since the
        // smoothing lives in it.
        for (double expected : {0.2121, 0.3606, 0.4646}) {
            box.smooth(lvl);
            QVERIFY2(std::abs(box.value() - expected) < 1e-4, qPrintable(QString::number(box.value())));
        }
    }

    // The scale is linear in decibels, (dBFS + 50) / 50 with a floor at 0: -25 gives 0.5 and +6
    // gives 56 / 50 = 1.12. Whoever uses the meter must expect values above 1.
    void meterFromPower_data()
    {
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<double>("meter");
        QTest::newRow("-50 dBFS") << -50.0 << 0.0;
        QTest::newRow("-25 dBFS") << -25.0 << 0.5;
        QTest::newRow("0 dBFS") << 0.0 << 1.0;
        QTest::newRow("-160 dBFS") << -160.0 << 0.0;
        QTest::newRow("+6 dBFS, no upper limit") << 6.0 << 1.12;
    }

    void meterFromPower()
    {
        QFETCH(double, dbfs);
        QFETCH(double, meter);
        QVERIFY(std::abs(mix::meterFromPower(dbfs) - meter) < 1e-6);
    }

    void pauseActsOnCaptureTime_data()
    {
        // One 0.1 s block captured at 10.0 s, handed on once the gate holds
        // `pauses` (a NaN end: still paused); `kept` are the ranges of its
        // samples that reach the file.
        using Ranges = QList<QPair<int, int>>;
        // NaN in this column means the block carries no capture time; in "pauses" it marks a pause
        // that has not ended.
        QTest::addColumn<double>("capturedAt");
        QTest::addColumn<QList<QPointF>>("pauses");
        QTest::addColumn<Ranges>("kept");
        const double open = std::nan("");
        QTest::newRow("captured before a pause, handed on during it")
            << 10.0 << QList<QPointF> {{10.5, open}} << Ranges {{0, 4410}};
        QTest::newRow("captured during a pause, handed on after it")
            << 10.0 << QList<QPointF> {{9.0, 11.0}} << Ranges {};
        QTest::newRow("captured during the pause that lasts") << 10.0 << QList<QPointF> {{9.0, open}} << Ranges {};
        // 0.05 s into the block is sample 0.05 × 44100 = 2205, where the recording stops.
        QTest::newRow("the pause begins inside the block")
            << 10.0 << QList<QPointF> {{10.05, open}} << Ranges {{0, 2205}};
        // 0.04 s into the block is sample 1764, the first one kept.
        QTest::newRow("the pause ends inside the block")
            << 10.0 << QList<QPointF> {{9.0, 10.04}} << Ranges {{1764, 4410}};
        // The pause covers 20 ms to 60 ms, samples 882 to 2645. Ranges exclude their end, so the
        // second one starts at 2646.
        QTest::newRow("a pause within the block")
            << 10.0 << QList<QPointF> {{10.02, 10.06}} << Ranges {{0, 882}, {2646, 4410}};
        // One pause ends at the very moment the block starts and the next begins as it ends.
        // Touching an edge costs no sample.
        QTest::newRow("pauses on either side")
            << 10.0 << QList<QPointF> {{5.0, 6.0}, {9.0, 10.0}, {10.1, open}} << Ranges {{0, 4410}};
        // An input that cannot tell when it captured: as the gate stands now.
        QTest::newRow("no capture time, paused now") << open << QList<QPointF> {{5.0, open}} << Ranges {};
        QTest::newRow("no capture time, running now") << open << QList<QPointF> {{5.0, 6.0}} << Ranges {{0, 4410}};
    }

    void pauseActsOnCaptureTime()
    {
        QFETCH(double, capturedAt);
        QFETCH(QList<QPointF>, pauses);
        using Ranges = QList<QPair<int, int>>;
        QFETCH(Ranges, kept);
        std::vector<float> microphone(4410);
        // A ramp gives every sample its own value, so keeping the wrong stretch shows. It peaks at
        // 0.4409, low enough that mixing it with itself does not reach the clamp.
        for (size_t i = 0; i < microphone.size(); ++i)
            microphone[i] = float(i) * 1e-4f;
        platform::AudioBlock block {microphone.data(), int(microphone.size()), 1, 44100};
        if (!std::isnan(capturedAt))
            block.capturedAt = capturedAt;
        // Once with the microphone alone and once mixed with system audio. Each pass builds a
        // fresh gate, as processing a block can make a gate forget pauses.
        for (const bool mixed : {false, true}) {
            auto gate = std::make_shared<PauseGate>();
            for (const QPointF &pause : pauses) {
                gate->pause(pause.x());
                if (!std::isnan(pause.y()))
                    gate->resume(pause.y());
            }
            // A null buffer tells the tap that there is no system audio, and the microphone
            // samples then pass unmixed.
            auto system = mixed ? std::make_shared<SystemAudioBuffer>(1.0, 44100.0) : nullptr;
            // Both inputs hold the same ramp, so after a cut a shift between the two would give
            // wrong sums. Samples that fall in a pause must be taken from both.
            if (system)
                system->append(microphone);
            std::vector<float> written;
            // The sink adds to the end because one block may arrive in several pieces, as when a
            // pause lies within it. It refers to `written`, which is declared first and so
            // outlives the tap.
            CaptureTap tap(system, gate, std::make_shared<LevelBox>(), [&written](const float *samples, size_t count) {
                written.insert(written.end(), samples, samples + count);
            });
            tap.process(1, block);
            std::vector<float> expected;
            for (const auto &[from, to] : kept) {
                for (int i = from; i < to; ++i)
                    expected.push_back(
                        mixed ? mix::sample(microphone[size_t(i)], microphone[size_t(i)]) : microphone[size_t(i)]);
            }
            // Must come before the loop, which indexes `written` by the expected length.
            QCOMPARE(written.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                QVERIFY2(std::abs(written[i] - expected[i]) < 1e-6f, qPrintable(QString::number(i)));
            // The system audio drains with the whole block, kept or not.
            if (system)
                QCOMPARE(system->queued(), size_t(0));
        }
    }

    // A long recording paused and resumed many times: every block loses
    // exactly what was captured inside a pause, and the gate lets go of the
    // pauses that no block still to come can fall into.
    void manyPausesKeepTheGateSmall()
    {
        std::vector<float> microphone(4410);
        for (size_t i = 0; i < microphone.size(); ++i)
            microphone[i] = float(i) * 1e-4f;
        auto gate = std::make_shared<PauseGate>();
        std::vector<float> written;
        CaptureTap tap(nullptr, gate, std::make_shared<LevelBox>(), [&written](const float *samples, size_t count) {
            written.insert(written.end(), samples, samples + count);
        });
        std::vector<float> expected;
        for (int k = 0; k < 2000; ++k) {
            // Worked out from k rather than added up step by step, so rounding errors don't build
            // up over 2000 blocks.
            const double at = 10.0 + 0.1 * k;
            // Every other block holds a pause from 20 ms to 60 ms into it,
            // made before the block is handed on.
            const bool paused = k % 2 == 0;
            if (paused) {
                gate->pause(at + 0.02);
                gate->resume(at + 0.06);
            }
            tap.process(1, platform::AudioBlock {microphone.data(), int(microphone.size()), 1, 44100, at});
            for (size_t i = 0; i < microphone.size(); ++i) {
                // Leaves out samples 882 to 2645 of a paused block, which are the 20 ms to 60 ms
                // stretch at 44100 samples a second.
                if (!paused || i < 882 || i >= 2646)
                    expected.push_back(microphone[i]);
            }
        }
        QCOMPARE(written.size(), expected.size());
        // Exact equality is meant: without system audio the samples are passed on unchanged.
        QVERIFY(written == expected);
        // 1000 pauses have been made by now. The last one, 209.82 to 209.86 s, may still be held,
        // because the gate trims as blocks are processed.
        QVERIFY2(gate->pauseCount() <= 1, qPrintable(QString::number(gate->pauseCount())));
        // A pause still lasting is kept for as long as it lasts.
        gate->pause(500.0);
        // The block lies 100 s into the open pause, so it writes nothing. The count of exactly 1
        // also shows that any older pause has gone by now.
        tap.process(1, platform::AudioBlock {microphone.data(), int(microphone.size()), 1, 44100, 600.0});
        QCOMPARE(gate->pauseCount(), size_t(1));
        QVERIFY(gate->isPaused());
        QCOMPARE(written.size(), expected.size());
    }

    void resamplerCarriesStateAcrossBlocks()
    {
        // One stream converted in small blocks equals the same stream converted
        // at once: no block edge leaves a trace.
        constexpr int frames = 48000;
        // Two interleaved channels, so frame i sits at 2i and 2i + 1. Both carry the same 1 kHz
        // tone.
        std::vector<float> tone(frames * 2);
        for (int i = 0; i < frames; ++i)
            tone[size_t(2 * i)] = tone[size_t(2 * i + 1)] = float(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0));
        platform::Resampler whole(48000, 2);
        std::vector<float> once;
        whole.convert(tone.data(), frames, once);
        platform::Resampler blocks(48000, 2);
        std::vector<float> pieces;
        // 100 blocks of 480 frames, 10 ms each, with the offset doubled for the two channels. The
        // same resampler must take all of them, and convert adds to the end of its output.
        for (int at = 0; at < frames; at += 480)
            blocks.convert(tone.data() + size_t(at) * 2, 480, pieces);
        // The two ways may round the length differently by one sample, so only the common part is
        // compared.
        QVERIFY(std::abs(int(once.size()) - int(pieces.size())) <= 1);
        const size_t n = std::min(once.size(), pieces.size());
        // Guards the comparison below, which an empty output would pass.
        QVERIFY(n > 40000);
        float worst = 0;
        for (size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(once[i] - pieces[i]));
        QVERIFY2(worst < 1e-4f, qPrintable(QString::number(worst)));
    }

    void targetIdentity_data()
    {
        // A pid of 0 stands for an application that is installed but not running. The id joins pid
        // and identity with a colon, and the name steps in when there is no identity.
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("running") << 4242 << QStringLiteral("us.zoom.xos") << QStringLiteral("Zoom")
                                 << QStringLiteral("4242:us.zoom.xos");
        QTest::newRow("installed") << 0 << QStringLiteral("us.zoom.xos") << QStringLiteral("Zoom")
                                   << QStringLiteral("0:us.zoom.xos");
        QTest::newRow("no identity") << 0 << QString() << QStringLiteral("Foo") << QStringLiteral("0:Foo");
    }

    void targetIdentity()
    {
        QFETCH(int, pid);
        QFETCH(QString, identity);
        QFETCH(QString, name);
        QFETCH(QString, id);
        // The null QString of the last row becomes nullopt. An empty but non-null string would be
        // passed on as an identity.
        const AudioCaptureTarget target {
            pid, identity.isNull() ? std::nullopt : std::optional(identity), name, pid != 0};
        QCOMPARE(target.id(), id);
    }

    void targetList_data()
    {
        QTest::addColumn<QList<TargetListSources::Application>>("running");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");
        const QString zoom = QStringLiteral("us.zoom.xos");
        // Zoom is both running and installed but appears once, with its pid. Teams gets its name
        // from the table of known applications, as the installed check only answers yes or no.
        QTest::newRow("running Zoom, installed Teams")
            << QList {app(4242, zoom, QStringLiteral("Zoom"))}
            << QStringList {zoom, QStringLiteral("com.microsoft.teams2")}
            << QStringList {QStringLiteral("0:com.microsoft.teams2"), QStringLiteral("4242:us.zoom.xos")}
            << QStringList {QStringLiteral("Microsoft Teams"), QStringLiteral("Zoom")};
        QTest::newRow("this application is left out")
            << QList {app(1, QStringLiteral("quillet"), QStringLiteral("Quillet")),
                   app(2, QStringLiteral("gedit"), QStringLiteral("Text Editor"))}
            << QStringList {} << QStringList {QStringLiteral("2:gedit")} << QStringList {QStringLiteral("Text Editor")};
        QTest::newRow("blank names are left out")
            << QList {app(1, QStringLiteral("a"), QString()), app(2, QStringLiteral("b"), QStringLiteral(" \t ")),
                   app(3, QStringLiteral("c"), QStringLiteral("C"))}
            << QStringList {} << QStringList {QStringLiteral("3:c")} << QStringList {QStringLiteral("C")};
        // Two entries share pid 7, so the order of the running list decides which name is shown.
        QTest::newRow("first of a process wins")
            << QList {app(7, QStringLiteral("first"), QStringLiteral("First")),
                   app(7, QStringLiteral("second"), QStringLiteral("Second"))}
            << QStringList {} << QStringList {QStringLiteral("7:first")} << QStringList {QStringLiteral("First")};
        // A sort by character code would put "slack" after "Zoom", since capitals come first
        // there.
        QTest::newRow("names sort without case")
            << QList {app(1, QStringLiteral("z"), QStringLiteral("Zoom")),
                   app(2, QStringLiteral("s"), QStringLiteral("slack")),
                   app(3, QStringLiteral("f"), QStringLiteral("Safari"))}
            << QStringList {} << QStringList {QStringLiteral("3:f"), QStringLiteral("2:s"), QStringLiteral("1:z")}
            << QStringList {QStringLiteral("Safari"), QStringLiteral("slack"), QStringLiteral("Zoom")};
        // The names are equal, so sorting must keep the order in which the entries went in. That
        // is the order of the known-applications table: the installed list here has them the other
        // way round.
        QTest::newRow("both Webex entries in table order")
            << QList<TargetListSources::Application> {}
            << QStringList {QStringLiteral("Cisco-Systems.Spark"), QStringLiteral("com.cisco.webexmeetingsapp")}
            << QStringList {QStringLiteral("0:com.cisco.webexmeetingsapp"), QStringLiteral("0:Cisco-Systems.Spark")}
            << QStringList {QStringLiteral("Webex"), QStringLiteral("Webex")};
        QTest::newRow("a windowless known application counts as installed")
            << QList<TargetListSources::Application> {} << QStringList {QStringLiteral("com.tinyspeck.slackmacgap")}
            << QStringList {QStringLiteral("0:com.tinyspeck.slackmacgap")} << QStringList {QStringLiteral("Slack")};
        QTest::newRow("a running known application is listed once")
            << QList {app(9, QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord"))}
            << QStringList {QStringLiteral("com.hnc.Discord")} << QStringList {QStringLiteral("9:com.hnc.Discord")}
            << QStringList {QStringLiteral("Discord")};
    }

    void targetList()
    {
        QFETCH(QList<TargetListSources::Application>, running);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        TargetListSources sources;
        sources.runningApplications = [running] { return running; };
        sources.isInstalled = [installed](const QString &identity) { return installed.contains(identity); };
        sources.ownIdentity = QStringLiteral("quillet");
        // The rows rely on the identities and names in this table, so a change to those entries
        // has to be carried over to them.
        sources.knownApps = platform::macMeetingApps();
        const auto targets = buildCaptureTargets(sources);
        QStringList gotIds;
        QStringList gotNames;
        for (const auto &t : targets) {
            gotIds << t.id();
            gotNames << t.applicationName;
            // The pid and the running flag must agree, because the id is built from the pid alone.
            QCOMPARE(t.isRunning, t.processID != 0);
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotNames, names);
    }

    // Quillet is never offered as its own capture target, however it was
    // started; its process goes by its window's class when no entry names it.
    void ownWindowsAreLeftOut_data()
    {
        QTest::addColumn<pid_t>("ownParent");
        QTest::addColumn<QString>("ownEntry");
        QTest::addColumn<QStringList>("listed");
        // XTerm has no desktop entry and takes its identity and name from the window class. Zoom
        // has one, so its name comes from the entry lookup and not from its window's class or
        // title.
        const QStringList others {u"40:XTerm:XTerm"_qs, u"300:zoom:Zoom Meetings"_qs};
        // Here Quillet descends from xterm (40) through bash (50). It must not be taken for the
        // terminal, nor the terminal be dropped along with it.
        QTest::newRow("from a terminal") << pid_t(50) << QString() << others;
        // One more shell (60) lies between Quillet and the terminal.
        QTest::newRow("by the run script") << pid_t(60) << QString() << others;
        QTest::newRow("from a desktop launcher") << pid_t(1) << u"quillet"_qs << others;
    }

    void ownWindowsAreLeftOut()
    {
        QFETCH(pid_t, ownParent);
        QFETCH(QString, ownEntry);
        QFETCH(QStringList, listed);
        auto table = std::make_shared<platform::FakeProcessTable>();
        const auto add = [&](pid_t pid, pid_t parent, const QString &exe, const QString &entry = {}) {
            table->facts[pid] = platform::ProcessFacts {pid, parent, exe, entry, false};
        };
        add(1, 0, u"systemd"_qs);
        add(40, 1, u"xterm"_qs);
        add(50, 40, u"bash"_qs);
        add(60, 50, u"bash"_qs);
        add(100, ownParent, u"quillet"_qs, ownEntry);
        // It has a pid of its own, so leaving out process 100 is not enough: the copy has to be
        // recognised by its identity.
        add(200, 50, u"quillet"_qs, ownEntry); // a second copy
        add(300, 1, u"zoom"_qs, u"zoom"_qs);
        // Process 100 has two windows with different titles, both to be left out. Pid 999 has no
        // entry in the process table and must be passed over.
        const QList<platform::WindowFacts> windows {{100, u"Quillet"_qs, u"Quillet"_qs},
            {100, u"Quillet"_qs, u"Recording"_qs}, {40, u"XTerm"_qs, u"bash"_qs}, {200, u"Quillet"_qs, u"Quillet"_qs},
            {300, u"zoom"_qs, u"Zoom Meeting"_qs}, {999, u"Gone"_qs, u"Gone"_qs}};
        QString own;
        // Besides the list, the call reports through `own` the identity it found for process 100.
        const auto apps = runningApplicationsFrom(
            windows, table, 100,
            [](const QString &entry) { return entry == u"zoom"_qs ? u"Zoom Meetings"_qs : QString(); }, &own);
        QStringList got;
        for (const auto &a : apps)
            got << u"%1:%2:%3"_qs.arg(a.pid).arg(a.identity, a.name);
        QCOMPARE(got, listed);
        // With no desktop entry the identity is the window class "Quillet", capital included; from
        // the launcher it is the entry "quillet".
        QCOMPARE(own, ownEntry.isEmpty() ? u"Quillet"_qs : ownEntry);
    }

    void savedTarget_data()
    {
        QTest::addColumn<QVariant>("bundle");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<std::optional<SavedCaptureTarget>>("saved");
        QTest::newRow("both") << QVariant(QStringLiteral("zoom")) << QVariant(QStringLiteral("Zoom"))
                              << std::optional(SavedCaptureTarget {QStringLiteral("zoom"), QStringLiteral("Zoom")});
        // Being present is what counts, not having content: two empty strings are still a saved
        // choice.
        QTest::newRow("empty strings count")
            << QVariant(QString()) << QVariant(QString()) << std::optional(SavedCaptureTarget {});
        QTest::newRow("only the identity")
            << QVariant(QStringLiteral("zoom")) << QVariant() << std::optional<SavedCaptureTarget>();
        QTest::newRow("only the name") << QVariant() << QVariant(QStringLiteral("Zoom"))
                                       << std::optional<SavedCaptureTarget>();
        // A number is not turned into the text "42"; a value of the wrong type makes the whole
        // choice unset.
        QTest::newRow("not a string") << QVariant(42) << QVariant(QStringLiteral("Zoom"))
                                      << std::optional<SavedCaptureTarget>();
    }

    void savedTarget()
    {
        QFETCH(QVariant, bundle);
        QFETCH(QVariant, name);
        QFETCH(std::optional<SavedCaptureTarget>, saved);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("s.ini")));
        // An invalid QVariant stands for a missing key, so nothing is written and the key stays
        // absent.
        if (bundle.isValid())
            prefs.setValue(captureSettings::targetBundleKey, bundle);
        if (name.isValid())
            prefs.setValue(captureSettings::targetNameKey, name);
        QVERIFY(captureSettings::savedTarget(prefs) == saved);
        // Saving no choice must remove both keys. Writing empty strings would leave a choice
        // behind, as the "empty strings count" row shows.
        captureSettings::saveTarget(prefs, std::nullopt);
        QVERIFY(!prefs.contains(captureSettings::targetBundleKey));
        QVERIFY(!prefs.contains(captureSettings::targetNameKey));
        QVERIFY(!captureSettings::savedTarget(prefs));
    }

    void overrideRestore_data()
    {
        using Restore = SystemAudioOverride::Restore;
        QTest::addColumn<bool>("savedEnabled");
        QTest::addColumn<bool>("hadTarget");
        QTest::addColumn<bool>("currentEnabled");
        QTest::addColumn<QString>("currentBundle"); // null: none saved now
        QTest::addColumn<Restore>("restore");
        const QString meeting = QStringLiteral("us.zoom.xos");
        // A Restore holds the switch setting to put back, the target to put back, and whether to
        // clear the target. The override's own target is still in place here, so the earlier
        // "slack" returns.
        QTest::newRow("still ours, earlier choice")
            << false << true << true << meeting << Restore {false, QStringLiteral("slack"), false};
        // With no earlier choice to return to, the override's target has to be cleared, which is
        // the only case here where the last field is true.
        QTest::newRow("still ours, no earlier choice") << true << false << true << meeting << Restore {true, {}, true};
        // The user has switched it off since, so the switch is left alone (nullopt), while the
        // target is still the override's and goes back.
        QTest::newRow("switched off meanwhile")
            << true << true << false << meeting << Restore {std::nullopt, QStringLiteral("slack"), false};
        // A target that differs from the override's belongs to the user and is neither replaced
        // nor cleared. Only the switch goes back.
        QTest::newRow("another choice meanwhile")
            << false << true << true << QStringLiteral("discord") << Restore {false, {}, false};
        QTest::newRow("no choice now") << false << false << true << QString() << Restore {false, {}, false};
    }

    void overrideRestore()
    {
        QFETCH(bool, savedEnabled);
        QFETCH(bool, hadTarget);
        QFETCH(bool, currentEnabled);
        QFETCH(QString, currentBundle);
        QFETCH(SystemAudioOverride::Restore, restore);
        SystemAudioOverride o;
        o.savedEnabled = savedEnabled;
        if (hadTarget)
            o.savedTarget = SavedCaptureTarget {QStringLiteral("slack"), QStringLiteral("Slack")};
        // The target the override put in place. restoreValues tells "still ours" from a later
        // choice by comparing it with the current one.
        o.overrodeBundleID = QStringLiteral("us.zoom.xos");
        const auto got
            = o.restoreValues(currentEnabled, currentBundle.isNull() ? std::nullopt : std::optional(currentBundle));
        QVERIFY(got == restore);
    }

    // The first name that isn't empty wins and is used as written: "Slack" from the window class
    // keeps its capital although the executable is "slack".
    void identityRule_data()
    {
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("identity");
        QTest::newRow("desktop entry first") << QStringLiteral("us.zoom.Zoom") << QStringLiteral("zoom")
                                             << QStringLiteral("zoom") << QStringLiteral("us.zoom.Zoom");
        QTest::newRow("then the window class")
            << QString() << QStringLiteral("Slack") << QStringLiteral("slack") << QStringLiteral("Slack");
        QTest::newRow("then the executable")
            << QString() << QString() << QStringLiteral("paplay") << QStringLiteral("paplay");
    }

    void identityRule()
    {
        QFETCH(QString, desktopId);
        QFETCH(QString, wmClass);
        QFETCH(QString, executable);
        QFETCH(QString, identity);
        QCOMPARE(platform::resolveApplicationIdentity(desktopId, wmClass, executable), identity);
    }

    void desktopEntryOfProcess_data()
    {
        QTest::addColumn<QByteArray>("environ");
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("id");
        // Environment entries are separated by NUL bytes, so each literal needs an explicit
        // length; QByteArray would otherwise stop at the first NUL. With no launch pid given, the
        // entry is accepted.
        QTest::newRow("launched by a desktop")
            << QByteArray("HOME=/root\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/slack.desktop\0", 74)
            << QByteArray() << QStringLiteral("slack");
        // The launch pid equals the 42 that the test passes as the process's own, so the entry
        // describes this process.
        QTest::newRow("launched as this process")
            << QByteArray("GIO_LAUNCHED_DESKTOP_FILE=/a/slack.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=42\0", 76)
            << QByteArray() << QStringLiteral("slack");
        // The launch pid is 7, not 42: the variables came down from the terminal that was
        // launched, and this process must not be taken for it.
        QTest::newRow("inherited from the launched process") << QByteArray(
            "GIO_LAUNCHED_DESKTOP_FILE=/a/org.gnome.Terminal.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=7\0", 88)
                                                             << QByteArray() << QString();
        QTest::newRow("flatpak") << QByteArray("FLATPAK_ID=us.zoom.Zoom\0", 24) << QByteArray()
                                 << QStringLiteral("us.zoom.Zoom");
        // With no environment to go by, the id is cut out of the scope's name: the launcher
        // "gnome" in front and the number 4711 at the end are dropped.
        QTest::newRow("systemd application scope")
            << QByteArray()
            << QByteArray(
                   "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Evince-4711.scope\n")
            << QStringLiteral("org.gnome.Evince");
        // Dots and underscores within the id must survive the cutting; only the "app-flatpak-"
        // prefix and the "-12.scope" ending go.
        QTest::newRow("flatpak application scope")
            << QByteArray()
            << QByteArray("0::/user.slice/app-flatpak-com.github.IsmaelMartinez.teams_for_linux-12.scope\n")
            << QStringLiteral("com.github.IsmaelMartinez.teams_for_linux");
        QTest::newRow("nothing to go by")
            << QByteArray("HOME=/root\0", 11) << QByteArray("0::/init.scope\n") << QString();
    }

    void desktopEntryOfProcess()
    {
        QFETCH(QByteArray, environ);
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, id);
        // 42 is the pid of the process asked about, which the launch pid in the environment is
        // checked against.
        QCOMPARE(platform::desktopEntryIdFrom(environ, cgroup, 42), id);
    }

    void captureErrorTexts()
    {
        QCOMPARE(CaptureError::targetNotFound(QStringLiteral("Zoom")).description(),
            QStringLiteral("Zoom isn't running — recording your microphone only."));
        QCOMPARE(CaptureError::startFailed(QStringLiteral("busy")).description(),
            QStringLiteral("Couldn't start system-audio capture: busy"));
        // Only the beginning is pinned down, so the rest of this message can be reworded without
        // touching the test.
        QVERIFY(CaptureError::permissionDenied().description().startsWith(QStringLiteral("System audio access")));
    }
};

// Starts a QCoreApplication rather than a GUI one, so the tests run without a display.
QTEST_GUILESS_MAIN(CaptureUnitsTest)
#include "tst_capture_units.moc"
