#include "platform/Background.h"

#include <QDir>
#include <QTest>

#include <latch>

using namespace quillet;

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class PoolThreadsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_alone = threadsOfThisProcess(); }
    // The threads of a pool of an earlier test are gone.
    void init() { QTRY_COMPARE(threadsOfThisProcess(), m_alone); }

    // A pool whose threads were made and kept makes none when work comes,
    // not even for as much work as it runs at once, nor after it has stood
    // idle past its expiry.
    void workMakesNoThreadOnceThePoolsThreadsAreKept()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        pool.setExpiryTimeout(50);
        const int before = m_alone;
        keepThreadsMade(&pool);
        QTRY_COMPARE(threadsOfThisProcess(), before + 4);
        QTest::qWait(300);
        QCOMPARE(threadsOfThisProcess(), before + 4);

        // Four at once, each waiting for the others: four threads, all kept ones.
        std::latch together(4);
        std::latch done(4);
        for (int i = 0; i < 4; ++i) {
            pool.start([&] {
                together.arrive_and_wait();
                done.count_down();
            });
        }
        done.wait();
        QCOMPARE(threadsOfThisProcess(), before + 4);
    }

    // At most `most`, and never more than the pool runs at once.
    void makesNoMoreThanAsked()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        const int before = m_alone;
        keepThreadsMade(&pool, 8);
        QTRY_COMPARE(threadsOfThisProcess(), before + 2);
        QThreadPool wide;
        wide.setMaxThreadCount(16);
        keepThreadsMade(&wide, 3);
        QTRY_COMPARE(threadsOfThisProcess(), before + 5);
        QTest::qWait(100);
        QCOMPARE(threadsOfThisProcess(), before + 5);
    }

private:
    int m_alone = 0;
};

QTEST_GUILESS_MAIN(PoolThreadsTest)
#include "tst_poolthreads.moc"
