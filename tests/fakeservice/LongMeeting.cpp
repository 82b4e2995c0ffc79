/*
 * Builds the JSON for one very long made-up meeting: the recording, its transcript, summary,
 * question thread and a direct-message thread. Everything is computed from loop indexes, fixed
 * word tables and the dates passed in, with no randomness or stored state, so equal arguments give
 * equal output. segmentText() is the common source: transcript rows, citation snippets, answers,
 * action items and chat messages call it with different index strides. Because a row's text
 * depends on its index alone, a citation can quote a transcript row without the transcript being
 * built first.
 */
#include "LongMeeting.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace quillet::test::longmeeting {

namespace {

// Rows start this many seconds apart. The transcript, the citations and the recording's duration
// are all derived from it, so they stay in step when it changes.
constexpr double segmentSeconds = 4.5;

// Sentences combined by index, so that neighbouring rows differ in length and wording.
const std::array<const char *, 24> openings {"Okay, so the next thing on the list is the budget review.",
    "I think we should move the launch by a week.", "Can everyone see the dashboard I shared?",
    "The numbers from last quarter look better than expected.", "Let's keep the scope as it is for now.",
    "We still need an owner for the onboarding flow.", "Marketing wants the copy by Friday.",
    "The beta testers reported two crashes on older laptops.", "I'll follow up with the vendor tomorrow.",
    "Does anyone object to dropping the legacy export?", "Support tickets went down after the last release.",
    "We could split the migration into two smaller steps.", "The design team has a new proposal for the sidebar.",
    "Hiring is on track, two offers went out this week.", "Let me pull up the roadmap again.",
    "We agreed to revisit pricing after the launch.", "The board meeting moved to the twelfth.",
    "Our biggest risk is still the data import.", "I'd like a short demo before we sign off.",
    "The contract renewal is due at the end of the month.", "Let's take five minutes and then continue.",
    "Security review found nothing blocking.", "The team in Berlin will join after lunch.",
    "Who is taking notes for the afternoon session?"};
// The empty entries are deliberate values: segmentText() then returns the opening alone, which
// gives some short rows among the long ones.
const std::array<const char *, 16> followUps {"", "That sounds reasonable to me.", "We discussed this before, though.",
    "Maybe Sam can weigh in on that.", "I'll add it to the action items.", "Let's not spend too long on this.",
    "The details are in the shared document.", "I'm not sure the timeline works.", "Good point, let's write that down.",
    "We need numbers before deciding.", "", "That depends on the budget outcome.", "Agreed, as long as quality holds.",
    "", "I'll check with legal.", "Let's come back to it at the end."};
// Indexed by speaker number. The null entry is a speaker without a known name, and readers must
// test for it before making a string. Fewer than six slots would not compile, and slots beyond the
// six would be null too.
const std::array<const char *, speakerCount> speakerNames {
    "Demo User", "Sam Rivera", "Kim Park", "Alex Chen", nullptr, "Jordan Blake"};

// Converts to UTC first, so the text ends in "Z" and names the same instant whatever time zone the
// caller's value is in.
QString iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Keeps two decimals, for example 0.8703 becomes 0.87.
double rounded(double value)
{
    return std::round(value * 100) / 100;
}

} // namespace

// The opening repeats every 24 rows, while index / 24 shifts the follow-up by one more on each
// round, so a pairing of table slots recurs only after 384 rows. Index 0 takes opening 0 with the
// empty follow-up 0; index 24 takes opening 0 again, but follow-up (168 + 1) % 16 = 9.
QString segmentText(int index)
{
    const QString first = QString::fromLatin1(openings.at(size_t(index) % openings.size()));
    const QString second = QString::fromLatin1(followUps.at(size_t(index * 7 + index / 24) % followUps.size()));
    return second.isEmpty() ? first : first + QLatin1Char(' ') + second;
}

// The wording changes with each index and the topic after every six, giving 60 combinations; the
// number at the end keeps later repeats distinct. Index 7 gives "Who owns the launch date now?
// (8)".
QString question(int index)
{
    static const std::array<const char *, 6> asks {"What did we decide about %1?", "Who owns %1 now?",
        "When is %1 due?", "Summarise what was said about %1.", "Were there any risks around %1?",
        "What changed for %1 since last week?"};
    static const std::array<const char *, 10> topics {"the budget", "the launch date", "onboarding", "pricing",
        "the data import", "hiring", "the vendor contract", "the sidebar design", "security", "the roadmap"};
    return QString::fromLatin1(asks.at(size_t(index) % asks.size()))
               .arg(QLatin1String(topics.at(size_t(index / 6) % topics.size())))
        + QStringLiteral(" (%1)").arg(index + 1);
}

