// Journeys through the calendar's upcoming meetings on the live screen and
// through the templates screen.
#include "Journey.h"
#include "TestTime.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <functional>

using namespace quillet::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

/// The minutes the row of the meeting titled `title` counts down ("in 4 min"
/// gives 4); -1 when the row is not drawn or says something else.
int minutesShown(const Journey &j, const QString &title)
{
    QQuickItem *titleItem = j.textItem(title);
    if (!titleItem || !titleItem->parentItem())
        return -1;
    for (QQuickItem *sibling : titleItem->parentItem()->childItems()) {
        if (sibling->objectName() != "startLabel"_L1)
            continue;
        const QRegularExpressionMatch m
            = QRegularExpression(u"^in (\\d+) min$"_s).match(sibling->property("text").toString());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    return -1;
}

/// Clicks the text once it stands still: a grid lays its cards out again
/// after it first draws them.
void clickSettled(const Journey &j, const QString &text)
{
    QVERIFY2(j.waitForText(text, 10000), qPrintable(u"\"%1\" was never drawn"_s.arg(text)));
    QRectF last;
    QElapsedTimer still;
    QVERIFY2(j.waitFor(
                 [&] {
                     const QQuickItem *item = j.textItem(text);
                     const QRectF now = item ? item->mapRectToScene(item->boundingRect()) : QRectF();
                     if (!item || now != last || !still.isValid())
                         still.start();
                     last = now;
                     return item && still.elapsed() >= 200;
                 },
                 5000),
        qPrintable(u"\"%1\" never stood still"_s.arg(text)));
    j.click(j.textItem(text));
}

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Settings, wheeled down to the calendar card's `name` once the card has
// read the calendar's status (it shows neither link before).
bool showCalendarLink(const Journey &j, const QString &name)
{
    j.goTo(u"Settings"_s);
    if (!Journey::waitFor([&] { return j.laidOut(name) != nullptr; }, 10000))
        return false;
    return j.scrollUntilShown(j.named(u"sectionLayer"_s), [&] { return j.named(name); });
}

} // namespace

class TeamJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void upcomingMeetingsLoadEachTimeTheScreenShows();
    void disconnectingTheCalendarOutlivesSettings();
    void aControlAtThePagesFootTakesItsClick();
    void notesComeFromTheRequestThatRan();
    void recordingsFailureIsToldByThePicker();
};

void TeamJourneys::upcomingMeetingsLoadEachTimeTheScreenShows()
{
    Journey j;
    j.demo.setCalendarConnected(false);
    // Only the first request for the list is answered with a meeting.
    j.fake.answerOnce("GET", u"/calendar/upcoming"_s,
        Reply::json(200,
            QJsonArray {
                QJsonObject {{"id", "meet-0"}, {"title", "Early review"}, {"start", iso(j.now().addSecs(7200))}}}));
    j.launch();
    // The live screen is made ahead, out of sight: its section asks nothing
    // until it comes on screen, so the first request is the one that shows.
    // Its layer holds it once it is whole, out of sight.
    const std::function<QQuickItem *(QQuickItem *)> liveLayer = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == u"liveLayer"_s)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = liveLayer(child))
                return found;
        }
        return nullptr;
    };
    QVERIFY2(j.waitFor(
                 [&] {
                     QQuickItem *layer = liveLayer(j.window()->contentItem());
                     return layer && layer->property("screen").value<QQuickItem *>() != nullptr;
                 },
                 20000),
        "the live screen was never made");
    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitForText(u"Early review"_s, 10000), "the list was asked for before the section came on screen");
    QCOMPARE(j.received("GET", u"/calendar/upcoming"_s).size(), 1);
    j.goTo(u"Library"_s);

    QVERIFY(showCalendarLink(j, u"calendarConnect"_s));
    j.clickNamed(u"calendarConnect"_s);
    QVERIFY(j.waitFor([&] { return j.demo.calendarConnected(); }, 5000));

    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitForText(u"Team standup"_s, 10000), "the calendar's meetings never showed on the live screen");
    QVERIFY(j.textItem(u"COMING UP"_s));
    const int first = minutesShown(j, u"Team standup"_s);
    QVERIFY2(first >= 4, qPrintable(u"the standup starts in %1 min"_s.arg(first)));

    // The next time the screen comes, the list is asked for again.
    j.fake.answer("GET", "/calendar/upcoming",
        Reply::json(200,
            QJsonArray {
                QJsonObject {{"id", "meet-1"}, {"title", "Design review"}, {"start", iso(j.now().addSecs(3600))}}}));
    j.goTo(u"Library"_s);
    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitForNoText(u"Team standup"_s, 10000), "the list was not asked for again");
    QVERIFY(j.waitForText(u"Design review"_s));

    // A failed load the next time: nothing shows, not even the heading.
    j.fake.answer("GET", "/calendar/upcoming", Reply::error(503, "The calendar is resting."));
    j.goTo(u"Library"_s);
    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitForNoText(u"Design review"_s, 10000), "a failed load kept the meetings");
    QVERIFY(!j.textItem(u"COMING UP"_s));
    QVERIFY(!j.textItem(u"The calendar is resting."_s));
    QVERIFY(!j.textItem(u"Try again"_s));
}

