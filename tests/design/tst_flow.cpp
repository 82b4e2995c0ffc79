/*
 * Checks how child sizes are broken into rows and what total size those rows take. Each table
 * entry goes through both steps: computeFlowRows groups the sizes by width, and its result, once
 * compared, feeds flowSize, so a wrong row fails before the total is looked at.
 */
#include "design/FlowLayout.h"

#include <QTest>

#include <limits>

using namespace quillet;

using Rows = QList<FlowRow>;

class FlowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
};

void FlowTest::rows_data()
{
    const qreal inf = std::numeric_limits<qreal>::infinity();
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("lineSpacing");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QSizeF>("size");

    QTest::newRow("no children") << QList<QSizeF> {} << qreal(100) << qreal(6) << Rows {} << QSizeF(0, 0);
    // A row holds child indexes, then its width and its tallest height. With the gap of 8, 40 + 8
    // + 50 = 98 fits in 100, while another 8 + 30 would make 136. The heights add up to 30 + 6 +
    // 10 = 46.
    QTest::newRow("40/50/30 wraps the third") << QList<QSizeF> {{40, 20}, {50, 30}, {30, 10}} << qreal(100) << qreal(6)
                                              << Rows {{{0, 1}, 98, 30}, {{2}, 30, 10}} << QSizeF(98, 46);
    QTest::newRow("child ending exactly at the edge stays")
        << QList<QSizeF> {{40, 10}, {52, 10}} << qreal(100) << qreal(6) << Rows {{{0, 1}, 100, 10}} << QSizeF(100, 10);
    // The row keeps the child's real width of 150; only the total from flowSize is capped at 100.
    QTest::newRow("too wide child gets its own row, width capped")
        << QList<QSizeF> {{150, 10}} << qreal(100) << qreal(6) << Rows {{{0}, 150, 10}} << QSizeF(100, 10);
    QTest::newRow("wide child between others")
        << QList<QSizeF> {{30, 10}, {150, 12}, {30, 10}} << qreal(100) << qreal(6)
        << Rows {{{0}, 30, 10}, {{1}, 150, 12}, {{2}, 30, 10}} << QSizeF(100, 44);
    QTest::newRow("no width: one row") << QList<QSizeF> {{40, 20}, {50, 30}, {30, 10}} << inf << qreal(6)
                                       << Rows {{{0, 1, 2}, 136, 30}} << QSizeF(136, 30);
    QTest::newRow("row heights and line spacing") << QList<QSizeF> {{60, 20}, {60, 30}} << qreal(100) << qreal(6)
                                                  << Rows {{{0}, 60, 20}, {{1}, 60, 30}} << QSizeF(60, 56);
}

void FlowTest::rows()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(qreal, width);
    QFETCH(qreal, lineSpacing);
    QFETCH(Rows, rows);
    QFETCH(QSizeF, size);
    const Rows got = computeFlowRows(sizes, width, 8);
    QCOMPARE(got, rows);
    QCOMPARE(flowSize(got, width, lineSpacing), size);
}

QTEST_GUILESS_MAIN(FlowTest)
#include "tst_flow.moc"
