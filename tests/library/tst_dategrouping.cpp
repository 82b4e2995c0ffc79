#include <QTest>

#include "library/DateGrouping.h"

using quillet::DateGroup;
using quillet::groupByDate;

namespace {

QString render(const QList<DateGroup> &groups)
{
    QStringList parts;
    for (const DateGroup &g : groups) {
        QStringList rows;
        for (qsizetype r : g.rows)
            rows << QString::number(r);
        parts << g.title + u'=' + rows.join(u',');
    }
    return parts.join(u';');
}

} // namespace

class TestDateGrouping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groups_data();
    void groups();
    void monthTitlesInTheUsersLocale_data();
    void monthTitlesInTheUsersLocale();
};

void TestDateGrouping::groups_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("createdAt");
    QTest::addColumn<QString>("expected");

    // 31 March 2023: the month boundary clamps to 28 February.
    QTest::newRow("utc boundaries")
        << QByteArray("UTC") << QStringLiteral("2023-03-31T12:00:00Z")
        << QStringList {QStringLiteral("2023-03-31T00:00:00Z"), QStringLiteral("2023-03-30T23:59:59Z"),
               QStringLiteral("2023-03-25T00:00:00Z"), QStringLiteral("2023-03-24T23:59:59.999Z"),
               QStringLiteral("2023-03-01T09:00:00Z"), QStringLiteral("2023-02-28T00:00:00Z"),
               QStringLiteral("2023-02-27T23:59:59Z"), QStringLiteral("2023-04-02T08:00:00Z")}
        << QStringLiteral("Today=0,7;Yesterday=1;This Week=2;Last Month=3,4,5;February 2023=6");

    // Summer time starts on 26 March 2023 in Berlin: the week boundary is
    // 25 March 00:00 CET (23:00 UTC), an hour off a naive 6 x 24 hours.
    QTest::newRow("berlin week across dst")
        << QByteArray("Europe/Berlin") << QStringLiteral("2023-03-31T12:00:00+02:00")
        << QStringList {QStringLiteral("2023-03-30T22:00:00Z"), QStringLiteral("2023-03-30T21:59:59Z"),
               QStringLiteral("2023-03-24T23:00:00Z"), QStringLiteral("2023-03-24T22:59:59Z"),
               QStringLiteral("2023-02-27T23:00:00Z"), QStringLiteral("2023-02-27T22:59:59Z")}
        << QStringLiteral("Today=0;Yesterday=1;This Week=2;Last Month=3,4;February 2023=5");

    // The day after the change: yesterday began at 00:00 CET, 25 hours before today.
    QTest::newRow("berlin yesterday across dst")
        << QByteArray("Europe/Berlin") << QStringLiteral("2023-03-27T10:00:00Z")
        << QStringList {QStringLiteral("2023-03-26T22:00:00Z"), QStringLiteral("2023-03-26T21:59:59Z"),
               QStringLiteral("2023-03-25T23:00:00Z"), QStringLiteral("2023-03-25T22:59:59Z")}
        << QStringLiteral("Today=0;Yesterday=1,2;This Week=3");

    // A time that does not parse is the distant past: the month group of
    // January of year 1, after every other.
    QTest::newRow("months newest first, unparsable in the distant past")
        << QByteArray("UTC") << QStringLiteral("2024-05-15T12:00:00Z")
        << QStringList {QStringLiteral("2023-11-10T10:00:00Z"), QStringLiteral("2024-02-03T10:00:00Z"),
               QStringLiteral("not a date"), QStringLiteral("2024-03-20T10:00:00Z"),
               QStringLiteral("2024-02-10T10:00:00Z"), QStringLiteral("2024-03-02 10:00:00"),
               QStringLiteral("2024-03-01T10:00:00Z"), QString()}
        << QStringLiteral("March 2024=3,6;February 2024=1,4;November 2023=0;January 1=2,5,7");
    QTest::newRow("distant past in a zone west of UTC")
        << QByteArray("America/New_York") << QStringLiteral("2024-05-15T12:00:00Z")
        << QStringList {QStringLiteral("yesterday"), QStringLiteral("2024-05-15T11:00:00Z")}
        << QStringLiteral("Today=1;January 1=0");

    // The service's order is not time order: each group keeps it, the list
    // never sorts.
    QTest::newRow("inside a group the service's order")
        << QByteArray("UTC") << QStringLiteral("2024-05-15T18:00:00Z")
        << QStringList {QStringLiteral("2024-05-15T09:00:00Z"), QStringLiteral("2024-05-15T11:00:00Z"),
               QStringLiteral("2024-05-15T12:00:00+02:00"), QStringLiteral("2024-05-15T10:00:00Z"),
               QStringLiteral("2024-05-15T17:30:00Z"), QStringLiteral("2024-04-02T10:00:00Z"),
               QStringLiteral("2024-04-20T10:00:00Z"), QStringLiteral("2024-04-11T10:00:00Z")}
        << QStringLiteral("Today=0,1,2,3,4;Last Month=6;April 2024=5,7");

    // A month group is the month in the user's zone, not in UTC.
    QTest::newRow("berlin month title") << QByteArray("Europe/Berlin") << QStringLiteral("2024-06-20T12:00:00Z")
                                        << QStringList {QStringLiteral("2024-02-29T23:30:00Z"),
                                               QStringLiteral("2024-02-29T22:30:00Z")}
                                        << QStringLiteral("March 2024=0;February 2024=1");

    // On a day whose midnight comes twice (the clocks go back from 1:00 to
    // 0:00), the day begins at the first: its first hour is not the day before.
    QTest::newRow("havana, midnight twice")
        << QByteArray("America/Havana") << QStringLiteral("2015-11-01T17:00:00Z")
        << QStringList {QStringLiteral("2015-11-01T04:30:00Z"), QStringLiteral("2015-11-01T04:00:00Z"),
               QStringLiteral("2015-11-01T03:59:59Z")}
        << QStringLiteral("Today=0,1;Yesterday=2");
    QTest::newRow("azores, midnight twice")
        << QByteArray("Atlantic/Azores") << QStringLiteral("2015-10-25T13:00:00Z")
        << QStringList {QStringLiteral("2015-10-25T01:30:00Z"), QStringLiteral("2015-10-25T00:30:00Z"),
               QStringLiteral("2015-10-24T23:59:59Z")}
        << QStringLiteral("Today=0,1;Yesterday=2");
    // A month that begins with such a day has one heading, newest first.
    QTest::newRow("havana, a month beginning at midnight twice")
        << QByteArray("America/Havana") << QStringLiteral("2016-02-15T17:00:00Z")
        << QStringList {QStringLiteral("2015-11-01T06:00:00Z"), QStringLiteral("2015-11-01T04:30:00Z"),
               QStringLiteral("2015-11-01T03:30:00Z")}
        << QStringLiteral("November 2015=0,1;October 2015=2");
    // A zone from a POSIX rule with summer time (TZ set so), with a time
    // that does not parse: the year-1 month is worked out all the same.
    QTest::newRow("posix rule, distant past")
        << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << QStringLiteral("2024-05-15T12:00:00Z")
        << QStringList {QStringLiteral("not a date"), QStringLiteral("2024-05-15T11:00:00Z"),
               QStringLiteral("2024-02-10T10:00:00Z"), QStringLiteral("0001-01-05T10:00:00Z")}
        << QStringLiteral("Today=1;February 2024=2;January 1=0,3");

    QTest::newRow("empty") << QByteArray("UTC") << QStringLiteral("2024-05-15T12:00:00Z") << QStringList {}
                           << QString();
}

