// Upcoming calendar meetings: the first three in the service's order, an
// empty list on any failure, the start label of a row, and when the list is
// loaded.
#include "TeamTestSupport.h"
#include "../app/AppTestSupport.h"
#include "../ask/AskTestSupport.h"

#include "design/Format.h"
#include "design/SingletonInstance.h"
#include "team/UpcomingMeetingsModel.h"

#include <QCoroTask>

#include <algorithm>
#include <QLocale>
#include <QSignalSpy>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// The fixed time that the label tests count from, 14:00 UTC, so their results do not depend on
// when they run.
const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(14, 0), Qt::UTC);

QStringList titles(const UpcomingMeetingsModel &m)
{
    QStringList out;
    for (const UpcomingMeeting &meeting : m.meetings())
        out << meeting.title;
    return out;
}

} // namespace

class UpcomingMeetingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The expected times such as "2:59 PM" need the US format,
    // whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void firstThreeInTheServiceOrder();
    void failureEmptiesTheList_data();
    void failureEmptiesTheList();
    void answerAfterLeavingIsDropped();
    void startLabel_data();
    void startLabel();
    void startTimeWithoutLocaleData();
    void readsTheApplicationClock();
    void loadsEachTimeItComesOnScreen();
};

void UpcomingMeetingsTest::firstThreeInTheServiceOrder()
{
    SessionFixture s;
    s.signInThroughRestore();
    QJsonArray five;
    // The number is also the day of the start, so the list arrives out of date order. Sorting by
    // start would give 1, 2, 3; keeping the service's order gives 5, 1, 4.
    for (int i : {5, 1, 4, 2, 3})
        five.append(meetingJson(QStringLiteral("m%1").arg(i), QStringLiteral("Meeting %1").arg(i),
            QStringLiteral("2025-03-0%1T09:00:00Z").arg(i)));
    s.fake.answer("GET", "/calendar/upcoming", Reply::json(200, five));
    UpcomingMeetingsModel model;
    model.setAppState(s.state.get());
    QCoro::waitFor(model.load());
    QCOMPARE(titles(model), (QStringList {"Meeting 5", "Meeting 1", "Meeting 4"}));
    // No query at all: the limit of three is applied by the model and not asked of the service.
    QCOMPARE(s.fake.lastRequest().rawQuery, std::nullopt);
    QCOMPARE(s.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored"));
}

// The number is an index into the replies array of the test, so rows and replies must stay in the
// same order.
void UpcomingMeetingsTest::failureEmptiesTheList_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("error status") << 0;
    QTest::newRow("malformed answer") << 1;
    QTest::newRow("dropped connection") << 2;
    QTest::newRow("empty list") << 3;
}

void UpcomingMeetingsTest::failureEmptiesTheList()
{
    QFETCH(int, failure);
    ClientFixture f;
    // The first load must bring one meeting, otherwise an empty list after the second would prove
    // nothing.
    f.fake.answerOnce("GET", "/calendar/upcoming",
        Reply::json(200, QJsonArray {meetingJson("m1", "Standup", "2025-03-04T14:30:00Z")}));
    // The second reply is valid JSON with status 200, but its title is a number, so it fails only
    // when the meeting is read.
    const Reply replies[] = {Reply::error(500, "Calendar unavailable."),
        Reply::raw(200, "[{\"id\": \"m1\", \"title\": 7, \"start\": \"x\"}]", "application/json"), Reply::drop(),
        Reply::json(200, QJsonArray {})};
    f.fake.answer("GET", "/calendar/upcoming", replies[failure]);
    UpcomingMeetingsModel model;
    model.setApi(f.api.get());
    QCoro::waitFor(model.load());
    QCOMPARE(model.meetings().size(), 1);
    // Set up after the first load, so it counts only the change made by the second.
    QSignalSpy changed(&model, &UpcomingMeetingsModel::meetingsChanged);
    QCoro::waitFor(model.load());
    QVERIFY(model.meetings().isEmpty());
    QCOMPARE(changed.count(), 1);
}

void UpcomingMeetingsTest::answerAfterLeavingIsDropped()
{
    ClientFixture f;
    f.fake.answer("GET", "/calendar/upcoming",
        Reply::json(200, QJsonArray {meetingJson("m1", "Standup", "2025-03-04T14:30:00Z")}).after(50ms));
    UpcomingMeetingsModel model;
    model.setApi(f.api.get());
    model.loadLater();
    // The request must have reached the service before cancel(), so that an answer really is on
    // its way when the model stops waiting.
    QVERIFY(f.fake.waitForRequests(1));
    model.cancel();
    // Without this wait the list would be empty simply because the answer had not come yet.
    QVERIFY(f.waitForAnswers(1));
    QVERIFY(model.meetings().isEmpty());
}

