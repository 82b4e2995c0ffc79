/*
 * Pins the exact texts written for durations, relative and absolute dates and running times,
 * mostly through tables of input and expected text. The date tables pass a fixed time and an
 * explicit locale to free functions, so neither the current time nor the user's language matters.
 * Format is checked apart from them, with its time coming from a callback and its language from
 * the default locale. The last test formats dates while a thread pool prepares the formatters.
 */
#include "design/Format.h"

#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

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
    void runningTime_data();
    void runningTime();
    void isoTexts_data();
    void isoTexts();
    void clockIsInjected();
    void preparedOnAWorker();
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
    // Rounding comes before the split into fields, so it carries over: 59.5 becomes 60 s and reads
    // 1:00, and 3599.5 becomes 3600 s and gains an hours field.
    QTest::newRow("59.5") << 59.5 << "1:00";
    QTest::newRow("75") << 75.0 << "1:15";
    QTest::newRow("3599.4") << 3599.4 << "59:59";
    QTest::newRow("3599.5") << 3599.5 << "1:00:00";
    QTest::newRow("3725") << 3725.0 << "1:02:05";
    QTest::newRow("86399") << 86399.0 << "23:59:59";
    // Hours are not folded into days: 90000 / 3600 = 25.
    QTest::newRow("90000") << 90000.0 << "25:00:00";
    // A value past the range of qint64 is held at its maximum, 9223372036854775807 s. That is
    // 2562047788015215 hours and 1807 s, hence 30:07.
    QTest::newRow("huge stays text") << 1e300 << "2562047788015215:30:07";
}

void FormatTest::duration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
}

namespace {
// Language and country are both fixed because the country decides the date order and the 12 or 24
// hour clock the tables expect.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);
// ICU's English times put a narrow no-break space before AM and PM.
QString en(const char *text)
{
    return QString::fromUtf8(text)
        .replace(QStringLiteral(" PM"), QStringLiteral("\u202fPM"))
        .replace(QStringLiteral(" AM"), QStringLiteral("\u202fAM"));
}
} // namespace

void FormatTest::relativeDate_data()
{
    // Age counts back from now: positive is in the past, negative is ahead.
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("this very second") << qint64(0) << "in 0 seconds"
                                      << "in 0 Sekunden";
    QTest::newRow("30 s ahead") << qint64(-30) << "in 30 seconds"
                                << "in 30 Sekunden";
    QTest::newRow("a minute ahead") << qint64(-60) << "in 1 minute"
                                    << "in 1 Minute";
    QTest::newRow("one second old") << qint64(1) << "1 second ago"
                                    << "vor 1 Sekunde";
    QTest::newRow("seconds") << qint64(45) << "45 seconds ago"
                             << "vor 45 Sekunden";
    // Started units are cut, not rounded up: 61 s is one minute, and 3 hours and 10 s is 3 hours.
    QTest::newRow("one minute") << qint64(61) << "1 minute ago"
                                << "vor 1 Minute";
    QTest::newRow("hours") << qint64(3 * 3600 + 10) << "3 hours ago"
                           << "vor 3 Stunden";
    // The switch to a written date sits at 6 * 86400 = 518400 s. One second less still counts as 5
    // whole days.
    QTest::newRow("last relative second") << qint64(518399) << "5 days ago"
                                          << "vor 5 Tagen";
    QTest::newRow("six days is absolute") << qint64(518400) << en("Feb 24, 2026, 3:05 PM") << "24.02.2026, 15:05";
    QTest::newRow("future days") << qint64(-2 * 86400) << "in 2 days"
                                 << "in 2 Tagen";
    // The six-day limit holds for the past only; 90 days ahead is still told relative to now.
    QTest::newRow("months ahead stays relative") << qint64(-90 * 86400) << "in 3 months"
                                                 << "in 3 Monaten";
}

void FormatTest::relativeDate()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, english);
    QFETCH(QString, german);
    const QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    // The :: is needed: the fetched QString of the same name hides the file's locale.
    QCOMPARE(formatRelativeDate(now.addSecs(-ageSeconds), now, ::english), english);
    QCOMPARE(formatRelativeDate(now.addSecs(-ageSeconds), now, ::german), german);
}

void FormatTest::runningTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("english");
    QTest::newRow("nothing yet") << qint64(0) << "0 sec";
    QTest::newRow("seconds") << qint64(42) << "42 sec";
    QTest::newRow("minutes and seconds") << qint64(303) << "5 min, 3 sec";
    QTest::newRow("whole minutes") << qint64(300) << "5 min";
    // Two units at most are written, largest first. 3725 s is 1 h 2 min 5 s, and the 5 s are
    // dropped.
    QTest::newRow("hours and minutes") << qint64(3725) << "1 hr, 2 min";
    QTest::newRow("days and hours") << qint64(3 * 86400 + 4 * 3600 + 59) << "3 days, 4 hr";
    QTest::newRow("weeks and days") << qint64(8 * 86400) << "1 wk, 1 day";
    // Two years of 365 days leave 70 of the 800 days, enough for two months.
    QTest::newRow("years") << qint64(800 * 86400) << "2 yrs, 2 mths";
    QTest::newRow("ahead reads as its size") << qint64(-42) << "42 sec";
}

