// Journeys that count what the app asks the service for while it runs: a
// library left open follows the statuses it shows, not the whole account.
#include "Journey.h"

#include <QGuiApplication>
#include "TestTime.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString atlas = u"Project Atlas kickoff"_s; // summarizing in the demo account
const QString review = u"Design review"_s; // transcribing in the demo account

// How often the list, the folders and the workspaces were asked for.
struct Fetches
{
    qsizetype list = 0;
    qsizetype folders = 0;
    qsizetype orgs = 0;

    static Fetches of(const Journey &j)
    {
        return {j.received("GET", u"/recordings"_s).size(), j.received("GET", u"/folders"_s).size(),
            j.received("GET", u"/orgs"_s).size()};
    }
    bool operator==(const Fetches &) const = default;
    [[nodiscard]] QByteArray text() const
    {
        return QByteArray("list ") + QByteArray::number(list) + " folders " + QByteArray::number(folders) + " orgs "
            + QByteArray::number(orgs);
    }
};

// The library's refreshes of its own so far: asking for a followed status, or
// for the whole list again beyond `listBefore`.
qsizetype refreshes(const Journey &j, const QString &statusPath, qsizetype listBefore)
{
    return j.received("GET", statusPath).size() + j.received("GET", u"/recordings"_s).size() - listBefore;
}

} // namespace

class FetchJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pollsAskForTheStatusesFollowed();
    void ownChangesAndFinishedProcessingStillShow();
};

// Left open on recordings the service is working on, the library asks for
// their statuses, not for the list, the folders and the workspaces again;
// opening a recording asks for the workspaces once, as its page's own list.
void FetchJourneys::pollsAskForTheStatusesFollowed()
{
    Journey j;
    j.launch();
    QVERIFY2(
        j.waitFor([&] { return j.cardStatus(atlas) == u"Summarizing"_s; }, 10000), qPrintable(j.cardStatus(atlas)));
    QVERIFY(j.waitForText(u"Work"_s, 10000)); // the folders came
    QVERIFY(j.waitFor([&] { return Fetches::of(j).orgs > 0; }, 10000));
    const Fetches atLaunch = Fetches::of(j);
    const QString atlasStatus = u"/recordings/%1/status"_s.arg(j.recordingId(atlas));
    const QString reviewStatus = u"/recordings/%1/status"_s.arg(j.recordingId(review));

    // Several status-poll periods pass (up to a minute apart while nothing
    // moves on); the account's time moves on with them.
    const auto followed = [&](qsizetype period) {
        return QByteArray("the library stopped following the statuses: period ") + QByteArray::number(period) + ", "
            + QByteArray::number(j.received("GET", atlasStatus).size()) + " and "
            + QByteArray::number(j.received("GET", reviewStatus).size()) + " status requests, " + Fetches::of(j).text();
    };
    for (qsizetype period = 1; period <= 3; ++period) {
        j.advanceClock(60);
        QVERIFY2(j.waitFor(
                     [&] {
                         return refreshes(j, atlasStatus, atLaunch.list) >= period
                             && refreshes(j, reviewStatus, atLaunch.list) >= period;
                     },
                     70000),
            followed(period).constData());
    }
    QVERIFY2(Fetches::of(j) == atLaunch,
        (Fetches::of(j).text() + " after the polls, " + atLaunch.text() + " at launch").constData());
    QVERIFY(j.received("GET", atlasStatus).size() >= 3);
    QVERIFY(j.received("GET", reviewStatus).size() >= 3);
    QCOMPARE(j.cardStatus(atlas), u"Summarizing"_s);

    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitForText(u"AI Summary"_s, 10000));
    QVERIFY2(j.waitFor([&] { return Fetches::of(j).orgs > atLaunch.orgs; }, 10000),
        "the page never asked for the workspaces");
    // A poll after the page came; the page is on screen with the list beside it.
    const qsizetype polled = refreshes(j, atlasStatus, atLaunch.list);
    j.advanceClock(60);
    QVERIFY2(j.waitFor([&] { return refreshes(j, atlasStatus, atLaunch.list) > polled; }, 40000),
        "the library stopped following the statuses");
    Fetches withPage = atLaunch;
    ++withPage.orgs;
    QVERIFY2(Fetches::of(j) == withPage,
        (Fetches::of(j).text() + " with a recording open, " + atLaunch.text() + " at launch").constData());
}

// A change of the user's own shows at once, and a recording the service
// finishes shows as ready by itself, with the list then asked for again.
void FetchJourneys::ownChangesAndFinishedProcessingStillShow()
{
    Journey j;
    j.launch();
    QVERIFY2(
        j.waitFor([&] { return j.cardStatus(atlas) == u"Summarizing"_s; }, 10000), qPrintable(j.cardStatus(atlas)));
    QVERIFY(j.waitForText(u"Work"_s, 10000));

    j.clickNamed(u"newFolder"_s);
    QVERIFY(j.waitForText(u"Folder name"_s));
    QVERIFY2(j.waitFor([] {
        const QObject *field = QGuiApplication::focusObject();
        return field && field->inherits("QQuickTextInput");
    }),
        "the folder's name field never took the keyboard");
    j.type(u"Errands"_s);
    j.clickText(u"Create"_s);
    QVERIFY(j.waitFor([&] { return j.demo.folders().size() == 3; }, 10000));
    // The new chip comes last in the strip, possibly past its edge.
    QVERIFY2(j.scrollUntilShown(
                 j.named(u"folderStrip"_s), [&] { return j.textIn(u"folderStrip"_s, u"Errands"_s); }, 20),
        "the new folder does not show");
    QCOMPARE(j.demo.folders().size(), 3);

    const qsizetype listBefore = j.received("GET", u"/recordings"_s).size();
    QList<QJsonObject> &recordings = j.demo.recordings();
    for (QJsonObject &r : recordings) {
        if (r.value(u"title"_s).toString() != atlas)
            continue;
        r.insert(u"status"_s, u"ready"_s);
        r.insert(u"transcript_status"_s, u"done"_s);
        r.insert(u"summary_status"_s, u"done"_s);
        j.demo.makeContent(r.value(u"id"_s).toString());
    }
    j.advanceClock(60);
    QVERIFY2(j.waitFor([&] { return j.cardStatus(atlas) == u"Ready"_s; }, 40000),
        qPrintable(u"the card still says \"%1\""_s.arg(j.cardStatus(atlas))));
    QVERIFY2(j.waitFor([&] { return j.received("GET", u"/recordings"_s).size() > listBefore; }, 10000),
        "a finished recording did not bring the list again");
    // The other one is still being worked on, and still shown so.
    QCOMPARE(j.cardStatus(review), u"Transcribing"_s);
}

QUILLET_JOURNEY_MAIN(FetchJourneys)
#include "tst_fetch.moc"