QString answer(int index)
{
    // Both texts go into a single arg() call, which fills the two places in one pass, so a percent
    // sign inside the first text could not be taken for a placeholder.
    return QStringLiteral("In the workshop the team went over this point twice. %1 %2 The final word was to "
                          "check again at the next planning session.")
        .arg(segmentText(index * 13), segmentText(index * 13 + 5));
}

// The leading one-based number makes each body unique and shows its position, even where
// segmentText() repeats.
QString messageBody(int index)
{
    return QStringLiteral("%1 %2").arg(index + 1).arg(segmentText(index * 3 + 1));
}

QJsonObject recording(const QDateTime &created)
{
    QJsonArray peaks;
    // The product of sine and cosine has a magnitude of at most 1, so the peaks stay between 0.15
    // and 0.95. The two different frequencies give a slow swell with faster variation inside it.
    for (int i = 0; i < peakCount; ++i)
        peaks.append(rounded(0.15 + 0.8 * std::abs(std::sin(i * 0.045) * std::cos(i * 0.31 + 1.0))));
    // Equals the start of the row that would follow the last one, so every transcript row lies
    // within the duration.
    const double seconds = segmentCount * segmentSeconds;
    return QJsonObject {{"id", recordingId}, {"title", recordingTitle}, {"use_case_type", "meeting"},
        {"source_type", "upload"}, {"language", "en"}, {"duration_seconds", seconds}, {"status", "ready"},
        {"transcript_status", "done"}, {"summary_status", "done"}, {"created_at", iso(created)},
        {"updated_at", iso(created.addSecs(qint64(seconds)))}, {"owner_name", "Demo User"}, {"waveform_peaks", peaks}};
}

QJsonObject transcript()
{
    QJsonArray segments;
    QStringList full;
    full.reserve(segmentCount);
    // The speaker advances every three rows, and the i / 17 term adds an extra step now and then,
    // so turns vary in length. Rows 15 and 16 sum to 5, but row 17 sums to 6, which cuts that turn
    // to two rows.
    for (int i = 0; i < segmentCount; ++i) {
        // Turns of a few segments each, rotating through the speakers.
        const int speaker = (i / 3 + i / 17) % speakerCount;
        const QString text = segmentText(i);
        // Row ids count from 1 but speaker labels from 0, matching the labels in the speakers list
        // below. Each row ends 0.3 seconds before the next begins: row 0 runs from 0 to 4.2 and
        // row 1 starts at 4.5. Confidence is spread over 0.8 to 0.99; row 1 gets 0.8 + 0.19 *
        // 0.37, rounded to 0.87.
        segments.append(QJsonObject {{"id", QStringLiteral("%1-seg-%2").arg(recordingId).arg(i + 1)},
            {"speaker_label", QStringLiteral("SPEAKER_%1").arg(speaker)}, {"start_time", i * segmentSeconds},
            {"end_time", i * segmentSeconds + segmentSeconds - 0.3}, {"text", text},
            {"confidence", rounded(0.8 + 0.19 * ((i * 37) % 100) / 100.0)}});
        full.append(text);
    }
    QJsonArray speakers;
    for (int s = 0; s < speakerCount; ++s) {
        QJsonObject speaker {{"id", QStringLiteral("%1-spk-%2").arg(recordingId).arg(s)},
            {"label", QStringLiteral("SPEAKER_%1").arg(s)}};
        // For the unnamed speaker the key is left out entirely rather than sent as null or empty,
        // so a client has just the label to show.
        if (speakerNames.at(size_t(s)))
            speaker.insert("display_name", QString::fromLatin1(speakerNames.at(size_t(s))));
        speakers.append(speaker);
    }
    return QJsonObject {{"recording_id", recordingId}, {"status", "done"}, {"language", "en"},
        {"full_text", full.join(QLatin1Char(' '))}, {"segments", segments}, {"speakers", speakers}};
}

