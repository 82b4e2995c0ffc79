/*
 * Drives the capture watchdog with a hand-set clock and byte count, so each row fixes exactly how
 * long the capture has stood still. The hooks capture the test's local variables by reference:
 * changing one and then calling tick is how time or audio advances. The verdict is read from the
 * events the report hook collects, in the order they came.
 */
#include "live/LiveCaptureWatchdog.h"

#include <QTest>

#include <optional>

using namespace quillet;

class TestCaptureWatchdog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Where a stall is measured from: the last progress, else the moment
    // watching began, else the recording's start, else not at all.
    void stallMeasuredFrom_data()
    {
        QTest::addColumn<std::optional<double>>("watchedAt");
        QTest::addColumn<std::optional<double>>("startedAt");
        QTest::addColumn<bool>("progressAtFour");
        QTest::addColumn<QString>("stalledFor");
        const std::optional<double> none;
        QTest::newRow("the recording's start before any watch") << none << std::optional(5.0) << false << "5.0";
        QTest::newRow("no start known") << none << none << false << QString();
        // At 10 the watch is 2 s old, too short to be told, while the recording's start would give
        // 9 s; silence proves the watch wins.
        QTest::newRow("the watch over the start") << std::optional(8.0) << std::optional(1.0) << false << QString();
        // Progress at 4 leaves 6.0 s at 10; counting from the watch at 0 would give 10.0.
        QTest::newRow("the last progress") << std::optional(0.0) << std::optional(0.0) << true << "6.0";
    }
    void stallMeasuredFrom()
    {
        QFETCH(std::optional<double>, watchedAt);
        QFETCH(std::optional<double>, startedAt);
        QFETCH(bool, progressAtFour);
        QFETCH(QString, stalledFor);
        double now = 0;
        qint64 bytes = 0;
        QList<QPair<QString, QMap<QString, QString>>> reports;
        LiveCaptureWatchdog::Hooks hooks;
        hooks.clock = [&] { return now; };
        hooks.startedAt = [&] { return startedAt; };
        hooks.isRecording = [] { return true; };
        hooks.isPaused = [] { return false; };
        hooks.isStopping = [] { return false; };
        hooks.capturedBytes = [&] { return bytes; };
        hooks.inputRunningOrStarting = [] { return true; };
        // No input to reopen: a stall is told and the reopening goes no further.
        hooks.prepareInput = [] { return false; };
        hooks.reopenInput = [](QString *) -> QCoro::Task<bool> { co_return false; };
        hooks.report = [&](const QString &event, QMap<QString, QString> fields) { reports.append({event, fields}); };
        hooks.captureDead = [] { QFAIL("the capture is not dead after one stall"); };
        LiveCaptureWatchdog watchdog(hooks);
        if (watchedAt)
            watchdog.watch(nullptr, *watchedAt, false);
        if (progressAtFour) {
            // The byte count grows between the watch and this tick, and that growth is the
            // progress the later stall is measured from.
            now = 4;
            bytes = 100;
            watchdog.tick();
            QVERIFY(reports.isEmpty());
        }
        now = 10;
        watchdog.tick();
        if (stalledFor.isEmpty()) {
            QVERIFY(reports.isEmpty());
            return;
        }
        // One stall gives two reports: the stall itself, then the failed recovery, because
        // prepareInput returns false.
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0).first, QStringLiteral("captureStalled"));
        QCOMPARE(reports.at(0).second.value(QStringLiteral("stalledFor")), stalledFor);
        QCOMPARE(reports.at(1).first, QStringLiteral("captureRecoverGraphFailed"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureWatchdog)
#include "tst_capturewatchdog.moc"
