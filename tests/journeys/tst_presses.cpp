// Journeys of presses while a request is on its way: a second press sends
// nothing, and what the user types meanwhile is kept.
#include "Journey.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include <memory>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString weekly = u"Weekly product sync"_s; // ready in the demo account

} // namespace

#define STEP(what, condition) QVERIFY2(condition, what)

class PressJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordingPageSendsOncePerPress();
    void messageTypedWhileSendingStays();
};

// "Email Summary" pressed again while the first e-mail is asked for, and
// Return pressed again in "Ask this recording" while its answer comes: the
// service is asked once each.
void PressJourneys::recordingPageSendsOncePerPress()
{
    Journey j;
    j.launch();
    const QString path = u"/recordings/"_s + j.recordingId(weekly);
    auto held = std::make_unique<QObject>();
    j.fake.answerOnce("POST", path + u"/email-summary"_s,
        Reply::json(200, QJsonObject {{"delivered", true}, {"to", j.demo.email()}}).heldUntil(held.get()));
    j.fake.answerOnce("POST", path + u"/ask"_s,
        Reply::json(
            200, QJsonObject {{"answer", "By the end of the month."}, {"found", true}, {"citations", QJsonArray {}}})
            .heldUntil(held.get()));
    j.openRecording(weekly);
    STEP("the page never showed its summary", j.waitForText(u"AI Summary"_s, 10000));

    j.clickNamed(u"emailSummary"_s);
    STEP("the e-mail was never asked for",
        Journey::waitFor([&] { return j.received("POST", path + u"/email-summary"_s).size() == 1; }));
    j.clickNamed(u"emailSummary"_s);

    QQuickItem *page = j.named(u"pageScroll"_s);
    STEP("\"Ask this recording\" never came on screen",
        j.scrollUntilShown(page, [&] { return j.named(u"questionField"_s); }));
    STEP("the page never came to rest", Journey::comesToRest(j.named(u"questionField"_s)));
    j.click(j.named(u"questionField"_s));
    j.type(u"When do we ship?"_s);
    j.key(Qt::Key_Return);
    STEP("the question was never sent",
        Journey::waitFor([&] { return j.received("POST", path + u"/ask"_s).size() == 1; }));
    j.key(Qt::Key_Return);

    held.reset();
    // The e-mail's word shows for a few seconds over the page.
    STEP("the e-mail was never reported", j.waitForText(u"Summary emailed to "_s + j.demo.email(), 10000));
    // The answer comes below the field, which may stand at the foot of the
    // window: the user scrolls down to read it.
    STEP("the answer never came", Journey::waitFor([&] { return j.laidOut(u"answerBox"_s); }, 10000));
    STEP(
        "the answer never showed", j.scrollUntilShown(page, [&] { return j.textItem(u"By the end of the month."_s); }));
    QCOMPARE(j.received("POST", path + u"/email-summary"_s).size(), 1);
    QCOMPARE(j.received("POST", path + u"/ask"_s).size(), 1);
}

// A message on its way, and the user goes on writing the next one: when the
// first is sent, the field keeps only what was typed since, and the next
// Return sends that, not the first message again.
void PressJourneys::messageTypedWhileSendingStays()
{
    Journey j;
    j.launch();
    j.goTo(u"Messages"_s);
    j.clickText(u"Sam Rivera"_s);
    STEP("the conversation never showed", j.waitForText(u"Did you see the notes from the sync?"_s));
    auto held = std::make_unique<QObject>();
    j.fake.answerOnce("POST", u"/dms/dm-1/messages"_s,
        Reply::json(201,
            QJsonObject {{"id", "dm-sent"}, {"thread_id", "dm-1"}, {"sender_id", "user-demo"}, {"body", "Yes, thanks"},
                {"created_at", "2026-01-01T10:00:00Z"}})
            .heldUntil(held.get()));

    j.click(j.named(u"messageField"_s));
    j.type(u"Yes, thanks"_s);
    j.key(Qt::Key_Return);
    STEP("the message was never sent",
        Journey::waitFor([&] { return j.received("POST", u"/dms/dm-1/messages"_s).size() == 1; }));
    j.type(u". See you at three"_s);
    held.reset();
    STEP("the sent message never showed", j.waitForText(u"Yes, thanks"_s));
    QTRY_COMPARE(j.named(u"messageField"_s)->property("text").toString(), u". See you at three"_s);
    QCOMPARE(j.received("POST", u"/dms/dm-1/messages"_s).size(), 1);
}

QUILLET_JOURNEY_MAIN(PressJourneys)
#include "tst_presses.moc"