// The calendar is disconnected and the user goes to record before the
// service answers: once the section comes back on screen after the answer,
// the calendar's meetings are gone.
void TeamJourneys::disconnectingTheCalendarOutlivesSettings()
{
    Journey j;
    QObject holder;
    auto *gate = new QObject(&holder);
    j.fake.answerOnce("DELETE", u"/calendar/disconnect"_s, Reply::empty(204).heldUntil(gate));
    j.launch();
    QVERIFY(showCalendarLink(j, u"calendarDisconnect"_s));
    j.clickNamed(u"calendarDisconnect"_s);
    QVERIFY(j.waitFor([&] { return !j.received("DELETE", u"/calendar/disconnect"_s).isEmpty(); }));

    j.goTo(u"Live Transcription"_s);
    QVERIFY(j.waitForText(u"Team standup"_s, 10000));
    j.demo.setCalendarConnected(false);
    delete gate;
    // The answer reaches the app a moment after it is let go; on a busy
    // machine the section may come back before that, so it comes back until
    // the answer is in, each time as the user brings it back.
    QVERIFY2(j.waitFor(
                 [&] {
                     j.goTo(u"Library"_s);
                     j.goTo(u"Live Transcription"_s);
                     return j.waitForNoText(u"Team standup"_s, 2000);
                 },
                 20000),
        "the disconnected calendar's meetings stayed listed");
    QVERIFY(!j.textItem(u"COMING UP"_s));
}

// The last pixels of a scrolling page belong to what is drawn there: a
// control that the wheel left at the window's foot takes its click.
void TeamJourneys::aControlAtThePagesFootTakesItsClick()
{
    Journey j;
    j.launch();
    QVERIFY(showCalendarLink(j, u"calendarDisconnect"_s));
    QQuickItem *link = j.named(u"calendarDisconnect"_s);
    QQuickItem *page = Journey::scrollingView(link);
    QVERIFY(page);
    // The page stops with the link's centre 6 px (or half a pixel more) above the window's foot.
    const qreal top = std::floor(link->window()->height() - 6 - link->height() / 2);
    page->setProperty("contentY", page->property("contentY").toReal() + Journey::sceneRect(link).y() - top);
    QVERIFY(Journey::comesToRest(link));
    QCOMPARE(Journey::sceneRect(link).y(), top);
    j.clickNamed(u"calendarDisconnect"_s);
    QVERIFY2(j.waitFor([&] { return !j.received("DELETE", u"/calendar/disconnect"_s).isEmpty(); }),
        "the click at the page's foot never reached the link");
}

void TeamJourneys::notesComeFromTheRequestThatRan()
{
    Journey j;
    j.launch();
    // The notes take a while; meanwhile the user picks another template.
    j.fake.answer("POST", "/recordings/:id/templates/:template/generate",
        Reply::json(200,
            QJsonObject {{"template_id", "meeting_notes"},
                {"output", QJsonObject {{"Summary", "The team agreed on a delivery date."}}}})
            .after(std::chrono::milliseconds(within(4000))));
    j.goTo(u"Templates"_s);
    clickSettled(j, u"Meeting notes"_s);
    j.clickNamed(u"recordingPicker"_s);
    j.clickText(u"Weekly product sync"_s);
    j.clickText(u"Generate Meeting notes"_s);
    QVERIFY(j.waitFor(
        [&] { return !j.received("POST", u"/recordings/rec-01/templates/meeting_notes/generate"_s).isEmpty(); }));
    clickSettled(j, u"Study notes"_s);
    // The choice moved while the notes were still being made.
    QVERIFY(j.textItem(u"Generating…"_s));

    QVERIFY2(j.waitForText(u"The team agreed on a delivery date."_s, 15000), "the notes were dropped");
    // They show under their own heading.
    QVERIFY(j.textItem(u"Summary"_s));
    QVERIFY(j.textItem(u"Generate Study notes"_s));
    QCOMPARE(j.received("POST", u"/recordings/rec-01/templates/meeting_notes/generate"_s).size(), 1);

    // Saved, they are named after the template that made them.
    j.clickText(u"Download"_s);
    QVERIFY2(j.waitForText(u"meeting-notes.txt"_s), "the save dialog proposes another name");
    QVERIFY(!j.textItem(u"study-notes.txt"_s));
    j.key(Qt::Key_Escape);
    QVERIFY(j.waitForNoText(u"meeting-notes.txt"_s));
}

void TeamJourneys::recordingsFailureIsToldByThePicker()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    j.fake.answer("GET", "/recordings", Reply::error(503, "Recordings are resting."));
    j.goTo(u"Templates"_s);
    clickSettled(j, u"Meeting notes"_s);
    QVERIFY2(j.waitForText(u"Couldn't load your recordings"_s), "the picker never told of the failed recordings");
    QVERIFY(j.textItem(u"Recordings are resting."_s));
    // The templates came: nothing says they did not, nor that there is no recording.
    QVERIFY(j.textItem(u"Study notes"_s));
    QVERIFY(!j.textItem(u"Couldn't load templates"_s));
    QVERIFY(!j.textItem(u"You need a processed recording first"_s, true));
}

QUILLET_JOURNEY_MAIN(TeamJourneys)
#include "tst_team.moc"
