#include "app/StallProbe.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <thread>

using namespace quillet;

class StallProbeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One 150 ms hold of the thread among many free ticks: the longest stall
    // shows it, the 99th percentile of over a hundred ticks does not.
    void measuresTheLongestStallAndThePercentile()
    {
        StallProbe probe;
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        probe.start();
        QTimer::singleShot(300, this, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
        // Enough ticks that one is under 1 %, however slowly a loaded machine turns them.
        const QRegularExpression ticks(QStringLiteral("ticks=(\\d+)"));
        QTest::qWait(1500);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.match(probe.summary()).captured(1).toInt() > 200, 30000);
        probe.stop();
        QVERIFY2(probe.longestStallMs() >= 140, qPrintable(probe.summary()));
        QVERIFY2(probe.percentileMs(99) < probe.longestStallMs(), qPrintable(probe.summary()));
        QVERIFY(probe.summary().startsWith(QStringLiteral("max_stall_ms=")));
        // Each tick with its wall-clock time, so a driver can find a stall's moment.
        const auto all = probe.ticks();
        QCOMPARE(QString::number(all.size()), ticks.match(probe.summary()).captured(1));
        const auto held = std::max_element(
            all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
        QCOMPARE(held->second, probe.longestStallMs());
        QVERIFY(held->first > startedAt && held->first <= QDateTime::currentMSecsSinceEpoch());
        QVERIFY(std::is_sorted(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; }));

        // reset() forgets; a stall still under way counts before its tick comes.
        probe.reset();
        QCOMPARE(probe.longestStallMs(), 0.0);
        probe.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        QVERIFY2(probe.longestStallMs() >= 100, qPrintable(probe.summary()));
    }
};

QTEST_GUILESS_MAIN(StallProbeTest)
#include "tst_stallprobe.moc"
