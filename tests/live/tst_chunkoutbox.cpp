#include "quilletkit/ChunkOutbox.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace quilletkit;

namespace {
struct RecordingSink : ChunkSink
{
    QList<QByteArray> received;
    void send(const QByteArray &chunk) override { received.append(chunk); }
};

/// Takes `room` chunks, which wait until `leave`; gives back those that did not leave.
struct NarrowSink : ChunkSink
{
    int room = 2;
    QList<QByteArray> taken;
    void send(const QByteArray &chunk) override { taken.append(chunk); }
    [[nodiscard]] bool hasRoom() const override { return taken.size() < room; }
    std::deque<QByteArray> takeUndelivered() override
    {
        std::deque<QByteArray> back(taken.cbegin(), taken.cend());
        taken.clear();
        return back;
    }
    void leave() { taken.clear(); }
};

QByteArray chunk(char tag, int size)
{
    return QByteArray(size, tag);
}
} // namespace

class TestChunkOutbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void forwardsWhileAttachedAndBuffersWhileDetached()
    {
        auto first = std::make_shared<RecordingSink>();
        ChunkOutbox outbox(first);
        QVERIFY(!outbox.isDetached());
        outbox.enqueue(chunk('a', 10));
        QCOMPARE(first->received.size(), 1);

        outbox.detach();
        QVERIFY(outbox.isDetached());
        outbox.enqueue(chunk('b', 10));
        outbox.enqueue(chunk('c', 10));
        QCOMPARE(first->received.size(), 1);
        QCOMPARE(outbox.pendingByteCount(), 20);

        auto second = std::make_shared<RecordingSink>();
        outbox.attach(second);
        outbox.enqueue(chunk('d', 10));
        QVERIFY(!outbox.isDetached());
        QCOMPARE(outbox.pendingByteCount(), 0);
        const QList<QByteArray> expected {chunk('b', 10), chunk('c', 10), chunk('d', 10)};
        QCOMPARE(second->received, expected);
    }

    void capKeepsTheNewestWholeChunks()
    {
        ChunkOutbox outbox(std::make_shared<RecordingSink>());
        outbox.detach();
        for (int i = 0; i < 41; ++i)
            outbox.enqueue(chunk(char('A' + i % 26), 96000));
        QCOMPARE(outbox.pendingByteCount(), 40 * 96000);
        QCOMPARE(outbox.droppedBytes(), 96000);

        auto sink = std::make_shared<RecordingSink>();
        outbox.attach(sink);
        QCOMPARE(sink->received.size(), 40);
        QCOMPARE(sink->received.first().at(0), 'B'); // the first chunk went

        // A chunk larger than the cap goes at once; the count adds up and survives clearPending.
        outbox.detach();
        outbox.enqueue(chunk('x', 4000000));
        QCOMPARE(outbox.pendingByteCount(), 0);
        QCOMPARE(outbox.droppedBytes(), 96000 + 4000000);
        outbox.enqueue(chunk('y', 5));
        outbox.clearPending();
        QCOMPARE(outbox.pendingByteCount(), 0);
        QCOMPARE(outbox.droppedBytes(), 96000 + 4000000);
    }

    void replayComesBeforeChunksFromAnotherThread()
    {
        // The audio thread enqueues while the main thread re-attaches: the
        // receiver must see every chunk exactly once, in order.
        ChunkOutbox outbox(std::make_shared<RecordingSink>());
        outbox.detach();
        std::atomic<bool> go {false};
        std::thread producer([&] {
            while (!go) { }
            for (int i = 0; i < 2000; ++i)
                outbox.enqueue(QByteArray::number(i));
        });
        auto sink = std::make_shared<RecordingSink>();
        go = true;
        QThread::usleep(200);
        outbox.attach(sink);
        producer.join();
        QCOMPARE(sink->received.size(), 2000);
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(sink->received.at(i), QByteArray::number(i));
    }

    // A sink whose way out is full takes nothing more: the chunks wait here,
    // in order and within the cap, until it has room; detached, it hands
    // back what never left, which goes to the next sink first.
    void aSinkWithoutRoomLeavesTheChunksHeld()
    {
        auto narrow = std::make_shared<NarrowSink>();
        ChunkOutbox outbox(narrow, 60);
        for (const char tag : {'a', 'b', 'c', 'd'})
            outbox.enqueue(chunk(tag, 10));
        QCOMPARE(narrow->taken, (QList<QByteArray> {chunk('a', 10), chunk('b', 10)}));
        QCOMPARE(outbox.pendingByteCount(), 20);
        QVERIFY(!outbox.isDetached());
        outbox.sendHeld();
        QCOMPARE(outbox.pendingByteCount(), 20);
        narrow->leave();
        outbox.sendHeld();
        QCOMPARE(narrow->taken, (QList<QByteArray> {chunk('c', 10), chunk('d', 10)}));
        QCOMPARE(outbox.pendingByteCount(), 0);
        for (const char tag : {'e', 'f', 'g', 'h', 'i'})
            outbox.enqueue(chunk(tag, 10));
        QCOMPARE(outbox.pendingByteCount(), 50);

        // c and d never left: ahead of e…i, and c over the cap.
        outbox.detach();
        QVERIFY(narrow->taken.isEmpty());
        QCOMPARE(outbox.pendingByteCount(), 60);
        QCOMPARE(outbox.droppedBytes(), 10);
        auto next = std::make_shared<NarrowSink>();
        next->room = 3;
        outbox.attach(next);
        QCOMPARE(next->taken.size(), 3);
        QCOMPARE(outbox.pendingByteCount(), 30);
        // The last audio goes out whatever the room, ahead of the end of the stream.
        outbox.sendAllHeld();
        QCOMPARE(next->taken,
            (QList<QByteArray> {
                chunk('d', 10), chunk('e', 10), chunk('f', 10), chunk('g', 10), chunk('h', 10), chunk('i', 10)}));
        QCOMPARE(outbox.pendingByteCount(), 0);
        QCOMPARE(outbox.droppedBytes(), 10);
    }
};

QTEST_GUILESS_MAIN(TestChunkOutbox)
#include "tst_chunkoutbox.moc"
