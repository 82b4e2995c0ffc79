/*
 * Checks the plain functions behind the content views: waveform bar counts and heights, rate
 * labels and text helpers. The two table-driven tests take their rows from the matching _data
 * slot, which Qt Test runs first. No window is needed, so the runner is guiless.
 */
#include "content/ContentFormat.h"

#include <QTest>

#include <limits>

using namespace quillet;

class TestContentFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waveformBars_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("played");
        // 0.5 of 5 bars is 2.5, which must give 3; rounding half to even would give 2.
        QTest::newRow("half of five rounds away from zero") << 0.5 << 5 << 3;
        QTest::newRow("beyond the end") << 1.7 << 5 << 5;
        QTest::newRow("negative") << -0.2 << 5 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 5 << 0;
        QTest::newRow("no bars") << 0.5 << 0 << 0;
    }
    void waveformBars()
    {
        QFETCH(double, progress);
        QFETCH(int, count);
        QFETCH(int, played);
        QCOMPARE(playedBars(progress, count), played);
    }

    void barHeights_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("height");
        QTest::newRow("inside") << 0.5 << 20.0;
        // The floor is 8 % of the full height of 40, so 3.2; NaN and negative values land on it
        // too.
        QTest::newRow("tiny is at least 8 %") << 0.01 << 3.2;
        QTest::newRow("above one is full") << 3.0 << 40.0;
        QTest::newRow("negative") << -1.0 << 3.2;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 3.2;
    }
    void barHeights()
    {
        QFETCH(double, value);
        QFETCH(double, height);
        QCOMPARE(barHeight(value, 40), height);
    }

    void rateLabels()
    {
        QStringList labels;
        for (const QVariant &rate : ContentFormat::rates())
            labels << rateLabel(rate.toDouble());
        // The order counts as well as the text, and whole rates carry no decimals.
        QCOMPARE(labels, (QStringList {"0.75×", "1×", "1.25×", "1.5×", "2×"}));
    }

    void blankAndCapitalised()
    {
        QVERIFY(isBlankText(u""));
        QVERIFY(isBlankText(u" \t\u00A0\u2003"));
        // A line break makes the text not blank, unlike tabs and wide or no-break spaces.
        QVERIFY(!isBlankText(u" \n "));
        QVERIFY(!isBlankText(u" x "));
        // Letters after the first are lowered, and the double space survives.
        QCOMPARE(capitalizedWords(QStringLiteral("mOSTLY positive  day")), QStringLiteral("Mostly Positive  Day"));
        QCOMPARE(ContentFormat::toggleLabel(QStringLiteral("Ship"), false), QStringLiteral("Mark \"Ship\" done"));
    }
};

QTEST_GUILESS_MAIN(TestContentFormat)
#include "tst_contentformat.moc"