// Minutes are rounded to the nearest whole: 29 s gives 0 and "now", 30 s gives 1. At 59:29 the
// result is 59, while 59:30 rounds to 60 and switches to the time of day.
void UpcomingMeetingsTest::startLabel_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("label");
    QTest::newRow("29 s ahead") << "2025-03-04T14:00:29Z"
                                << "now";
    QTest::newRow("30 s ahead rounds up") << "2025-03-04T14:00:30Z"
                                          << "in 1 min";
    QTest::newRow("45 s ahead") << "2025-03-04T14:00:45Z"
                                << "in 1 min";
    QTest::newRow("30 s past") << "2025-03-04T13:59:30Z"
                               << "now";
    QTest::newRow("started 10 min ago") << "2025-03-04T13:50:00Z"
                                        << "now";
    QTest::newRow("years ago") << "2020-01-01T00:00:00Z"
                               << "now";
    // 16:05 at +02:00 is 14:05 UTC, five minutes after the fixed time; the 0.123 s is lost in
    // rounding.
    QTest::newRow("5 min, fraction and offset") << "2025-03-04T16:05:00.123+02:00"
                                                << "in 5 min";
    QTest::newRow("59:29 ahead") << "2025-03-04T14:59:29Z"
                                 << "in 59 min";
    // The seconds are cut off in the time of day, not rounded: 14:59:30 reads 2:59 and not 3:00.
    QTest::newRow("59:30 ahead shows the time") << "2025-03-04T14:59:30Z"
                                                << "2:59 PM";
    QTest::newRow("late today shows the time only") << "2025-03-04T23:59:00Z"
                                                    << "11:59 PM";
    QTest::newRow("tomorrow shows its time only") << "2025-03-05T09:00:00Z"
                                                  << "9:00 AM";
    QTest::newRow("just past midnight") << "2025-03-05T00:00:00Z"
                                        << "12:00 AM";
    QTest::newRow("a later day shows its time only") << "2025-03-06T09:00:00Z"
                                                     << "9:00 AM";
    // A start without a zone does not name a definite moment, so the label stays empty instead of
    // assuming one.
    QTest::newRow("blank instead of T, no zone") << "2025-03-04 14:30"
                                                 << "";
    QTest::newRow("no zone") << "2025-03-04T14:30:00"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void UpcomingMeetingsTest::startLabel()
{
    QFETCH(QString, start);
    QFETCH(QString, label);
    UpcomingMeetingsModel model;
    model.setClock([] { return now; });
    // A narrow no-break space may stand before AM/PM in newer locale data.
    QString got = model.startLabel(start);
    got.replace(QChar(0x202F), QLatin1Char(' '));
    QCOMPARE(got, label);
}

void UpcomingMeetingsTest::startTimeWithoutLocaleData()
{
    // The C locale's own short time has seconds; a meeting's start never shows them.
    QLocale::setDefault(QLocale::c());
    UpcomingMeetingsModel model;
    model.setClock([] { return now; });
    QString got = model.startLabel(QStringLiteral("2025-03-04T14:59:30Z"));
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the C locale to the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    got.replace(QChar(0x202F), QLatin1Char(' '));
    QCOMPARE(got, QStringLiteral("2:59 PM"));
}

void UpcomingMeetingsTest::readsTheApplicationClock()
{
    // Without a clock of its own the model reads the one every screen reads.
    Format format([] { return now; });
    SingletonInstance<Format>::install(&format);
    UpcomingMeetingsModel model;
    const QString label = model.startLabel(QStringLiteral("2025-03-04T14:05:00Z"));
    // Taken out before the comparison, which may return early. The installed pointer refers to a
    // local object and must not outlive this function.
    SingletonInstance<Format>::install(nullptr);
    QCOMPARE(label, QStringLiteral("in 5 min"));
}

// Visibility alone drives the loading here: the test never calls load() itself, it only switches
// setActive() and waits for the signal.
void UpcomingMeetingsTest::loadsEachTimeItComesOnScreen()
{
    ClientFixture f;
    f.fake.answer("GET", "/calendar/upcoming",
        Reply::json(200, QJsonArray {meetingJson("m1", "Standup", "2025-03-04T14:05:00Z")}));
    UpcomingMeetingsModel model;
    model.setApi(f.api.get());
    QSignalSpy changed(&model, &UpcomingMeetingsModel::meetingsChanged);

    // Coming on screen loads.
    model.setActive(true);
    QVERIFY(changed.wait());
    QCOMPARE(f.fake.requestCount(), 1);
    QCOMPARE(model.meetings().size(), 1);

    // Out of sight nothing is asked; back on screen, at once, and the list is replaced.
    model.setActive(false);
    // Changed while the model is out of sight, so only a fresh request on return can empty the
    // list.
    f.fake.answer("GET", "/calendar/upcoming", Reply::json(200, QJsonArray {}));
    model.setActive(true);
    QVERIFY(changed.wait());
    // Two requests in total, one for each time on screen; going out of sight added none.
    QCOMPARE(f.fake.requestCount(), 2);
    QVERIFY(model.meetings().isEmpty());
}

QTEST_GUILESS_MAIN(UpcomingMeetingsTest)
#include "tst_upcomingmeetings.moc"
