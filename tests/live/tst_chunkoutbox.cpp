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
};

QTEST_GUILESS_MAIN(TestChunkOutbox)
#include "tst_chunkoutbox.moc"