QJsonObject summary()
{
    QJsonArray items;
    for (int i = 0; i < actionItemCount; ++i) {
        QJsonObject item {{"id", QStringLiteral("%1-ai-%2").arg(recordingId).arg(i + 1)},
            {"text", QStringLiteral("Follow up %1: %2").arg(i + 1).arg(segmentText(i * 5 + 2))}, {"done", i % 4 == 0}};
        // Owners rotate through the speaker names, and an item that lands on the null entry has no
        // "owner" key. With the different cycles for "done" and "due_hint", the list mixes items
        // with and without each optional field.
        if (const char *owner = speakerNames.at(size_t(i) % speakerNames.size()))
            item.insert("owner", QString::fromLatin1(owner));
        if (i % 3 == 0)
            item.insert("due_hint", "next week");
        items.append(item);
    }
    return QJsonObject {{"recording_id", recordingId}, {"status", "done"},
        {"short_summary", "A full day of planning: budget, launch date, hiring and the data import."},
        {"detailed_summary",
            "The team worked through the roadmap item by item. The launch moves by a week, pricing is revisited "
            "after the launch, and the data import remains the biggest risk. Owners were named for every open "
            "point."},
        {"action_items", items},
        {"key_dates",
            QJsonArray {
                QJsonObject {{"id", recordingId + "-kd-1"}, {"label", "Board meeting"}, {"date_text", "the twelfth"}},
                QJsonObject {
                    {"id", recordingId + "-kd-2"}, {"label", "Contract renewal"}, {"date_text", "end of the month"}}}},
        {"tags", QJsonArray {"planning", "budget", "launch"}},
        {"blocks",
            QJsonObject {{"outline",
                             QJsonArray {QJsonObject {{"heading", "Morning"},
                                             {"bullets", QJsonArray {"Budget review", "Launch date"}}},
                                 QJsonObject {{"heading", "Afternoon"},
                                     {"bullets", QJsonArray {"Hiring", "Data import risks"}}}}},
                {"keywords", QJsonArray {"budget", "launch", "import", "hiring"}},
                {"sentiment", QJsonObject {{"overall", "positive"}, {"notes", "Long but constructive."}}}}}};
}

QJsonObject askThread(const QDateTime &asked)
{
    QJsonArray messages;
    for (int i = 0; i < exchangeCount; ++i) {
        // Exchanges are two minutes apart and end two minutes before `asked`; the first falls
        // exactly on the thread's created_at. A question and its answer share this timestamp, so
        // their order rests on their place in the array.
        const QString at = iso(asked.addSecs(qint64(i - exchangeCount) * 120));
        messages.append(QJsonObject {{"id", QStringLiteral("%1-q%2").arg(askThreadId).arg(i + 1)}, {"role", "user"},
            {"text", question(i)}, {"citations", QJsonArray {}}, {"created_at", at}});
        QJsonArray citations;
        for (int c = 0; c < 2; ++c) {
            // The remainder keeps the cited row inside the transcript. Exchange 1 starts from rows
            // 26 and 37, which begin at 117 and 166.5 seconds. The snippet and start time equal
            // those of the transcript row, while the end time here covers the full 4.5 seconds.
            const int segment = (i * 26 + c * 11) % segmentCount;
            citations.append(QJsonObject {{"recording_id", recordingId}, {"recording_title", recordingTitle},
                {"start_time", segment * segmentSeconds}, {"end_time", segment * segmentSeconds + segmentSeconds},
                {"snippet", segmentText(segment)}});
        }
        messages.append(QJsonObject {{"id", QStringLiteral("%1-a%2").arg(askThreadId).arg(i + 1)},
            {"role", "assistant"}, {"text", answer(i)}, {"citations", citations}, {"found", true}, {"created_at", at}});
    }
    const QString last = iso(asked);
    return QJsonObject {{"id", askThreadId}, {"title", "Everything about the planning workshop"},
        {"created_at", iso(asked.addSecs(-qint64(exchangeCount) * 120))}, {"updated_at", last}, {"messages", messages}};
}

QJsonObject dmThread(const QString &orgId, const QDateTime &created)
{
    // The participant ids must stay the same as the sender ids in dmMessages(), since messages are
    // tied to people through them.
    return QJsonObject {{"id", dmThreadId}, {"org_id", orgId},
        {"participant_ids", QJsonArray {"user-demo", "user-kim"}},
        {"participant_names", QJsonObject {{"user-demo", "Demo User"}, {"user-kim", "Kim Park"}}},
        {"created_at", iso(created)}};
}

QJsonArray dmMessages(const QDateTime &last)
{
    QJsonArray out;
    for (int i = 0; i < messageCount; ++i) {
        // Senders alternate in pairs: messages 0 and 1 come from the demo user, 2 and 3 from the
        // other participant, so each side has consecutive messages.
        const bool mine = (i / 2) % 2 == 0;
        // Messages run oldest first, five minutes apart. The + 1 makes the offset zero for the
        // final one, which therefore carries exactly the time `last`.
        out.append(
            QJsonObject {{"id", QStringLiteral("%1-msg-%2").arg(dmThreadId).arg(i + 1)}, {"thread_id", dmThreadId},
                {"sender_id", mine ? "user-demo" : "user-kim"}, {"sender_name", mine ? "Demo User" : "Kim Park"},
                {"body", messageBody(i)}, {"created_at", iso(last.addSecs(qint64(i - messageCount + 1) * 300))}});
    }
    return out;
}

} // namespace quillet::test::longmeeting
