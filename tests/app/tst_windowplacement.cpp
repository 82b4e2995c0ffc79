/*
 * Checks where fitWindow puts a window's content on a screen, given the room available, the
 * frame's margins, a wished size and perhaps an earlier position. fit_data() fills a table of
 * cases and Qt Test runs fit() once for each row. Every call uses the same minimum size, 1000 by
 * 640. The expected rectangles leave the frame out.
 */
#include "app/WindowPlacement.h"

#include <QTest>

using namespace quillet;

class WindowPlacementTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fit_data();
    void fit();
};

void WindowPlacementTest::fit_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position"); // (-1, -1): none
    QTest::addColumn<QRect>("expected");

    const QRect laptop(0, 0, 1280, 800);
    const QMargins titleBar(1, 20, 1, 5);
    // The frame takes 20 + 5 of the 800 rows, which leaves 775. With its frame the window is 1242
    // wide, so its content starts at (1280 - 1242) / 2 + 1 = 20.
    QTest::newRow("first launch: shorter by the frame, centred")
        << laptop << titleBar << QSize(1240, 800) << QPoint(-1, -1) << QRect(20, 20, 1240, 775);
    QTest::newRow("small enough: as asked, centred")
        << laptop << titleBar << QSize(1100, 700) << QPoint(-1, -1) << QRect(90, 57, 1100, 700);
    QTest::newRow("kept where it was") << laptop << titleBar << QSize(1050, 680) << QPoint(70, 60)
                                       << QRect(70, 60, 1050, 680);
    // The frame ends at the screen's edges: 1280 - 1 - 1050 = 229 and 800 - 5 - 680 = 115.
    QTest::newRow("past the right and bottom edges: moved in")
        << laptop << titleBar << QSize(1050, 680) << QPoint(900, 700) << QRect(229, 115, 1050, 680);
    QTest::newRow("above the top: the title bar comes down")
        << laptop << titleBar << QSize(1050, 680) << QPoint(100, -300) << QRect(100, 20, 1050, 680);
    QTest::newRow("a panel on top and one on the left")
        << QRect(48, 32, 1232, 768) << titleBar << QSize(1240, 800) << QPoint(0, 0) << QRect(49, 52, 1230, 743);
    QTest::newRow("a screen smaller than the minimum: the minimum, from its corner")
        << QRect(0, 0, 800, 600) << titleBar << QSize(1240, 800) << QPoint(-1, -1) << QRect(1, 20, 1000, 640);
    QTest::newRow("a second screen to the right") << QRect(1280, 0, 1920, 1080) << titleBar << QSize(1240, 800)
                                                  << QPoint(1400, 100) << QRect(1400, 100, 1240, 800);
}

void WindowPlacementTest::fit()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(QRect, expected);
    const std::optional<QPoint> at = position == QPoint(-1, -1) ? std::nullopt : std::optional(position);
    const QRect placed = fitWindow(available, frame, size, QSize(1000, 640), at);
    // The limits below are the minimum size plus the frame: 1000 + 1 + 1 and 640 + 20 + 5.
    QCOMPARE(placed, expected);
    // Unless the screen is smaller than the minimum, the frame is inside it.
    if (available.width() >= 1002 && available.height() >= 665)
        QVERIFY(available.contains(placed.marginsAdded(frame)));
}

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