void TestDateGrouping::groups()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, now);
    QFETCH(QStringList, createdAt);
    QFETCH(QString, expected);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    const auto clock = QDateTime::fromString(now, Qt::ISODate);
    QVERIFY(clock.isValid());
    QCOMPARE(render(groupByDate(createdAt, clock, tz, QLocale(QLocale::English, QLocale::UnitedStates))), expected);
}

// A month's heading is its full name and year as the user's locale writes
// them, the year in its own digits.
void TestDateGrouping::monthTitlesInTheUsersLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("title");
    QTest::newRow("english") << u"en_US"_qs << u"2024-11-10T10:00:00Z"_qs << u"November 2024"_qs;
    QTest::newRow("german") << u"de_DE"_qs << u"2024-11-10T10:00:00Z"_qs << u"November 2024"_qs;
    QTest::newRow("french") << u"fr_FR"_qs << u"2024-11-10T10:00:00Z"_qs << u"novembre 2024"_qs;
    QTest::newRow("japanese") << u"ja_JP"_qs << u"2024-11-10T10:00:00Z"_qs << u"2024年11月"_qs;
    QTest::newRow("distant past, no padded year") << u"en_US"_qs << u"not a date"_qs << u"January 1"_qs;
}

void TestDateGrouping::monthTitlesInTheUsersLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, createdAt);
    QFETCH(QString, title);
    const QList<DateGroup> groups = groupByDate(
        {createdAt}, QDateTime(QDate(2025, 5, 15), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc(), QLocale(locale));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().title, title);
}

QTEST_GUILESS_MAIN(TestDateGrouping)
#include "tst_dategrouping.moc"
