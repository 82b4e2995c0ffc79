#include "design/Format.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quillet;

class FormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void duration_data();
    void duration();
    void relativeDate_data();
    void relativeDate();
    void isoTexts_data();
    void isoTexts();
    void clockIsInjected();
};

void FormatTest::duration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN") << std::nan("") << "0:00";
    QTest::newRow("+inf") << inf << "0:00";
    QTest::newRow("-inf") << -inf << "0:00";
    QTest::newRow("negative") << -1.0 << "0:00";
    QTest::newRow("negative half") << -0.5 << "0:00";
    QTest::newRow("negative zero") << -0.0 << "0:00";
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("0.4") << 0.4 << "0:00";
    QTest::newRow("half rounds up") << 2.5 << "0:03";
    QTest::newRow("just under half") << 2.4999 << "0:02";
    QTest::newRow("59.5") << 59.5 << "1:00";
    QTest::newRow("75") << 75.0 << "1:15";
    QTest::newRow("3599.4") << 3599.4 << "59:59";
    QTest::newRow("3599.5") << 3599.5 << "1:00:00";
    QTest::newRow("3725") << 3725.0 << "1:02:05";
    QTest::newRow("86399") << 86399.0 << "23:59:59";
    QTest::newRow("90000") << 90000.0 << "25:00:00";
    QTest::newRow("huge stays text") << 1e300 << "2562047788015215:30:07";
}

void FormatTest::duration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
}

void FormatTest::relativeDate_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("just now") << qint64(0) << "now";
    QTest::newRow("ahead of our clock") << qint64(-30) << "now";
    QTest::newRow("a minute ahead") << qint64(-60) << "now";
    QTest::newRow("more than a minute ahead") << qint64(-61) << "in 1 minute";
    QTest::newRow("one second old") << qint64(1) << "1 second ago";
    QTest::newRow("seconds") << qint64(45) << "45 seconds ago";
    QTest::newRow("one minute") << qint64(61) << "1 minute ago";
    QTest::newRow("hours") << qint64(3 * 3600 + 10) << "3 hours ago";
    QTest::newRow("last relative second") << qint64(518399) << "5 days ago";
    QTest::newRow("six days is absolute") << qint64(518400) << "Feb 24, 2026 at 3:05 PM";
    QTest::newRow("future days") << qint64(-2 * 86400) << "in 2 days";
    QTest::newRow("months ahead stays relative") << qint64(-90 * 86400) << "in 3 months";
}

void FormatTest::relativeDate()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, text);
    const QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    QCOMPARE(formatRelativeDate(now.addSecs(-ageSeconds), now, QLocale(QLocale::English)), text);
}

void FormatTest::isoTexts_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("absolute");
    QTest::newRow("whole seconds") << "2026-03-02T14:05:00Z"
                                   << "1 hour ago"
                                   << "Mar 2, 2026 at 2:05 PM";
    QTest::newRow("fraction and offset") << "2026-03-02T16:04:30.250+02:00"
                                         << "1 hour ago"
                                         << "Mar 2, 2026 at 2:04 PM";
    QTest::newRow("old") << "2025-12-25T09:00:00Z"
                         << "Dec 25, 2025 at 9:00 AM"
                         << "Dec 25, 2025 at 9:00 AM";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("malformed") << "yesterday"
                               << ""
                               << "";
    QTest::newRow("no zone") << "2026-03-02T14:05:00"
                             << ""
                             << "";
}

void FormatTest::isoTexts()
{
    QFETCH(QString, iso);
    QFETCH(QString, relative);
    QFETCH(QString, absolute);
    const QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    const QLocale en(QLocale::English);
    QCOMPARE(formatRelativeDate(QStringView(iso), now, en), relative);
    QCOMPARE(formatAbsoluteDate(QStringView(iso), en), absolute);
}

void FormatTest::clockIsInjected()
{
    QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    Format format([&now] { return now; });
    const QString iso = QStringLiteral("2026-02-24T15:05:01Z");
    QCOMPARE(format.relativeDate(iso), QStringLiteral("5 days ago"));
    now = now.addSecs(1);
    QCOMPARE(format.relativeDate(iso), QStringLiteral("Feb 24, 2026 at 3:05 PM"));
}

QTEST_GUILESS_MAIN(FormatTest)
#include "tst_format.moc"
