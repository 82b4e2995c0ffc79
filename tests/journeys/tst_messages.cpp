// Journeys through direct messages.
#include "Journey.h"
#include "TestTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

// A message from Sam in the demo account's conversation, sent now.
QJsonObject message(const QString &id, const QString &body)
{
    return QJsonObject {{u"id"_s, id}, {u"thread_id"_s, u"dm-1"_s}, {u"sender_id"_s, u"user-sam"_s},
        {u"sender_name"_s, u"Sam Rivera"_s}, {u"body"_s, body},
        {u"created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

// Launches and opens the conversation with Sam, at its first message.
void openSamsConversation(Journey &j)
{
    j.launch();
    j.goTo(u"Messages"_s);
    j.clickText(u"Sam Rivera"_s);
    QVERIFY(j.waitForText(u"Did you see the notes from the sync?"_s));
}

} // namespace

class MessagesJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pollingGoesOnAfterTryAgainDuringAPoll();
    void aLongMessageIsReadToItsEnd();
};

// The open conversation is fetched again every few seconds. A fetch that
// failed offers "Try again"; pressing it while the next poll hangs on the
// service must not end the polling: a message written later still shows.
void MessagesJourneys::pollingGoesOnAfterTryAgainDuringAPoll()
{
    Journey j;
    openSamsConversation(j);
    if (QTest::currentTestFailed())
        return;
    const QString path = u"/dms/dm-1/messages"_s;

    j.fake.answerOnce("GET", path, Reply::error(503, u"The service is busy."_s));
    QVERIFY(j.waitForText(u"Try again"_s, 15000));
    const qsizetype fetches = j.received("GET", path).size();
    j.fake.answerOnce("GET", path, Reply::stall());
    QVERIFY2(j.waitFor([&] { return j.received("GET", path).size() > fetches; }, 15000), "no poll came");

    j.clickText(u"Try again"_s);
    QVERIFY(j.waitForNoText(u"Try again"_s));
    QVERIFY(j.textItem(u"Did you see the notes from the sync?"_s));

    // Sam writes again.
    j.fake.answer("GET", path,
        Reply::json(200,
            QJsonArray {message(u"dm-msg-1"_s, u"Did you see the notes from the sync?"_s),
                message(u"dm-msg-2"_s, u"Are you free at three?"_s)}));
    QVERIFY2(j.waitForText(u"Are you free at three?"_s, 20000), "the conversation stopped refreshing");
}

// Sam pastes a long text into the conversation: it shows whole, and the
// conversation follows it down to its last words.
void MessagesJourneys::aLongMessageIsReadToItsEnd()
{
    Journey j;
    openSamsConversation(j);
    if (QTest::currentTestFailed())
        return;
    const QString path = u"/dms/dm-1/messages"_s;
    const QString ending = u"That is all, see you at three."_s;
    j.fake.answer("GET", path,
        Reply::json(200,
            QJsonArray {message(u"dm-msg-1"_s, u"Did you see the notes from the sync?"_s),
                message(u"dm-msg-2"_s, u"Budget review and launch plan.\n"_s.repeated(1700) + ending)}));
    QVERIFY2(j.waitFor(
                 [&] {
                     QQuickItem *end = j.textItem(ending, true);
                     return end && Journey::onScreen(end);
                 },
                 20000),
        "the message's end is not on screen");
}

QUILLET_JOURNEY_MAIN(MessagesJourneys)
#include "tst_messages.moc"
