/*
 * Tests the live recording path from captured blocks through the tap, pipe, outbox and backup,
 * then the wire messages and the transcript list built from them. Audio tests collect what the
 * pipe hands to its callbacks, and several run a second thread as the audio thread and steer it
 * with atomics or promises. The global operator new is replaced here so that one test can count
 * allocations on that thread. The transcript tests feed segment messages both to a plain list and
 * to the row model, and expect the same result.
 */
#include "live/AudioPipe.h"
#include "IsolatedData.h"
#include "live/LiveProtocol.h"
#include "live/LiveSegmentsModel.h"
#include "live/LiveTap.h"
#include "live/LocalRecordingBackup.h"
#include "capture/SystemAudioBuffer.h"

#include "quilletkit/ChunkOutbox.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

using namespace quillet;

namespace {
// Allocations through `new` on a thread that asked for them to be counted.
thread_local bool countNews = false;
// Each thread has its own count, so a result has to be copied out by the thread that did the
// counting; another thread reading this name sees its own copy.
thread_local int newsCounted = 0;
} // namespace

// Replaces the global allocation for the whole test program, libraries' calls that resolve to it
// included. It must not allocate through new itself, or it would call itself without end.
void *operator new(std::size_t size)
{
    if (countNews)
        ++newsCounted;
    // malloc may return null for a size of zero, which would look like exhausted memory here;
    // asking for one byte keeps null meaning failure only.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The standard library asks for some buffers without exceptions; they are
// freed through the plain delete below, so they come from malloc too.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (countNews)
        ++newsCounted;
    return std::malloc(size ? size : 1);
}
// The language calls this form when a constructor throws inside a new that was asked not to throw.
// It has to match the malloc above.
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
// The compiler may choose the form with a size; free needs no size, so it is ignored. All forms of
// delete have to end in free, since both forms of new take from malloc.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {
// Gives the samples as little-endian bytes, two per sample. The buffer may start uninitialized
// because the loop writes every byte of it.
QByteArray block16(qint16 value, int samples)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(value, bytes.data() + 2 * i);
    return bytes;
}

QList<float> starts(const QList<live::Segment> &segments)
{
    QList<float> list;
    for (const auto &s : segments)
        list.append(s.start);
    return list;
}

// A text that does not parse and one that parses to another kind both give a default message, so a
// test that uses this must check the resulting list and not rely on the parse having worked.
live::SegmentsMessage parsedSegments(const QByteArray &json)
{
    const auto message = live::parseServerMessage(json);
    if (!message || !std::holds_alternative<live::SegmentsMessage>(*message))
        return {};
    return std::get<live::SegmentsMessage>(*message);
}
} // namespace

