/*
 * Checks how RecordingListModel turns recordings and date groups into rows, card texts and change
 * signals. The tests hand the model a list of recordings plus groups that hold indices into that
 * list, then read the rows back through roles. Appending a page is judged against a second model
 * laid out in one go, with signal spies counting how the rows arrived. Clocks are pinned so that
 * relative ages come out the same on every run.
 */
#include <QTest>

#include "design/Format.h"
#include "library/RecordingListModel.h"
#include "design/SingletonInstance.h"
#include "library/DateGrouping.h"

#include <QSignalSpy>

using namespace quillet;

class TestRecordingList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cardTexts_data();
    void cardTexts();
    void rowsFollowGroups();
    void appendedPagesJoinTheirGroups_data();
    void appendedPagesJoinTheirGroups();
    void agesFollowTheAppsClock();
};

namespace {

// The title is built from the id, so id "a" reads "Standup a" in the expected labels. The default
// creation time is two hours before the noon that cardTexts pins.
Recording make(const QString &id, const QString &useCase, const QString &status, double seconds,
    const QString &createdAt = QStringLiteral("2024-05-01T10:00:00Z"))
{
    Recording r;
    r.id = id;
    r.title = QStringLiteral("Standup ") + id;
    r.useCaseType = useCase;
    r.status = status;
    r.durationSeconds = seconds;
    r.createdAt = createdAt;
    return r;
}

} // namespace

void TestRecordingList::cardTexts_data()
{
    QTest::addColumn<QString>("useCase");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("label");

    // 95 seconds is 1:35, and 10:00 seen from 12:00 is two hours ago.
    QTest::newRow("ready with duration") << "meeting"
                                         << "ready" << 95.0 << "2024-05-01T10:00:00Z"
                                         << "Standup a, Meeting, 2 hours ago, 1:35, Ready";
    // A duration of zero drops its part of the label together with the comma.
    QTest::newRow("no duration") << "doctor"
                                 << "summarizing" << 0.0 << "2024-05-01T10:00:00Z"
                                 << "Standup a, Doctor Visit, 2 hours ago, Summarizing";
    // Unrecognized use cases and statuses fall back to General and Uploaded, and a negative
    // duration is left out just as zero is.
    QTest::newRow("unknown words") << "karaoke"
                                   << "melting" << -3.0 << "2024-05-01T10:00:00Z"
                                   << "Standup a, General, 2 hours ago, Uploaded";
    // A date that can't be parsed keeps its place as an empty part, hence the two commas in a row,
    // unlike a missing duration. 3601 seconds also shows the form with hours, 1:00:01.
    QTest::newRow("bad date") << "class"
                              << "failed" << 3601.0 << "yesterday-ish"
                              << "Standup a, Class, , 1:00:01, Failed";
}

void TestRecordingList::cardTexts()
{
    QFETCH(QString, useCase);
    QFETCH(QString, status);
    QFETCH(double, seconds);
    QFETCH(QString, createdAt);
    QFETCH(QString, label);

    RecordingListModel model;
    model.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()); });
    model.apply({make(QStringLiteral("a"), useCase, status, seconds, createdAt)}, {{QStringLiteral("Today"), {0}}});
    QCOMPARE(model.data(model.index(0), RecordingListModel::AccessibleLabelRole).toString(), label);
}

void TestRecordingList::rowsFollowGroups()
{
    RecordingListModel model;
    // Row order comes from the groups, not from the list: index 2 stands in the first group, so
    // "c" becomes row 0, ahead of "a" and "b".
    model.apply({make(QStringLiteral("a"), {}, {}, 0), make(QStringLiteral("b"), {}, {}, 0),
                    make(QStringLiteral("c"), {}, {}, 0)},
        {{QStringLiteral("Today"), {2}}, {QStringLiteral("March 2024"), {0, 1}}});
    QCOMPARE(model.rowCount(), 3);
    QStringList seen;
    for (int row = 0; row < 3; ++row)
        seen << model.data(model.index(row), RecordingListModel::IdRole).toString() + u'/'
                + model.data(model.index(row), RecordingListModel::SectionRole).toString();
    QCOMPARE(seen,
        (QStringList {QStringLiteral("c/Today"), QStringLiteral("a/March 2024"), QStringLiteral("b/March 2024")}));
}

