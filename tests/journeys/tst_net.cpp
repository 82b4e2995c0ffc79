// Journeys through long content: a conversation of twenty thousand messages,
// a day-long transcript, and an answer longer than any the app reads.
#include "Journey.h"

#include "service/APIClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace quillet;
using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString firstSegment = u"Opening words of the long day, segment 1."_s;

/// A transcript of `count` segments, its full text beside them, of about
/// `bytes` bytes as the service sends it.
QByteArray longTranscript(int count, qint64 bytes)
{
    const qint64 perSegment = bytes / count;
    // Each segment costs its text twice (segment and full text) plus about 150 bytes of members.
    const qsizetype padding = std::max<qsizetype>(0, (perSegment - 150) / 2 - 10);
    QJsonArray segments;
    QStringList full;
    for (int i = 0; i < count; ++i) {
        const QString text
            = i == 0 ? firstSegment : u"Segment %1 of the long day: %2"_s.arg(i + 1).arg(QString(padding, u'w'));
        segments.append(QJsonObject {{u"id"_s, u"seg-%1"_s.arg(i + 1)},
            {u"speaker_label"_s, u"SPEAKER_%1"_s.arg(i % 4)}, {u"start_time"_s, i * 1.8},
            {u"end_time"_s, i * 1.8 + 1.6}, {u"text"_s, text}, {u"confidence"_s, 0.93}});
        full.append(text);
    }
    QJsonArray speakers;
    for (int s = 0; s < 4; ++s)
        speakers.append(QJsonObject {{u"id"_s, u"spk-%1"_s.arg(s)}, {u"label"_s, u"SPEAKER_%1"_s.arg(s)}});
    const QJsonObject transcript {{u"recording_id"_s, u"rec-01"_s}, {u"status"_s, u"done"_s}, {u"language"_s, u"en"_s},
        {u"full_text"_s, full.join(u' ')}, {u"segments"_s, segments}, {u"speakers"_s, speakers}};
    return QJsonDocument(transcript).toJson(QJsonDocument::Compact);
}

} // namespace

class NetJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void longConversationLoadsAndPolls();
    void dayLongTranscriptOpens();
    void transcriptPastTheLimitSaysSo();
};

// Twenty thousand messages in one conversation: shown, newest at the
// bottom, and still shown after the polls that follow.
void NetJourneys::longConversationLoadsAndPolls()
{
    Journey j;
    const QString path = u"/dms/dm-1/messages"_s;
    QJsonArray messages;
    const QString sent = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
    for (int i = 0; i < 20000; ++i) {
        const bool sam = i % 2 == 0;
        messages.append(QJsonObject {{u"id"_s, u"dm-msg-%1"_s.arg(i + 1)}, {u"thread_id"_s, u"dm-1"_s},
            {u"sender_id"_s, sam ? u"user-sam"_s : u"user-demo"_s},
            {u"sender_name"_s, sam ? u"Sam Rivera"_s : u"Demo User"_s},
            {u"body"_s, u"Note %1 on the launch plan."_s.arg(i + 1)}, {u"created_at"_s, sent}});
    }
    j.fake.answer("GET", path, Reply::json(200, messages));
    j.launch();
    j.goTo(u"Messages"_s);
    j.clickText(u"Sam Rivera"_s);
    QVERIFY2(j.waitForText(u"Note 20000 on the launch plan."_s, 20000), "the conversation never showed");

    const qsizetype fetches = j.received("GET", path).size();
    QVERIFY2(j.waitFor([&] { return j.received("GET", path).size() >= fetches + 2; }, 20000), "no polls came");
    QVERIFY(j.textItem(u"Note 20000 on the launch plan."_s));
    QVERIFY2(!j.textItem(u"Try again"_s), "a poll of the conversation failed");
}

// A transcript of a long day (24,000 segments, 10 MB) opens like any other.
void NetJourneys::dayLongTranscriptOpens()
{
    Journey j;
    const QByteArray transcript = longTranscript(24000, 10'000'000);
    QVERIFY2(transcript.size() > 10'000'000 && transcript.size() < 12'000'000,
        qPrintable(QString::number(transcript.size())));
    j.fake.answer("GET", u"/recordings/rec-01/transcript"_s, Reply::raw(200, transcript, "application/json"));
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitForText(u"AI Summary"_s, 20000));
    // The transcript's card lies below the summary and the action items.
    QVERIFY2(j.waitFor(
                 [&] {
                     return j.scrollUntilShown(
                         j.named(u"pageScroll"_s), [&] { return j.named(u"transcriptHeader"_s); }, 10);
                 },
                 20000),
        "the transcript card never showed");
    QVERIFY(!j.textItem(u"Couldn't load this recording's content"_s));
}

// An answer longer than the app reads is refused, and the page says so
// instead of blaming the connection.
void NetJourneys::transcriptPastTheLimitSaysSo()
{
    Journey j;
    j.fake.answer("GET", u"/recordings/rec-01/transcript"_s,
        Reply::raw(200, QByteArray(APIClient::maxAnswerBytes + 1, ' '), "application/json"));
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY2(j.waitForText(u"This transcript is too large to show."_s, 20000), "the limit's own sentence never showed");
    QVERIFY(!j.textItem(u"Check your connection"_s, true));
    // The card offers to try again, as every failure of the content does.
    QQuickItem *retry = j.named(u"failureAction"_s);
    QVERIFY(retry);
    QCOMPARE(retry->property("text").toString(), u"Try again"_s);
}

QUILLET_JOURNEY_MAIN(NetJourneys)
#include "tst_net.moc"