class TestLivePipe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the first test, so the data folder is set apart before a backup is
    // created.
    void initTestCase() { test::isolateDataFolder(); }

    void cutsWholeBlockChunksAndBacksUpEveryBlock()
    {
        QList<QByteArray> chunks;
        QList<QString> order;
        qint64 backedUp = 0;
        AudioPipe pipe(
            96000,
            [&](const QByteArray &c) {
                chunks.append(c);
                order.append(QStringLiteral("chunk"));
            },
            [&](const QByteArray &b) {
                backedUp += b.size();
                order.append(QStringLiteral("backup"));
            });
        // 35 blocks make 95550 bytes, just under the limit of 96000. The 36th brings 98280, and
        // the chunk carries all of it: blocks are never split to hit the limit exactly.
        const QByteArray block(2730, 'x');
        for (int i = 0; i < 35; ++i)
            pipe.ingest(block, 0);
        QVERIFY(chunks.isEmpty());
        pipe.ingest(block, 0);
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks.first().size(), 98280);
        // The block that completes a chunk reaches the backup before the chunk is handed on.
        QCOMPARE(order.mid(order.size() - 2), (QList<QString> {QStringLiteral("backup"), QStringLiteral("chunk")}));
        QVERIFY(pipe.drain().isEmpty()); // a pause just after a chunk has nothing to flush
        // The 37th block starts a new chunk, so the drain gives back that block alone, while the
        // backup and the total count all 37.
        pipe.ingest(block, 0);
        QCOMPARE(pipe.drain().size(), 2730);
        QCOMPARE(backedUp, 37 * 2730);
        QCOMPARE(pipe.totalBytesIngested(), 37 * 2730);
    }

    // A continuation switch replaces the backup while the audio thread is in
    // the middle of handing a block to the old one. The old backup (here a
    // stand-in that notes the thread that ends it) must not end on the audio
    // thread: its end waits for the disk.
    void replacedCallbacksNeverEndOnTheAudioThread()
    {
        // Notes the thread its destructor runs on, overwriting what was noted before.
        struct Owned
        {
            std::atomic<std::thread::id> *endedOn;
            ~Owned() { *endedOn = std::this_thread::get_id(); }
        };
        std::atomic<std::thread::id> endedOn {};
        std::promise<void> entered;
        std::promise<void> switched;
        std::shared_future<void> switchedFuture = switched.get_future().share();
        AudioPipe pipe(96000, nullptr, nullptr);
        {
            // The inner scope drops this pointer at once, leaving the pipe's callback as the
            // owner. If it lived on, the object could not end when the callback does, and the test
            // would watch the wrong moment.
            auto old = std::make_shared<Owned>(Owned {&endedOn});
            pipe.setCallbacks(nullptr, [old, &entered, switchedFuture](const QByteArray &) {
                // A promise can be set only once. That holds because the audio thread ingests a
                // single block.
                entered.set_value();
                switchedFuture.wait();
            });
        }
        std::thread::id audioThread;
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            pipe.ingest(QByteArray(320, '\0'), 0.1);
        });
        entered.get_future().wait();
        // The old callback is still blocked here and is let go only by the next line. A
        // setCallbacks that waited for the running delivery would therefore hang the test.
        pipe.setCallbacks(nullptr, [](const QByteArray &) {});
        switched.set_value();
        // The join also makes the plain variable audioThread readable here without a lock.
        audio.join();
        QVERIFY(endedOn.load() != audioThread);
        pipe.releaseRetired();
        QCOMPARE(endedOn.load(), std::this_thread::get_id());
    }

    // A continuation swaps the callbacks again and again while the audio
    // thread delivers: every replaced backup ends on this thread, and once it
    // ends nothing of the audio thread's use of it is still in flight (the
    // thread sanitizer build, QUILLET_TSAN, checks the second).
    void continuationSwitchesWhileTheAudioThreadRuns()
    {
        // Counts its own end, and separately an end on the audio thread. Its byte count is a plain
        // integer on purpose: a switch that let the destructor overlap a delivery would show up as
        // a data race.
        struct Backup
        {
            std::atomic<std::thread::id> *audio;
            std::atomic<int> *endedOnAudio;
            std::atomic<int> *ended;
            qint64 bytes = 0; // the audio thread's alone
            ~Backup()
            {
                if (std::this_thread::get_id() == audio->load())
                    ++*endedOnAudio;
                ++*ended;
            }
        };
        std::atomic<std::thread::id> audioThread {};
        std::atomic<int> endedOnAudio = 0;
        std::atomic<int> ended = 0;
        std::atomic<bool> done = false;
        std::atomic<int> blocks = 0;
        AudioPipe pipe(3200, nullptr, nullptr);
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            const QByteArray block(320, '\0');
            while (!done) {
                pipe.ingest(block, 0.1);
                ++blocks;
            }
        });
        constexpr int switches = 200;
        for (int i = 0; i < switches; ++i) {
            // Built in place with new, because a temporary copied into make_shared would run the
            // destructor too and add to the count of ended backups.
            std::shared_ptr<Backup> backup(new Backup {&audioThread, &endedOnAudio, &ended});
            pipe.setCallbacks(
                [](const QByteArray &) {}, [backup](const QByteArray &block) { backup->bytes += block.size(); });
            // Two more blocks guarantee one delivery that began after the switch. With 7 seen, the
            // eighth block may have started with the old callbacks, but the ninth starts only
            // after the eighth is done, so it uses the new backup.
            const int seen = blocks;
            while (blocks < seen + 2)
                std::this_thread::yield();
        }
        done = true;
        audio.join();
        pipe.releaseRetired();
        QCOMPARE(endedOnAudio.load(), 0);
        // The last backup is still installed in the pipe, so 199 of the 200 have ended.
        QCOMPARE(ended.load(), switches - 1);
    }

    // How a live recording ends while its audio thread still delivers: the
    // outbox the pipe hands chunks to is detached first, and whatever the
    // sink sent on may go at once. Once the detach returns no send is under
    // way and none follows (the thread sanitizer build, QUILLET_TSAN, checks
    // that the wire's end races with nothing on the audio thread).
    void aDetachedOutboxLetsItsSinksTargetGo()
    {
        // Has no lock of its own: the audio thread appends to it through the sink, and this thread
        // reads and deletes it. Only the detach in between keeps the two apart.
        struct Wire
        {
            QList<qsizetype> sizes;
        };
        class WireSink : public quilletkit::ChunkSink
        {
        public:
            WireSink(Wire *wire, std::atomic<bool> *gone, std::atomic<int> *late)
                : m_wire(wire)
                , m_gone(gone)
                , m_late(late)
            { }
            void send(const QByteArray &chunk) override
            {
                // A send after the end is counted instead of touching the deleted wire, so a
                // failure shows as a number and not as a crash.
                if (*m_gone)
                    ++*m_late;
                else
                    m_wire->sizes.append(chunk.size());
            }

        private:
            Wire *m_wire;
            std::atomic<bool> *m_gone;
            std::atomic<int> *m_late;
        };
        constexpr int rounds = 50;
        int sent = 0;
        std::atomic<int> late = 0;
        for (int round = 0; round < rounds; ++round) {
            auto *wire = new Wire;
            std::atomic<bool> gone = false;
            auto outbox = std::make_shared<quilletkit::ChunkOutbox>(std::make_shared<WireSink>(wire, &gone, &late));
            // A block of 480 frames at 48 kHz is 10 ms, or about 320 bytes once converted to 16
            // kHz. Ten blocks thus fill a chunk of 3200 bytes, and the 20 waited for below carry
            // about two.
            auto pipe = std::make_shared<AudioPipe>(
                3200, [outbox](const QByteArray &chunk) { outbox->enqueue(chunk); }, nullptr);
            LiveTap tap(pipe, nullptr);
            std::atomic<bool> done = false;
            std::atomic<int> blocks = 0;
            std::thread audio([&] {
                std::vector<float> mono(480, 0.25f);
                while (!done) {
                    tap.process(1, platform::AudioBlock {mono.data(), 480, 1, 48000});
                    ++blocks;
                }
            });
            while (blocks < 20)
                std::this_thread::yield();
            // The order matters: first the detach, then the mark, and only then the read and the
            // delete. Marking or deleting earlier would meet sends that are still allowed.
            outbox->detach();
            gone = true;
            sent += int(wire->sizes.size());
            delete wire;
            // The audio keeps running for another 20 blocks, so chunks do arrive after the wire is
            // gone; they must end up pending in the outbox.
            const int detachedAt = blocks;
            while (blocks < detachedAt + 20)
                std::this_thread::yield();
            done = true;
            audio.join();
            // Checked after the join, because a failed check returns from the test, and destroying
            // a thread that is still joinable ends the program.
            QVERIFY(outbox->pendingByteCount() > 0);
        }
        // Without a single chunk sent before the detaches, the count of late sends would be zero
        // for no good reason.
        QVERIFY(sent > 0);
        QCOMPARE(late.load(), 0);
    }

    // The audio callback's path from a captured block to the backup's ring
    // lays nothing out once its buffers have their size: no allocation can
    // wait on the allocator's lock inside the callback.
    void theAudioPathAllocatesNothingPerBlock_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("microphone") << false;
        QTest::newRow("with system audio") << true;
    }
    void theAudioPathAllocatesNothingPerBlock()
    {
        QFETCH(bool, mixed);
        auto backup = LocalRecordingBackup::create(std::nullopt, QStringLiteral("t"), QStringLiteral("meeting"));
        QVERIFY(backup);
        auto pipe = std::make_shared<AudioPipe>(
            wire::chunkBytes, nullptr, [backup](const QByteArray &block) { backup->append(block); });
        auto system = mixed ? std::make_shared<SystemAudioBuffer>(3.0, 44100) : nullptr;
        if (system)
            system->append(std::vector<float>(44100, 0.1f));
        LiveTap tap(pipe, system);
        std::vector<float> stereo(2 * 480, 0.25f); // 10 ms at 48 kHz, 100 blocks stay below one chunk
        // Starts at -1 so that a count which was never taken cannot pass for zero allocations.
        int laidOut = -1;
        std::thread audio([&] {
            for (int i = 0; i < 5; ++i) // the first blocks size the buffers
                tap.process(1, platform::AudioBlock {stereo.data(), 480, 2, 48000});
            // Counting starts after the five warm-up blocks and covers this thread alone; the disk
            // writes and the test's own thread may allocate freely.
            countNews = true;
            for (int i = 0; i < 100; ++i)
                tap.process(1, platform::AudioBlock {stereo.data(), 480, 2, 48000});
            countNews = false;
            // Copied out here because the counter belongs to this thread and is gone when it ends.
            laidOut = newsCounted;
        });
        audio.join();
        QCOMPARE(laidOut, 0);
        // Blocks pass through a ring on their way to the file, so its size is compared only after
        // the wait.
        backup->waitForWrites();
        // 105 blocks of 10 ms at 16 kHz and two bytes a sample make about 33600 bytes; the bound
        // shows that audio really flowed through the measured path.
        QVERIFY(pipe->totalBytesIngested() > 30000);
        QCOMPARE(QFileInfo(backup->pcmPath()).size(), pipe->totalBytesIngested());
        backup->discard();
        backup->waitForWrites();
    }

    void pausedAudioIsDroppedAndTheLevelDecays()
    {
        qint64 backedUp = 0;
        AudioPipe pipe(96000, nullptr, [&](const QByteArray &b) { backedUp += b.size(); });
        pipe.ingest(QByteArray(100, 'x'), 1.0);
        // One block at full level lifts the smoothed level from 0 to 0.45. The paused block also
        // claims full level, yet the value falls to 0.3825: while paused, the given level is
        // ignored.
        QCOMPARE(pipe.smoothedLevel(), 0.45);
        pipe.setPaused(true);
        pipe.ingest(QByteArray(100, 'x'), 1.0);
        QCOMPARE(pipe.smoothedLevel(), 0.45 * 0.85);
        QCOMPARE(pipe.totalBytesIngested(), 100);
        QCOMPARE(backedUp, 100);
        // Pausing keeps what was gathered before it: the first block still comes out of the drain.
        QCOMPARE(pipe.drain().size(), 100);
    }

    void blockLevel_data()
    {
        QTest::addColumn<qint16>("value");
        QTest::addColumn<double>("level");
        // Level rises in a straight line from silence: 1750 gives 0.5, so 3500 would reach 1 and
        // 7000 is capped. The negative row shows that the sign of the samples does not matter.
        QTest::newRow("silence") << qint16(0) << 0.0;
        QTest::newRow("rms 1750") << qint16(1750) << 0.5;
        QTest::newRow("rms 7000") << qint16(7000) << 1.0;
        QTest::newRow("louder") << qint16(-30000) << 1.0;
    }
    void blockLevel()
    {
        QFETCH(qint16, value);
        QFETCH(double, level);
        const QByteArray bytes = block16(value, 160);
        QVERIFY(std::fabs(wire::level(reinterpret_cast<const qint16 *>(bytes.constData()), 160) - level) < 1e-9);
        // No samples means level 0, without reading the null pointer or dividing by the count.
        QCOMPARE(wire::level(nullptr, 0), 0.0);
    }

    void mixedTapStaysInRangeAndKeepsTheMicrophone()
    {
        // Loud microphone and loud system audio: the mix is clamped, never wraps.
        QByteArray received;
        // The chunk limit is far above what the test feeds, so no chunk is cut and the backup
        // callback delivers the converted samples block by block.
        auto pipe = std::make_shared<AudioPipe>(1 << 30, nullptr, [&](const QByteArray &b) { received += b; });
        auto system = std::make_shared<SystemAudioBuffer>(3.0, 44100);
        std::vector<float> loud(44100, 1.0f);
        system->append(loud);
        LiveTap tap(pipe, system);
        std::vector<float> mic(4410, 1.0f);
        for (int i = 0; i < 10; ++i)
            tap.process(1, platform::AudioBlock {mic.data(), int(mic.size()), 1, 44100});
        QVERIFY(received.size() > 20000);
        const auto *samples = reinterpret_cast<const qint16 *>(received.constData());
        const qsizetype n = received.size() / 2;
        // Scaled by 0.85 alone, a full microphone would give about 27852, so values above 30000
        // need the system audio added in. A sum that wrapped would turn negative. The first half
        // is passed over, leaving the start of the conversion out of the check.
        for (qsizetype i = n / 2; i < n; ++i)
            QVERIFY2(samples[i] > 30000, qPrintable(QString::number(samples[i])));

        // Silent system audio: the microphone arrives at 0.85 of its value.
        received.clear();
        // Nothing is appended to this buffer: silence here means that no system audio is there to
        // read.
        auto quiet = std::make_shared<SystemAudioBuffer>(3.0, 44100);
        LiveTap tap2(pipe, quiet);
        std::vector<float> half(4410, 0.5f);
        for (int i = 0; i < 10; ++i)
            tap2.process(1, platform::AudioBlock {half.data(), int(half.size()), 1, 44100});
        const auto *s2 = reinterpret_cast<const qint16 *>(received.constData());
        const qsizetype n2 = received.size() / 2;
        QVERIFY(n2 > 10000);
        // 0.5 times 0.85 is 0.425, or 13925 as a sample. One sample from the middle is compared,
        // away from both ends of the conversion.
        QVERIFY(std::abs(s2[n2 / 2] - qint16(0.425 * 32767)) < 400);
    }

    void micOnlyTapConvertsToSixteenKilohertz()
    {
        QByteArray received;
        auto pipe = std::make_shared<AudioPipe>(1 << 30, nullptr, [&](const QByteArray &b) { received += b; });
        LiveTap tap(pipe, nullptr);
        // Interleaved, so 4800 frames take 9600 floats. Ten such blocks must give about 16000
        // samples; if the two channels were not folded into one, there would be twice as many.
        std::vector<float> stereo(2 * 4800, 0.25f);
        for (int i = 0; i < 10; ++i) // one second of 48 kHz stereo
            tap.process(3, platform::AudioBlock {stereo.data(), 4800, 2, 48000});
        QVERIFY2(std::abs(received.size() / 2 - 16000) < 200, qPrintable(QString::number(received.size())));
        QVERIFY(pipe->smoothedLevel() > 0);
    }

    void socketAddress_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https with port") << QUrl(QStringLiteral("https://h.example:8443/api")) << QStringLiteral("r1")
                                         << QStringLiteral("wss://h.example:8443/api/ws/live/r1?token=t%2B1");
        QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:9000/api")) << QStringLiteral("r1")
                              << QStringLiteral("ws://127.0.0.1:9000/api/ws/live/r1?token=t%2B1");
        // The slash and the question mark are escaped, so the id can neither add a path segment
        // nor start the query early.
        QTest::newRow("hostile id stays one segment")
            << QUrl(QStringLiteral("https://h.example/api")) << QStringLiteral("../x?y")
            << QStringLiteral("wss://h.example/api/ws/live/..%2Fx%3Fy?token=t%2B1");
        QTest::newRow("empty id") << QUrl(QStringLiteral("https://h.example/api")) << QString() << QString();
        // Dots need no escaping in a URL, so this id would stay a step up in the path. It gets no
        // address at all, like the empty id.
        QTest::newRow("dot-dot id") << QUrl(QStringLiteral("https://h.example/api")) << QStringLiteral("..")
                                    << QString();
    }
    void socketAddress()
    {
        QFETCH(QUrl, base);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The plus sign in the token has to arrive as %2B, since a bare plus in a query is
        // commonly read as a space.
        const auto url = live::socketUrl(base, id, QStringLiteral("t+1"));
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
    }

    // The done message is compared letter for letter, the start message by its length alone.
    void fixedMessages()
    {
        QCOMPARE(live::startMessage().size(), 70);
        QCOMPARE(live::doneMessage(), QStringLiteral(R"({"type":"done","mime_type":"pcm_s16le"})"));
    }

    void serverMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("kind");
        QTest::newRow("not json") << QByteArray("{nope") << QString();
        QTest::newRow("array") << QByteArray("[1]") << QString();
        QTest::newRow("type not string") << QByteArray(R"({"type":1})") << QString();
        // The type is matched with its case: apart from the capital letter this message is well
        // formed.
        QTest::newRow("unknown type") << QByteArray(R"({"type":"Segments","segments":[]})") << QString();
        QTest::newRow("segments not array") << QByteArray(R"({"type":"segments","segments":{}})") << QString();
        QTest::newRow("segments") << QByteArray(R"({"type":"segments","segments":[]})") << QStringLiteral("segments");
        // An id of the wrong type does not spoil the message; it counts as done with no id.
        QTest::newRow("done numeric id") << QByteArray(R"({"type":"done","recording_id":5})")
                                         << QStringLiteral("done:");
        QTest::newRow("done id") << QByteArray(R"({"type":"done","recording_id":"r9"})") << QStringLiteral("done:r9");
        QTest::newRow("error no message") << QByteArray(R"({"type":"error"})") << QStringLiteral("error:");
        QTest::newRow("error") << QByteArray(R"({"type":"error","message":"Boom"})") << QStringLiteral("error:Boom");
    }
    // Folds the parsed variant into one text, kind first and then its value. No message gives an
    // empty text, and a missing value looks the same as an empty one.
    void serverMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, kind);
        const auto message = live::parseServerMessage(json);
        QString got;
        if (message) {
            if (std::holds_alternative<live::SegmentsMessage>(*message))
                got = QStringLiteral("segments");
            else if (const auto *d = std::get_if<live::DoneMessage>(&*message))
                got = QStringLiteral("done:") + d->recordingId.value_or(QString());
            else if (const auto *e = std::get_if<live::ErrorMessage>(&*message))
                got = QStringLiteral("error:") + e->message.value_or(QString());
        }
        QCOMPARE(got, kind);
    }

    // A merged segment lands on the first entry in the list's order that
    // starts less than 0.2 s away, not on the nearest one nor the first by
    // time, also once earlier segments of the same message have moved
    // entries out of time order; the list is put in time order at the end.
    void segmentsMergeOntoTheFirstNearEntry_data()
    {
        QTest::addColumn<QString>("existing"); // start:text, in list order
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("merged");
        // 3.1 is 0.1 away from a and only 0.05 from b, yet it replaces a, which comes first in the
        // list.
        QTest::newRow("first near, not nearest") << "3.0:a 3.15:b"
                                                 << "3.1:n"
                                                 << "3.1:n 3.15:b";
        // 3.19 replaces a and stays in the first place, ahead of 3.1. Then 3.0 is 0.19 from that
        // new entry and replaces it too, so b survives. Sorting between the two segments would
        // have made b the first match instead.
        QTest::newRow("a replacement moved out of order") << "3.0:a 3.1:b"
                                                          << "3.19:c 3.0:d"
                                                          << "3.0:d 3.1:b";
        QTest::newRow("equal starts") << "5.0:x 5.0:y"
                                      << "5.05:z"
                                      << "5.0:y 5.05:z";
        QTest::newRow("0.2 s apart stays apart") << "3.0:a"
                                                 << "3.2:b"
                                                 << "3.0:a 3.2:b";
        QTest::newRow("far from all") << "0:a 10:b"
                                      << "5:c -5:d"
                                      << "-5:d 0:a 5:c 10:b";
        // Each new segment is measured against the replaced entry's start: 7.25 is 0.25 from the
        // original 7.0 but only 0.15 from 7.1, which took its place.
        QTest::newRow("appended, then merged over") << ""
                                                    << "7.0:p 7.1:q 7.25:r"
                                                    << "7.25:r";
    }
    void segmentsMergeOntoTheFirstNearEntry()
    {
        QFETCH(QString, existing);
        QFETCH(QString, incoming);
        QFETCH(QString, merged);
        const auto segmentsOf = [](const QString &list) {
            live::SegmentsMessage message;
            for (const QString &item : list.split(u' ', Qt::SkipEmptyParts)) {
                const QStringList parts = item.split(u':');
                message.segments.append({QUuid::createUuid(), parts.at(0).toFloat(), 0, parts.at(1)});
            }
            return message;
        };
        live::SegmentsMessage start = segmentsOf(existing);
        QList<live::Segment> current = start.segments; // in the list's order, as given
        live::applySegments(current, segmentsOf(incoming));
        QStringList got;
        for (const live::Segment &s : current)
            got.append(QString::number(s.start) + u':' + s.text);
        QStringList expected;
        for (const live::Segment &s : segmentsOf(merged).segments)
            expected.append(QString::number(s.start) + u':' + s.text);
        // Only start and text are compared, because every segment here gets a fresh random id.
        QCOMPARE(got, expected);
    }

    // A message about the last seconds touches only the transcript's tail:
    // the list is changed in place from the first entry it may change, and
    // the rows tell only that much, never the whole list again.
    void segmentsChangeOnlyTheTail_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("from"); // first row told changed; the list's length when none
        QTest::addColumn<int>("inserted");
        QTest::newRow("a new segment at the end") << "12:e" << false << 4 << 1;
        QTest::newRow("the last rewritten") << "9.1:D" << false << 3 << 0;
        QTest::newRow("the last rewritten, one more") << "9.1:D 12:e" << false << 3 << 1;
        QTest::newRow("one landing earlier") << "3.1:B" << false << 1 << 0;
        QTest::newRow("nothing") << "" << false << 4 << 0;
        // Five entries over four rows: the four are told as changed and one is inserted, so even a
        // full replacement avoids a model reset.
        QTest::newRow("replaced whole") << "0:a 3:B 6:c 9:d 12:e" << true << 0 << 1;
    }
    void segmentsChangeOnlyTheTail()
    {
        QFETCH(QString, incoming);
        QFETCH(bool, replace);
        QFETCH(int, from);
        QFETCH(int, inserted);
        const auto messageOf = [](const QString &list, bool whole) {
            live::SegmentsMessage message;
            message.replace = whole;
            for (const QString &item : list.split(u' ', Qt::SkipEmptyParts)) {
                const QStringList parts = item.split(u':');
                message.segments.append({QUuid::createUuid(), parts.at(0).toFloat(), 0, parts.at(1)});
            }
            return message;
        };
        LiveSegmentsModel rows;
        rows.apply(messageOf(QStringLiteral("0:a 3:b 6:c 9:d"), false));
        const QList<live::Segment> before = rows.segments();
        // The spies are set up after the first apply, so they hear only the message under test.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy added(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.apply(messageOf(incoming, replace));

        // Starts at the old row count, which is the value that stands when no row is told changed.
        // The first argument of dataChanged is its top index, so the smallest row over all signals
        // is the first one touched.
        int firstChanged = int(before.size());
        for (const QList<QVariant> &signal : changed)
            firstChanged = std::min(firstChanged, signal.at(0).toModelIndex().row());
        QCOMPARE(firstChanged, from);
        int addedRows = 0;
        // The last row in rowsInserted is included, hence the added one.
        for (const QList<QVariant> &signal : added)
            addedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        QCOMPARE(addedRows, inserted);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(rows.rowCount(), int(rows.segments().size()));
        // The rows before the first one told are the same segments as before.
        for (int i = 0; i < from && i < before.size(); ++i)
            QCOMPARE(rows.segments().at(i).id, before.at(i).id);
        // The same result as a merge into a copy.
        QList<live::Segment> copy = before;
        // This call builds the message anew with other ids, so the two results are compared by
        // start and text.
        live::applySegments(copy, messageOf(incoming, replace));
        QCOMPARE(rows.segments().size(), copy.size());
        for (qsizetype i = 0; i < copy.size(); ++i) {
            QCOMPARE(rows.segments().at(i).start, copy.at(i).start);
            QCOMPARE(rows.segments().at(i).text, copy.at(i).text);
            QCOMPARE(rows.index(int(i)).data(LiveSegmentsModel::TextRole).toString(), copy.at(i).text);
        }
    }

    void segmentsMergeReplaceAndSkipBadElements()
    {
        QList<live::Segment> current;
        // The segments come out of time order on purpose, and the list must be sorted after the
        // merge.
        live::applySegments(current, parsedSegments(R"({"type":"segments","segments":[
            {"start":6,"end":9,"text":"c"},{"start":0,"end":3,"text":"a"},{"start":3.0,"end":6,"text":"b"}]})"));
        QCOMPARE(starts(current), (QList<float> {0.0f, 3.0f, 6.0f}));

        // 3.1 replaces 3.0 as a whole; 9.0 is appended; bad elements are skipped.
        const QUuid oldId = current.at(1).id;
        live::applySegments(current, parsedSegments(R"({"type":"segments","segments":[
            {"start":3.1,"end":6,"text":"B"},{"start":"9","end":10,"text":"x"},{"start":9,"end":10},
            {"start":9,"end":10,"text":"d"}],"replace":"true"})"));
        // The replace flag in this message is the text "true", not a boolean, so it does not
        // count: the entries at 0 and 6 are still here.
        QCOMPARE(starts(current), (QList<float> {0.0f, 3.1f, 6.0f, 9.0f}));
        QCOMPARE(current.at(1).text, QStringLiteral("B"));
        // The id changes along with the content, as the incoming segment replaces the whole entry.
        QVERIFY(current.at(1).id != oldId);

        // Two new starts less than 0.2 s apart end as one entry, the later one.
        live::applySegments(current, parsedSegments(R"({"type":"segments","segments":[
            {"start":14.0,"end":15,"text":"e1"},{"start":14.15,"end":15,"text":"e2"}]})"));
        // Four entries plus one: 14.15 is 0.15 from the just added 14.0 and takes its place.
        QCOMPARE(current.size(), 5);
        QCOMPARE(current.last().text, QStringLiteral("e2"));

        // With a real boolean, an empty list of segments clears the transcript.
        live::applySegments(current, parsedSegments(R"({"type":"segments","segments":[],"replace":true})"));
        QVERIFY(current.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLivePipe)
#include "tst_livepipe.moc"