void TestRecordingList::appendedPagesJoinTheirGroups_data()
{
    QTest::addColumn<QStringList>("shown"); // created-at times of the rows shown
    QTest::addColumn<QStringList>("page"); // and of the next page
    // Counts runs of adjacent new rows, not recordings. In the first case the page's three
    // recordings all land below the two shown, so one insert covers them.
    QTest::addColumn<int>("inserts");
    // Today, yesterday, then older months, on 15 May 2024.
    QTest::newRow("newest first: one insert at the end")
        << QStringList {"2024-05-15T10:00:00Z", "2024-05-14T10:00:00Z"}
        << QStringList {"2024-05-14T09:00:00Z", "2024-03-10T10:00:00Z", "2024-02-01T10:00:00Z"} << 1;
    // Ids 0 and 1 are shown and the page brings 2 to 5. The result is 0, 4, 2, 3, 1, 5: three rows
    // go in between the shown ones and one after them, which makes two inserts.
    QTest::newRow("a page reaching back into the groups above")
        << QStringList {"2024-05-15T10:00:00Z", "2024-03-10T10:00:00Z"}
        << QStringList {"2024-05-14T10:00:00Z", "2024-04-02T10:00:00Z", "2024-05-15T09:00:00Z", "2024-02-01T10:00:00Z"}
        << 2;
}

// A next page leaves the rows shown alone and lays its own out as the whole
// list laid out afresh would.
void TestRecordingList::appendedPagesJoinTheirGroups()
{
    QFETCH(QStringList, shown);
    QFETCH(QStringList, page);
    QFETCH(int, inserts);
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0), QTimeZone::utc());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Ids count on from the given offset, so a page's recordings carry the same ids here as in the
    // list laid out afresh, and the rows can be compared as text.
    const auto recordings = [](const QStringList &createdAt, qsizetype from) {
        QList<Recording> list;
        for (qsizetype i = 0; i < createdAt.size(); ++i)
            list << make(QString::number(from + i), {}, {}, 0, createdAt.at(i));
        return list;
    };
    const auto rows = [](const RecordingListModel &model) {
        QStringList seen;
        for (int row = 0; row < model.rowCount(); ++row)
            seen << model.data(model.index(row), RecordingListModel::IdRole).toString() + u'/'
                    + model.data(model.index(row), RecordingListModel::SectionRole).toString();
        return seen;
    };
    RecordingListModel model;
    model.replace(recordings(shown, 0), groupByDate(shown, now, QTimeZone::utc(), english));
    // The spies are attached after replace, so they record only what append emits.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The page is grouped by itself, so its group indices start at 0 within the page, not within
    // the whole list.
    model.append(recordings(page, shown.size()), groupByDate(page, now, QTimeZone::utc(), english));

    RecordingListModel afresh;
    afresh.replace(recordings(shown, 0) + recordings(page, shown.size()),
        groupByDate(shown + page, now, QTimeZone::utc(), english));
    QCOMPARE(rows(model), rows(afresh));
    // A reset or a dataChanged would mean the shown rows were disturbed, even if the final layout
    // matched.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(inserted.size(), inserts);
}

// Without a clock of its own the list reads the app's, the one the dashboard
// reads, and writes its ages again on each of its ticks, as the dashboard does.
void TestRecordingList::agesFollowTheAppsClock()
{
    QDateTime now(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    // The clock captures now by reference, so changing the variable later moves the app's time.
    Format format([&] { return now; });
    // A short tick lets the wait below end quickly.
    format.setTickInterval(std::chrono::milliseconds(20));
    SingletonInstance<Format>::install(&format);
    RecordingListModel model;
    model.apply({make(QStringLiteral("a"), {}, {}, 0, QStringLiteral("2024-05-01T11:59:15Z"))},
        {{QStringLiteral("Today"), {0}}});
    const auto age = [&] { return model.data(model.index(0), RecordingListModel::DateTextRole).toString(); };
    QCOMPARE(age(), QStringLiteral("45 seconds ago"));
    QCOMPARE(age(), format.relativeDate(QStringLiteral("2024-05-01T11:59:15Z")));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The age grows from 45 to 105 seconds, which reads as 1 minute because the rest is cut off.
    // The text is announced on the next tick, which needs the event loop that wait runs.
    now = now.addSecs(60);
    QVERIFY(changed.wait());
    // The third argument of dataChanged lists the changed roles.
    const QList<int> roles = changed.constFirst().at(2).value<QList<int>>();
    QVERIFY(roles.contains(RecordingListModel::DateTextRole));
    // The accessible label contains the age as well, so it has to be announced along with the date
    // text.
    QVERIFY(roles.contains(RecordingListModel::AccessibleLabelRole));
    QCOMPARE(age(), QStringLiteral("1 minute ago"));
    SingletonInstance<Format>::install(nullptr);
}

QTEST_GUILESS_MAIN(TestRecordingList)
#include "tst_recordinglist.moc"