void FormatTest::runningTime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, english);
    QCOMPARE(formatRunningTime(seconds, ::english), english);
    QVERIFY(!formatRunningTime(seconds, ::german).isEmpty());
    // The smallest qint64 has no positive counterpart, so taking its size by plain negation would
    // overflow. Only some text is asked for, not a particular one.
    QVERIFY(!formatRunningTime(std::numeric_limits<qint64>::min(), ::english).isEmpty());
}

void FormatTest::isoTexts_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("absolute");
    QTest::newRow("whole seconds") << "2026-03-02T14:05:00Z" << english << "1 hour ago" << en("Mar 2, 2026, 2:05 PM");
    // The offset is applied before writing: 16:04:30 at +02:00 is 14:04:30 UTC, a little over an
    // hour before now. The absolute text drops the seconds.
    QTest::newRow("fraction and offset") << "2026-03-02T16:04:30.250+02:00" << english << "1 hour ago"
                                         << en("Mar 2, 2026, 2:04 PM");
    // Past the six-day limit both functions write the same text.
    QTest::newRow("old") << "2025-12-25T09:00:00Z" << english << en("Dec 25, 2025, 9:00 AM")
                         << en("Dec 25, 2025, 9:00 AM");
    QTest::newRow("German") << "2026-03-02T14:05:00Z" << german << "vor 1 Stunde"
                            << "02.03.2026, 14:05";
    QTest::newRow("German, old") << "2025-12-16T09:00:00Z" << german << "16.12.2025, 09:00"
                                 << "16.12.2025, 09:00";
    // The C locale writes English.
    QTest::newRow("C") << "2026-03-02T14:05:00Z" << QLocale::c() << "1 hour ago" << en("Mar 2, 2026, 2:05 PM");
    QTest::newRow("empty") << "" << english << ""
                           << "";
    QTest::newRow("malformed") << "yesterday" << english << ""
                               << "";
    // A time without a zone is not assumed to be UTC or local; like malformed text, it gives an
    // empty string.
    QTest::newRow("no zone") << "2026-03-02T14:05:00" << english << ""
                             << "";
}

void FormatTest::isoTexts()
{
    QFETCH(QString, iso);
    QFETCH(QLocale, locale);
    QFETCH(QString, relative);
    QFETCH(QString, absolute);
    const QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    QCOMPARE(formatRelativeDate(QStringView(iso), now, locale), relative);
    QCOMPARE(formatAbsoluteDate(QStringView(iso), locale), absolute);
}

// What screens show: the app's clock, and the user's locale.
void FormatTest::clockIsInjected()
{
    QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    // The callback holds a reference to now, so changing the variable below moves the clock of
    // this same Format object.
    Format format([&now] { return now; });
    const QString iso = QStringLiteral("2026-02-24T15:05:01Z");
    // From 24 February 15:05:01 to 2 March 15:05:00 is 518399 s, one second short of the limit.
    // Moving now on by a second crosses it.
    QCOMPARE(format.relativeDate(iso), QStringLiteral("5 days ago"));
    QCOMPARE(format.relativeDateTime(now.addSecs(30)), QStringLiteral("in 30 seconds"));
    now = now.addSecs(1);
    QCOMPARE(format.relativeDate(iso), en("Feb 24, 2026, 3:05 PM"));

    // The object made earlier must follow the new default, so the locale cannot be fixed at
    // construction.
    QLocale::setDefault(german);
    // A failing QCOMPARE returns from the function at once; the guard puts the default locale back
    // on that path too, so later tests don't run in German.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    QCOMPARE(format.relativeDate(iso), QStringLiteral("24.02.2026, 15:05"));
    QCOMPARE(format.absoluteDate(iso), QStringLiteral("24.02.2026, 15:05"));
    // Back below the limit, this time to see the relative form in German.
    now = now.addSecs(-1);
    QCOMPARE(format.relativeDate(iso), QStringLiteral("vor 5 Tagen"));
}

// The app makes the formatters on a worker at start-up while screens may
// already be writing dates: either side may make them, and both write the same.
void FormatTest::preparedOnAWorker()
{
    const QDateTime now(QDate(2026, 3, 2), QTime(15, 5), Qt::UTC);
    QThreadPool pool;
    // Each task captures its locale by value, since the reference points into a list that is gone
    // when the loop ends.
    for (const QLocale &locale : {::german, ::english})
        pool.start([locale] { prepareDateFormatters(locale); });
    // Nothing waits for the pool first, so these calls may come before, during or after the
    // preparation, and the texts must be the same each time.
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(formatRelativeDate(now.addSecs(-45), now, ::german), QStringLiteral("vor 45 Sekunden"));
        QCOMPARE(formatAbsoluteDate(now, ::english), en("Mar 2, 2026, 3:05 PM"));
    }
    // Fails if the tasks have not finished within 10 seconds.
    QVERIFY(pool.waitForDone(10000));
}

// A QCoreApplication is enough here, so the test needs no display.
QTEST_GUILESS_MAIN(FormatTest)
#include "tst_format.moc"
