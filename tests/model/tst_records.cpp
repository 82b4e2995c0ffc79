/*
 * Checks how the service records are read from JSON, written back, compared and exposed to
 * scripts, using one fixture file that holds a valid object per type name. The decoding test works
 * on raw fixture objects: it patches one, serializes it and hands the bytes to a decoder looked up
 * by name, so that error texts and paths can be compared. Most other tests take a typed record
 * from the same fixture and assert on its members, its JSON or its equality. The fixture is loaded
 * once and is read-only, so tests that need a variation change their own copy. Adding a fixture
 * entry also calls for a decoder entry, because a baseline row is made for each fixture key.
 */
#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "service/AccountRecords.h"
#include "service/AskRecords.h"
#include "service/MessageRecords.h"
#include "service/RecordBuilders.h"
#include "service/RecordingRecords.h"
#include "service/SettingsRecords.h"
#include "service/SummaryRecords.h"
#include "service/TemplateRecords.h"
#include "service/TranscriptRecords.h"
#include "service/Vocabularies.h"
#include "service/WorkspaceRecords.h"

using namespace quillet;
using quilletkit::RecordingStatus;
using quilletkit::UseCaseType;

namespace {

// One valid sample per record type, from the fixture file.
const QJsonObject &samples()
{
    // The static local is filled on the first call and lives until the program ends, so the
    // returned reference stays valid and the file is read once.
    static const QJsonObject all = [] {
        QFile file(QStringLiteral(QUILLET_TEST_DATA_DIR "/model/records.json"));
        // Ends the whole run, since no test can work without the fixture. Text that opens but is
        // not valid JSON is not caught here: it gives an empty object, which the contains() check
        // in decoding() then reports.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing records.json");
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return all;
}

// Nothing ties T to the name, so the caller must pass the fixture key that matches T. A decode
// error leaves this function as an exception, and only decoding() has a handler for it.
template <typename T> T sample(const QString &type)
{
    return json::decode<T>(samples().value(type));
}

// Gives each record type the same signature, so that the decoders fit one table. The decoded value
// is dropped because callers only care whether decoding throws, and with which error.
template <typename T> void decodeOnly(const QByteArray &bytes)
{
    (void)json::decodeBytes<T>(bytes);
}

// Decodes `bytes` as the named record (lists as "[Type]").
void decodeAs(const QString &type, const QByteArray &bytes)
{
    // Needs an entry for each key of the fixture, because decoding_data() adds a row per key and a
    // name without an entry aborts the run. Bracketed entries are needed only for the types that a
    // row uses in list form.
    static const QHash<QString, std::function<void(const QByteArray &)>> decoders {
        {QStringLiteral("User"), decodeOnly<User>},
        {QStringLiteral("TokenResponse"), decodeOnly<TokenResponse>},
        {QStringLiteral("MfaRequiredResponse"), decodeOnly<MfaRequiredResponse>},
        {QStringLiteral("VerificationRequestResult"), decodeOnly<VerificationRequestResult>},
        {QStringLiteral("Recording"), decodeOnly<Recording>},
        {QStringLiteral("RecordingList"), decodeOnly<RecordingList>},
        {QStringLiteral("ProcessingStatus"), decodeOnly<ProcessingStatus>},
        {QStringLiteral("FolderOut"), decodeOnly<FolderOut>},
        {QStringLiteral("RecordingComment"), decodeOnly<RecordingComment>},
        {QStringLiteral("[RecordingComment]"), decodeOnly<QList<RecordingComment>>},
        {QStringLiteral("TranscriptResponse"), decodeOnly<TranscriptResponse>},
        {QStringLiteral("TranscriptHighlight"), decodeOnly<TranscriptHighlight>},
        {QStringLiteral("SummaryResponse"), decodeOnly<SummaryResponse>},
        {QStringLiteral("AskResponse"), decodeOnly<AskResponse>},
        {QStringLiteral("AskThreadDetail"), decodeOnly<AskThreadDetail>},
        {QStringLiteral("AskThreadMessageResponse"), decodeOnly<AskThreadMessageResponse>},
        {QStringLiteral("OrgSummary"), decodeOnly<OrgSummary>},
        {QStringLiteral("OrgDetail"), decodeOnly<OrgDetail>},
        {QStringLiteral("OrgAnalytics"), decodeOnly<OrgAnalytics>},
        {QStringLiteral("PrivacySettings"), decodeOnly<PrivacySettings>},
        {QStringLiteral("VocabularyWord"), decodeOnly<VocabularyWord>},
        {QStringLiteral("UserIntegration"), decodeOnly<UserIntegration>},
        {QStringLiteral("[UserIntegration]"), decodeOnly<QList<UserIntegration>>},
        {QStringLiteral("UpcomingMeeting"), decodeOnly<UpcomingMeeting>},
        {QStringLiteral("TemplateGenerateResponse"), decodeOnly<TemplateGenerateResponse>},
        {QStringLiteral("DmThread"), decodeOnly<DmThread>},
    };
    // An unknown name yields an empty std::function. Calling that would throw
    // std::bad_function_call, so the name is reported first.
    const auto decoder = decoders.value(type);
    if (!decoder)
        qFatal("no decoder for %s", qPrintable(type));
    decoder(bytes);
}

// Turns a value into bytes that can be compared directly. QJsonObject keeps its members sorted by
// key, so the expected texts in this file list members alphabetically, not in declaration order.
QByteArray compact(const QJsonValue &value)
{
    return json::serialize(value);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus "_data"
// first to fill its table. There is no init or cleanup slot, so a test has to leave shared
// objects, such as the second record builder, idle when it ends.
class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row changes one valid sample: `patch` sets members (null included),
    // `remove` drops them; `failure` is the expected error, empty for success.
    // A type in brackets is a list of two elements, the second one changed.
    void decoding_data()
    {
        // QFETCH looks columns up by these names and types, while rows are filled by position. A
        // renamed or reordered column therefore has to be changed here, in the helper below, in
        // the baseline rows and in decoding().
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<QString>("failure");
        // An empty `failure` becomes an empty string and the baseline rows pass a null one.
        // QCOMPARE treats the two as equal, so both mean success.
        const auto row
            = [](const char *name, const char *type, const char *patch, QStringList remove, const char *failure) {
                  QTest::newRow(name) << QString::fromLatin1(type) << QByteArray(patch) << remove
                                      << QString::fromLatin1(failure);
              };
        const QStringList none;
        // Baseline rows: each sample must decode untouched. Without them, a failure in a patched
        // row could come from the sample and not from the patch.
        for (const QString &type : samples().keys())
            QTest::newRow(qPrintable(type + QStringLiteral(" sample")))
                << type << QByteArray("{}") << none << QString();

        // A required member that is absent and one that is null give different messages, so each
        // case has its own row.
        row("required absent", "Recording", "{}", {QStringLiteral("title")}, "title: missing required member");
        row("required null", "Recording", R"({"duration_seconds": null})", none,
            "duration_seconds: required member is null");
        row("required wrong type", "Recording", R"({"title": 5})", none, "title: expected a string");
        // For an optional member, null and absence are both accepted. This row covers two members
        // of each kind at once.
        row("optionals absent or null", "Recording", R"({"snippet": null, "language": null})",
            {QStringLiteral("waveform_peaks"), QStringLiteral("description")}, "");
        // Optional means that the member may be missing, not that it may have another type: a
        // number here is still an error.
        row("optional string holding a number", "Recording", R"({"description": 5})", none,
            "description: expected a string");
        // These members are decoded as plain text, so an unknown word is no error.
        // recordingMembers() checks what the computed members make of such words.
        row("unknown use case and status", "Recording", R"({"use_case_type": "standup", "status": "processing"})", none,
            "");
        // Succeeds because Recording keeps this time as text. Records that hold a real date refuse
        // bad text, as the comment row below shows.
        row("created_at not a date", "Recording", R"({"created_at": "yesterday"})", none, "");
        // The error path carries the list index. The element lacks its other members too, but the
        // first one reported is `id`.
        row("one bad list element", "RecordingList", R"({"items": [{}], "total": 1})", none,
            "items[0].id: missing required member");
        row("peak not a number", "Recording", R"({"waveform_peaks": [0.1, "x"]})", none,
            "waveform_peaks[1]: expected a number");
        row("status without transcript_status", "ProcessingStatus", "{}", {QStringLiteral("transcript_status")},
            "transcript_status: missing required member");
        row("folder count as text", "OrgSummary", R"({"member_count": "3"})", none,
            "member_count: expected an integer");
        // A fraction is refused and not rounded: 3.5 becomes neither 3 nor 4.
        row("fractional count", "FolderOut", R"({"recording_count": 3.5})", none,
            "recording_count: expected an integer");
        row("folder without count", "FolderOut", "{}", {QStringLiteral("recording_count")},
            "recording_count: missing required member");
        // In list rows the first element is the untouched sample and the second is the patched
        // one, hence the path begins with [1]. A date without a time does not count as a full ISO
        // 8601 date here.
        row("comment with bare date", "[RecordingComment]", R"({"created_at": "2024-05-01"})", none,
            "[1].created_at: expected an ISO 8601 date");
        row("user without totp_enabled", "User", "{}", {QStringLiteral("totp_enabled")},
            "totp_enabled: missing required member");
        row("email_verified as text", "User", R"({"email_verified": "true"})", none,
            "email_verified: expected a boolean");
        row("token without user", "TokenResponse", "{}", {QStringLiteral("user")}, "user: missing required member");
        // A patch replaces a top-level member as a whole and does not merge into it. The sample's
        // user is gone, and the new one has only an email, so its `id` is missing.
        row("nested user without id", "TokenResponse", R"({"user": {"email": "a"}})", none,
            "user.id: missing required member");
        row("mfa without token", "MfaRequiredResponse", R"({"mfa_required": true})", {QStringLiteral("mfa_token")},
            "mfa_token: missing required member");
        row("transcript without segments", "TranscriptResponse", "{}", {QStringLiteral("segments")},
            "segments: missing required member");
        row("highlight without created_at", "TranscriptHighlight", "{}", {QStringLiteral("created_at")},
            "created_at: missing required member");
        row("summary without blocks", "SummaryResponse", "{}", {QStringLiteral("blocks")},
            "blocks: missing required member");
        // Null is accepted for each of the three block members, whereas a missing `blocks` object,
        // as in the row for it above, is an error.
        row("blocks members null", "SummaryResponse",
            R"({"blocks": {"outline": null, "keywords": null, "sentiment": null}})", none, "");
        // The sentiment may be left out, but once it is there its own members are required.
        row("sentiment without notes", "SummaryResponse", R"({"blocks": {"sentiment": {"overall": "mixed"}}})", none,
            "blocks.sentiment.notes: missing required member");
        row("keywords of wrong type", "SummaryResponse", R"({"blocks": {"keywords": "a, b"}})", none,
            "blocks.keywords: expected an array");
        row("action item done as text", "SummaryResponse",
            R"({"action_items": [{"id": "a", "text": "t", "done": "no"}]})", none,
            "action_items[0].done: expected a boolean");
        row("tags missing", "SummaryResponse", "{}", {QStringLiteral("tags")}, "tags: missing required member");
        row("ask without found", "AskResponse", "{}", {QStringLiteral("found")}, "found: missing required member");
        // The message has to be complete apart from `citations`, otherwise another missing member
        // could be reported first.
        row("message without citations", "AskThreadDetail",
            R"({"messages": [{"id": "m", "role": "user", "text": "q", "created_at": "2024-05-01T10:00:00Z"}]})", none,
            "messages[0].citations: missing required member");
        row("answer without thread", "AskThreadMessageResponse", R"({"thread": null})", none,
            "thread: required member is null");
        row("workspace without invites", "OrgDetail", "{}", {QStringLiteral("invites")},
            "invites: missing required member");
        row("totals without shared_total", "OrgAnalytics",
            R"({"totals": {"members": 1, "recordings_month": 2, "minutes_month": 1}})", none,
            "totals.shared_total: missing required member");
        // The date and time are separated by a space instead of a "T", which is enough to be
        // refused. The other members are valid, so the date is the only cause of the error.
        row("last_active not a date", "OrgAnalytics",
            R"({"members": [{"user_id": "u", "email": "e", "role": "r", "recordings_total": 0, "recordings_month": 0,
                "minutes_month": 0, "shared_count": 0, "last_active": "2024-05-01 10:00:00"}]})",
            none, "members[0].last_active: expected an ISO 8601 date");
        row("vocabulary without created_at", "VocabularyWord", "{}", {QStringLiteral("created_at")},
            "created_at: missing required member");
        // The config is a map with free keys, so the key itself, here `enabled`, becomes part of
        // the error path.
        row("integration config not text", "[UserIntegration]", R"({"config": {"enabled": true}})", none,
            "[1].config.enabled: expected a string");
        // Config values may not be null. The participant names of a thread differ in this: there a
        // null value is accepted and kept.
        row("integration config null value", "[UserIntegration]", R"({"config": {"token": null}})", none,
            "[1].config.token: expected a string");
        row("integration without config", "[UserIntegration]", "{}", {QStringLiteral("config")},
            "[1].config: missing required member");
        row("meeting link of wrong type", "UpcomingMeeting", R"({"meeting_link": 1})", none,
            "meeting_link: expected a string");
        row("template without output", "TemplateGenerateResponse", "{}", {QStringLiteral("output")},
            "output: missing required member");
        // `id` is present, so the report moves on to the next missing member, `thread_id`. A last
        // message that is present must be complete.
        row("incomplete last message", "DmThread", R"({"last_message": {"id": "m"}})", none,
            "last_message.thread_id: missing required member");
        row("participant name of wrong type", "DmThread", R"({"participant_names": {"u2": 7}})", none,
            "participant_names.u2: expected a string");
        // An array patch takes the place of the whole document, so neither the sample nor `remove`
        // plays a part. The error has no path because it concerns the root.
        row("not an object", "Recording", "[]", none, "expected an object");
    }

    void decoding()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, patch);
        QFETCH(QStringList, remove);
        QFETCH(QString, failure);

        // Strips the brackets to find the fixture key: "[RecordingComment]" has 18 characters, and
        // mid(1, 16) leaves "RecordingComment". The full name, brackets included, still selects
        // the decoder.
        const bool isList = type.startsWith(u'[');
        const QString base = isList ? type.mid(1, type.size() - 2) : type;
        // A mistyped type name would otherwise give an empty object, and a row that expects a
        // missing member could then pass for the wrong reason.
        QVERIFY2(samples().contains(base), qPrintable(base));
        // Malformed patch text parses to a null document. Without the check it would act as an
        // empty patch, and the row would test the plain sample.
        const QJsonDocument patchDoc = QJsonDocument::fromJson(patch);
        QVERIFY(!patchDoc.isNull());
        QJsonValue changed;
        if (patchDoc.isArray()) {
            changed = patchDoc.array();
        } else {
            // This is a copy, so removing and inserting members leaves the shared fixture as it
            // was for later rows.
            QJsonObject object = samples().value(base).toObject();
            for (const QString &key : remove)
                object.remove(key);
            const QJsonObject members = patchDoc.object();
            // Runs after the removal, so a key that is named in both `remove` and `patch` ends up
            // with the patch value.
            for (auto it = members.begin(); it != members.end(); ++it)
                object.insert(it.key(), it.value());
            changed = object;
        }
        const QJsonValue document = isList ? QJsonValue(QJsonArray {samples().value(base), changed}) : changed;

        // Both outcomes are compared with `failure`. If decoding succeeds although an error was
        // expected, the comparison inside the try block fails and shows the expected text.
        try {
            decodeAs(type, compact(document));
            QCOMPARE(QString(), failure);
        } catch (const json::DecodeError &e) {
            // The described error holds both the path and the reason, as in "items[0].id: missing
            // required member", so a row fails if either one changes.
            QCOMPARE(e.describe(), failure);
        }
    }

    void recordingMembers()
    {
        auto recording = sample<Recording>(QStringLiteral("Recording"));
        QCOMPARE(recording.title, QStringLiteral("Standup"));
        QCOMPARE(recording.description, std::nullopt);
        QCOMPARE(recording.waveformPeaks, (QList<double> {0.1, 0.5, 1.0}));
        QCOMPARE(recording.useCase(), UseCaseType::meeting);
        QCOMPARE(recording.recordingStatus(), RecordingStatus::ready);
        // The number is 2024-05-01T10:00:00Z in milliseconds since 1970: 1714557600 seconds times
        // 1000.
        QCOMPARE(recording.createdDate()->toMSecsSinceEpoch(), Q_INT64_C(1714557600000));
        // The time is kept exactly as it was received, including the ".250" fraction, because the
        // member is text and not a parsed date.
        QCOMPARE(recording.updatedAt, QStringLiteral("2024-05-01T10:05:00.250Z"));

        // Words the client does not know are kept, and the computed members
        // fall back; a time that is not ISO 8601 text has no instant.
        QJsonObject odd = samples().value(u"Recording").toObject();
        odd.insert(u"use_case_type", QStringLiteral("standup"));
        odd.insert(u"status", QStringLiteral("processing"));
        odd.insert(u"created_at", QStringLiteral("yesterday"));
        // An empty list is a value of its own and not the same as an absent one: it must decode to
        // an empty list and be written again as [].
        odd.insert(u"waveform_peaks", QJsonArray());
        recording = json::decode<Recording>(odd);
        QCOMPARE(recording.useCaseType, QStringLiteral("standup"));
        QCOMPARE(recording.useCase(), UseCaseType::general);
        QCOMPARE(recording.recordingStatus(), RecordingStatus::uploaded);
        QCOMPARE(recording.createdDate(), std::nullopt);
        QCOMPARE(recording.waveformPeaks, QList<double>());
        QCOMPARE(recording.toJson().value(u"waveform_peaks"), QJsonValue(QJsonArray()));

        // Built by hand because only the status word matters here. Matching is exact: "Ready" with
        // a capital is not terminal, and neither is an empty word.
        ProcessingStatus status;
        for (const char *word : {"processing", "transcribing", "Ready", ""}) {
            status.status = QString::fromLatin1(word);
            QVERIFY2(!status.isTerminal(), word);
        }
        status.status = QStringLiteral("processing");
        // "processing" is not one of the known words, so the computed status falls back to
        // `uploaded`, just as it does for a Recording.
        QCOMPARE(status.recordingStatus(), RecordingStatus::uploaded);
        for (const char *word : {"ready", "failed"}) {
            status.status = QString::fromLatin1(word);
            QVERIFY2(status.isTerminal(), word);
        }
    }

    void numbersAndDates()
    {
        const auto analytics = sample<OrgAnalytics>(QStringLiteral("OrgAnalytics"));
        QCOMPARE(analytics.members.at(0).minutesMonth, 12.0);
        QCOMPARE(analytics.members.at(0).lastActive, std::nullopt);
        // An absent optional is left out when the record is written and does not turn into null.
        // The checks on `language`, `speaker_label` and `confidence` below rely on the same rule.
        QVERIFY(!analytics.members.at(0).toJson().contains(u"last_active"));
        QCOMPARE(analytics.members.at(0).id(), QStringLiteral("u1"));
        const auto transcript = sample<TranscriptResponse>(QStringLiteral("TranscriptResponse"));
        QCOMPARE(transcript.segments.at(0).startTime, 3.0);
        QCOMPARE(transcript.language, std::nullopt);
        QVERIFY(!transcript.toJson().contains(u"language"));
        const QJsonObject segment = transcript.toJson().value(u"segments").toArray().at(0).toObject();
        QVERIFY(!segment.contains(u"speaker_label") && !segment.contains(u"confidence"));
        // The offset is applied: 12:00+02:00 is 10:00Z.
        const auto highlight = sample<TranscriptHighlight>(QStringLiteral("TranscriptHighlight"));
        QCOMPARE(highlight.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        const auto meeting = sample<UpcomingMeeting>(QStringLiteral("UpcomingMeeting"));
        // The meeting start stays text, so its milliseconds and "Z" come through unchanged, while
        // the highlight above is parsed into a QDateTime.
        QCOMPARE(meeting.start, QStringLiteral("2024-05-01T10:00:00.123Z"));
    }

    // A long list is built in two halves, the second on another thread; when
    // that thread is still building another list, this one is built whole
    // where it was asked for, never waiting for the other to end.
    void longListNeverWaitsForAnotherList()
    {
        TranscriptResponse written = sample<TranscriptResponse>(QStringLiteral("TranscriptResponse"));
        const Segment first = written.segments.at(0);
        // Starts at 1 because the sample segment is already at index 0, which makes 1500 segments
        // in all. Each added one has its index as start time, so a segment in the wrong place can
        // be noticed.
        for (int i = 1; i < 1500; ++i) {
            Segment s = first;
            s.id = QStringLiteral("s%1").arg(i);
            s.startTime = i;
            written.segments.append(s);
        }
        const QJsonObject json = written.toJson();
        // The first pass decodes with the builder idle and the second with it occupied. Both must
        // give the same list.
        for (const bool busy : {false, true}) {
            // The job below uses `release` and `held` by reference, so they are declared outside
            // the `if` block and the job must have ended before a pass is over.
            QSemaphore release;
            std::atomic<bool> held {false};
            if (busy) {
                QSemaphore started;
                // Occupies the builder until `release` is signalled. The ten-second limit keeps a
                // decode that does wait from hanging: the job gives up, clears `held`, and the
                // check below fails instead.
                secondRecordBuilder()->start([&] {
                    held = true;
                    started.release();
                    release.tryAcquire(1, 10'000);
                    held = false;
                });
                // The decode must not begin before the job is running. `held` is set before
                // `started` is signalled, so it is surely true once this returns.
                QVERIFY(started.tryAcquire(1, 10'000));
            }
            const auto decoded = json::decode<TranscriptResponse>(json);
            // Has to be read before `release` is signalled, since the job clears the flag as soon
            // as it wakes up. A true value proves that decoding finished while the builder was
            // still occupied.
            const bool stillHeld = held;
            release.release();
            // Waits until the job no longer touches this pass's local variables, and leaves the
            // builder idle for the next pass.
            secondRecordBuilder()->waitForDone();
            QVERIFY2(!busy || stillHeld, "the list waited for the other list's build");
            QCOMPARE(decoded.segments.size(), written.segments.size());
            QCOMPARE(decoded.segments.last().id, written.segments.last().id);
            // Index 750 is the middle of the 1500 segments, where two halves would meet. A segment
            // lost, doubled or swapped at the join would show up here as a wrong start time.
            QCOMPARE(decoded.segments.at(750).startTime, 750.0);
        }
    }

    void summaryBlocks()
    {
        const auto summary = sample<SummaryResponse>(QStringLiteral("SummaryResponse"));
        // Outline and keywords read as empty lists when they hold nothing, while the sentiment is
        // an optional. Writing follows suit: the lists appear as [], and the sentiment is left
        // out.
        QVERIFY(summary.blocks.outline.isEmpty());
        QVERIFY(summary.blocks.keywords.isEmpty());
        QCOMPARE(summary.blocks.sentiment, std::nullopt);
        QCOMPARE(compact(summary.blocks.toJson()), QByteArray(R"({"keywords":[],"outline":[]})"));
        QCOMPARE(summary.keyDates.at(0).isoDate, std::nullopt);
        QCOMPARE(summary.actionItems.at(0).dueHint, QStringLiteral("Friday"));
    }

    void encoding_data()
    {
        // The records are encoded while the rows are being built, so toJson() runs here and
        // encoding() itself only compares bytes.
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");
        const auto row = [](const char *name, const QJsonObject &actual, const char *expected) {
            QTest::newRow(name) << compact(actual) << QByteArray(expected);
        };
        row("empty privacy update", PrivacyUpdate {}.toJson(), "{}");
        // False is a value and gets written, while the two unset switches are left out. That keeps
        // "turn off" distinct from "leave as it is".
        row("one privacy switch", PrivacyUpdate {std::nullopt, false, std::nullopt}.toJson(),
            R"({"memory_indexing_enabled":false})");
        row("move out of folders", MoveFolderBody {}.toJson(), "{}");
        row("empty recording update", UpdateRecordingBody {}.toJson(), "{}");
        // The optional title is given as nullopt, and the members after the third are not named at
        // all. Either way they are absent from the JSON.
        row("minimal recording",
            CreateRecordingBody {std::nullopt, QStringLiteral("meeting"), QStringLiteral("upload")}.toJson(),
            R"({"source_type":"upload","use_case_type":"meeting"})");
        row("continued recording",
            CreateRecordingBody {QStringLiteral("Call"), QStringLiteral("meeting"), QStringLiteral("live"),
                QStringLiteral("en"), QStringLiteral("rec-0")}
                .toJson(),
            R"({"continues_recording_id":"rec-0","language":"en","source_type":"live","title":"Call","use_case_type":"meeting"})");
        row("signup without name", SignupBody {QStringLiteral("a@b.c"), QStringLiteral("pw")}.toJson(),
            R"({"email":"a@b.c","password":"pw"})");
        row("apple with name", AppleBody {QStringLiteral("jwt"), QStringLiteral("Ada")}.toJson(),
            R"({"identity_token":"jwt","name":"Ada"})");
        row("action item done only", ActionItemUpdateBody {true}.toJson(), R"({"done":true})");
        row("action item text only", ActionItemCreateBody {QStringLiteral("Ship")}.toJson(), R"({"text":"Ship"})");
        row("thread without workspace", AskThreadCreateBody {}.toJson(), "{}");
        row("thread in workspace", AskThreadCreateBody {QStringLiteral("o1")}.toJson(), R"({"org_id":"o1"})");
        row("message without recording", DmMessageBody {QStringLiteral("hi")}.toJson(), R"({"body":"hi"})");
        row("user leaves out pending_email", sample<User>(QStringLiteral("User")).toJson(),
            R"({"auth_provider":"password","email":"ada@example.com","email_verified":true,"id":"u1","is_admin":false,"name":"Ada","totp_enabled":false})");
        // Leaving out absent values applies to record members, not to map entries: the key `u2`
        // stays, with null as its value. The date counts seconds since 2001-01-01 UTC: 1714557600
        // - 978307200 = 736250400, which is 2024-05-01T10:00:00Z.
        row("thread names keep their nulls", sample<DmThread>(QStringLiteral("DmThread")).toJson(),
            R"({"created_at":736250400,"id":"d1","org_id":"o1","participant_ids":["u1","u2"],"participant_names":{"u2":null}})");
    }

    void encoding()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
    }

    // JSON has no way to write infinity or NaN, so encoding must throw and not put out some
    // substitute. The second case places NaN in an optional member of a nested segment, to show
    // that the error passes through the enclosing record.
    void nonFiniteDoubleRefused()
    {
        Segment segment = sample<TranscriptResponse>(QStringLiteral("TranscriptResponse")).segments.at(0);
        segment.startTime = std::numeric_limits<double>::infinity();
        QVERIFY_THROWS_EXCEPTION(json::EncodeError, (void)segment.toJson());
        TranscriptResponse transcript = sample<TranscriptResponse>(QStringLiteral("TranscriptResponse"));
        transcript.segments[0].confidence = std::nan("");
        QVERIFY_THROWS_EXCEPTION(json::EncodeError, (void)transcript.toJson());
    }

    // Records read back what they wrote (dates are written as seconds since
    // 2001, a form the service never sends, so dated records are left out).
    void roundTrip()
    {
        // Writes, reads and writes again, then compares the two JSON objects, so T needs toJson()
        // and decoding but no equality operator. A member that toJson() leaves out would be
        // missing from both sides, which is why the last check of this test compares records.
        const auto check = [](auto value) {
            using T = decltype(value);
            const QJsonObject written = value.toJson();
            QCOMPARE(json::decode<T>(written).toJson(), written);
        };
        check(sample<User>(QStringLiteral("User")));
        check(sample<TokenResponse>(QStringLiteral("TokenResponse")));
        check(sample<Recording>(QStringLiteral("Recording")));
        check(sample<ProcessingStatus>(QStringLiteral("ProcessingStatus")));
        check(sample<FolderOut>(QStringLiteral("FolderOut")));
        check(sample<TranscriptResponse>(QStringLiteral("TranscriptResponse")));
        check(sample<SummaryResponse>(QStringLiteral("SummaryResponse")));
        check(sample<AskResponse>(QStringLiteral("AskResponse")));
        check(sample<OrgDetail>(QStringLiteral("OrgDetail")));
        check(sample<OrgAnalytics>(QStringLiteral("OrgAnalytics")));
        check(sample<PrivacySettings>(QStringLiteral("PrivacySettings")));
        check(sample<UserIntegration>(QStringLiteral("UserIntegration")));
        check(sample<UpcomingMeeting>(QStringLiteral("UpcomingMeeting")));
        check(sample<TemplateGenerateResponse>(QStringLiteral("TemplateGenerateResponse")));
        // The request bodies have no fixture sample, so they are built here with their optional
        // members filled in, which makes those members take part in the trip.
        check(CreateRecordingBody {QStringLiteral("t"), QStringLiteral("class"), QStringLiteral("upload"),
            QStringLiteral("fr"), QStringLiteral("r0")});
        check(ActionItemUpdateBody {false, QStringLiteral("t"), QStringLiteral("o"), QStringLiteral("d")});
        check(PrivacyUpdate {QStringLiteral("d30"), true, false});
        check(GoogleBody {QStringLiteral("id"), QStringLiteral("Ada")});
        // Compares the decoded record with the original one, so a member lost in writing is
        // noticed as well.
        QCOMPARE(json::decode<Recording>(sample<Recording>(QStringLiteral("Recording")).toJson()),
            sample<Recording>(QStringLiteral("Recording")));
    }

    void equality()
    {
        const auto recording = sample<Recording>(QStringLiteral("Recording"));
        Recording other = recording;
        QCOMPARE(other, recording);
        // Equal records must have equal hashes under the same seed, otherwise they would not find
        // each other in a QHash or QSet.
        QCOMPARE(qHash(other, 3), qHash(recording, 3));
        other.snippet = QString();
        QVERIFY(other != recording);
        other = recording;
        // Changes one peak, from 1.0 to 0.9. Qt lists share their data until one is written to, so
        // this write detaches the copy and `recording` keeps its own values.
        other.waveformPeaks->last() = 0.9;
        QVERIFY(other != recording);

        User user = sample<User>(QStringLiteral("User"));
        User withPending = user;
        withPending.pendingEmail = QStringLiteral("new@example.com");
        QVERIFY(user != withPending);

        Segment a = sample<TranscriptResponse>(QStringLiteral("TranscriptResponse")).segments.at(0);
        Segment b = a;
        // The sample segment has no confidence, and a confidence of zero must not equal an absent
        // one.
        b.confidence = 0.0;
        QVERIFY(a != b);
        // -0.0 and 0.0 compare equal although their bits differ, so the hash must not be taken
        // from the raw bits, or equal segments would hash differently.
        a.confidence = -0.0;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a, 1), qHash(b, 1));

        const AskThreadMessage answer
            = sample<AskThreadMessageResponse>(QStringLiteral("AskThreadMessageResponse")).userMessage;
        AskThreadMessage notFound = answer;
        notFound.found = false;
        QVERIFY(answer != notFound);

        // The same two points in another order make a different section, so equality must compare
        // them by position and not as a set.
        const SummaryOutlineSection section {QStringLiteral("H"), {QStringLiteral("a"), QStringLiteral("b")}};
        const SummaryOutlineSection reordered {QStringLiteral("H"), {QStringLiteral("b"), QStringLiteral("a")}};
        QVERIFY(section != reordered);

        const RetentionPolicy keepForever = RetentionPolicy::all().first();
        // The first policy has no number of days, and that must differ from zero days even when id
        // and label are the same.
        QVERIFY(keepForever != (RetentionPolicy {keepForever.id, keepForever.label, 0}));
        // The choices the retention picker offers, in order.
        QStringList policies;
        for (const RetentionPolicy &policy : RetentionPolicy::all())
            policies << policy.id + u'|' + policy.label + u'|'
                    + (policy.days ? QString::number(*policy.days) : QStringLiteral("none"));
        QCOMPARE(policies,
            (QStringList {QStringLiteral("forever|Keep forever|none"),
                QStringLiteral("d365|Auto-delete after 1 year|365"), QStringLiteral("d90|Auto-delete after 90 days|90"),
                QStringLiteral("d30|Auto-delete after 30 days|30")}));

        // Dates compare by instant.
        RecordingComment comment = sample<RecordingComment>(QStringLiteral("RecordingComment"));
        RecordingComment shifted = comment;
        // Shifts only the way the time is expressed: 10:00Z, for example, becomes 12:00+02:00. The
        // instant is the same, so the two records must stay equal.
        shifted.createdAt = comment.createdAt.toOffsetFromUtc(7200);
        QCOMPARE(shifted, comment);
    }

    void citationIds_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("id");
        // A whole number keeps its ".0" in the id. Plain number formatting would give "12", and
        // the id would change.
        QTest::newRow("whole") << 12.0 << QStringLiteral("rec-1-12.0");
        QTest::newRow("fraction") << 12.25 << QStringLiteral("rec-1-12.25");
        QTest::newRow("zero") << 0.0 << QStringLiteral("rec-1-0.0");
        // Uses the fewest digits that still read back as the same double, so 0.1 does not expand
        // into the long decimal fraction it is stored as.
        QTest::newRow("shortest digits") << 0.1 << QStringLiteral("rec-1-0.1");
    }

    void citationIds()
    {
        QFETCH(double, start);
        QFETCH(QString, id);
        Citation citation {QStringLiteral("rec-1"), QStringLiteral("Standup"), start, start + 1, QStringLiteral("a")};
        QCOMPARE(citation.id(), id);
        // The snippet is not part of the id but does count for equality. Two citations can
        // therefore share an id and still differ, so an id match does not prove that they are the
        // same.
        Citation other = citation;
        other.snippet = QStringLiteral("b");
        QCOMPARE(other.id(), citation.id());
        QVERIFY(other != citation);
    }

    void templateValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("string") << QByteArray(R"("Ship it")") << false << QStringLiteral("Ship it") << QStringList();
        // The text of a list is its items joined by line breaks, without one at the end.
        QTest::newRow("array") << QByteArray(R"(["one", "two"])") << true << QStringLiteral("one\ntwo")
                               << QStringList {QStringLiteral("one"), QStringLiteral("two")};
        // An empty array is still a list, with zero items. Its text is empty, just like that of an
        // unsupported value, so only the kind and items() tell them apart.
        QTest::newRow("empty array") << QByteArray("[]") << true << QString() << QStringList();
        // Values that are neither text nor a list of text do not make the answer fail. They read
        // as a non-list with empty text.
        QTest::newRow("number") << QByteArray("3") << false << QString() << QStringList();
        QTest::newRow("null") << QByteArray("null") << false << QString() << QStringList();
        // One element that is not text disqualifies the whole array: it is not treated as a list,
        // and no partial list comes out.
        QTest::newRow("array with a number") << QByteArray("[1]") << false << QString() << QStringList();
        QTest::newRow("object") << QByteArray("{}") << false << QString() << QStringList();
    }

    void templateValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, isList);
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        // Read as a section of a whole answer, as the service sends it.
        const auto response = json::decodeBytes<TemplateGenerateResponse>(
            R"({"template_id": "t", "output": {"Section": )" + value + "}}");
        const TemplateValue section = response.output.value(QStringLiteral("Section"));
        QCOMPARE(section.kind() == TemplateValue::Kind::array, isList);
        QCOMPARE(section.text(), text);
        // For anything but a list, items() must hold no value at all, which is not the same as an
        // empty list. The `items` column is ignored in those rows.
        QCOMPARE(section.items(), isList ? std::optional<QStringList>(items) : std::nullopt);
    }

    void dmThreadDisplayName_data()
    {
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QString>("expected");
        const QString me = QStringLiteral("me");
        const QString bob = QStringLiteral("bob");
        const QString eve = QStringLiteral("eve");
        QTest::newRow("named other") << QStringList {me, bob} << QByteArray(R"({"bob": "Bob"})")
                                     << QStringLiteral("Bob");
        QTest::newRow("other first") << QStringList {bob, me} << QByteArray(R"({"bob": "Bob", "me": "Me"})")
                                     << QStringLiteral("Bob");
        // An empty name counts as a name and is returned as it is. Only a null or missing entry
        // leads to "Team member".
        QTest::newRow("empty name") << QStringList {me, bob} << QByteArray(R"({"bob": ""})") << QString();
        QTest::newRow("null name") << QStringList {me, bob} << QByteArray(R"({"bob": null})")
                                   << QStringLiteral("Team member");
        QTest::newRow("no entry") << QStringList {me, bob} << QByteArray(R"({"me": "Me"})")
                                  << QStringLiteral("Team member");
        QTest::newRow("only me") << QStringList {me} << QByteArray(R"({"me": "Me"})") << QStringLiteral("Team member");
        QTest::newRow("nobody") << QStringList {} << QByteArray("{}") << QStringLiteral("Team member");
        // The first participant other than the reader decides. Bob has no name here, so the result
        // is the fallback, and the search does not move on to Eve.
        QTest::newRow("first other unnamed")
            << QStringList {bob, eve} << QByteArray(R"({"eve": "Eve"})") << QStringLiteral("Team member");
    }

    void dmThreadDisplayName()
    {
        QFETCH(QStringList, participants);
        QFETCH(QByteArray, names);
        QFETCH(QString, expected);
        DmThread thread;
        thread.participantIds = participants;
        thread.participantNames = json::decodeBytes<QMap<QString, std::optional<QString>>>(names);
        const QString name = thread.displayName(QStringLiteral("me"));
        QCOMPARE(name, expected);
        // QCOMPARE does not tell a null string from an empty one, so the "empty name" row needs
        // this separate check that the result is a real, empty string.
        QCOMPARE(name.isNull(), false);
    }

    // Screens read records as gadget values: optional members are undefined
    // when absent, computed members and invokables are there.
    void readableFromQml()
    {
        QJSEngine engine;
        const auto recording = sample<Recording>(QStringLiteral("Recording"));
        engine.globalObject().setProperty(QStringLiteral("recording"), engine.toScriptValue(recording));
        engine.globalObject().setProperty(
            QStringLiteral("thread"), engine.toScriptValue(sample<DmThread>(QStringLiteral("DmThread"))));
        // evaluate() reports a script error as its return value and does not throw. The error is
        // logged here because the comparison that follows would otherwise show only an unexpected
        // value.
        const auto eval = [&engine](const char *code) {
            const QJSValue v = engine.evaluate(QString::fromLatin1(code));
            if (v.isError())
                qWarning() << v.toString();
            return v.toVariant();
        };
        QCOMPARE(eval("recording.title"), QVariant(QStringLiteral("Standup")));
        QCOMPARE(eval("recording.description === undefined"), QVariant(true));
        QCOMPARE(eval("recording.language"), QVariant(QStringLiteral("en")));
        QCOMPARE(eval("recording.waveformPeaks.length"), QVariant(3));
        // A double, as in JavaScript, since this number of milliseconds does not fit in a 32-bit
        // int.
        QCOMPARE(eval("recording.createdDate.getTime()"), QVariant(1714557600000.0));
        // The reader is `u1`, so the other participant is `u2`. The sample maps that one to null,
        // and the fallback name is returned.
        QCOMPARE(eval("thread.displayName('u1')"), QVariant(QStringLiteral("Team member")));

        auto summary = sample<SummaryResponse>(QStringLiteral("SummaryResponse"));
        engine.globalObject().setProperty(QStringLiteral("summary"), engine.toScriptValue(summary));
        QCOMPARE(eval("summary.actionItems[0].dueHint"), QVariant(QStringLiteral("Friday")));
        QCOMPARE(eval("summary.actionItems[0].owner === undefined"), QVariant(true));
        QCOMPARE(eval("summary.blocks.keywords.length"), QVariant(0));
        QCOMPARE(eval("summary.blocks.sentiment === undefined"), QVariant(true));

        TemplateGenerateResponse note;
        // Built directly as a list value, without decoding. The script reads `text` and `items` as
        // properties, without call brackets, although C++ calls them as functions.
        note.output.insert(
            QStringLiteral("Owners"), TemplateValue::array({QStringLiteral("Ada"), QStringLiteral("Bob")}));
        engine.globalObject().setProperty(QStringLiteral("note"), engine.toScriptValue(note));
        QCOMPARE(eval("note.output['Owners'].text"), QVariant(QStringLiteral("Ada\nBob")));
        QCOMPARE(eval("note.output['Owners'].items.length"), QVariant(2));
    }

    // The use-case and language lists screens offer, by wire string.
    void vocabulariesForScreens()
    {
        Vocabularies vocabularies;
        const QVariantList useCases = vocabularies.useCases();
        QCOMPARE(useCases.size(), 11);
        // The position is checked as well as the content, because screens receive these entries as
        // an ordered list.
        QCOMPARE(useCases.at(5).toMap().value(QStringLiteral("wire")), QVariant(QStringLiteral("voice_idea")));
        QCOMPARE(useCases.at(5).toMap().value(QStringLiteral("label")), QVariant(QStringLiteral("Voice Idea")));
        // An unknown word gives the entry for General and not an empty map, in line with the
        // fallback of Recording::useCase().
        const QVariantMap unknown = vocabularies.useCase(QStringLiteral("standup"));
        QCOMPARE(unknown.value(QStringLiteral("label")), QVariant(QStringLiteral("General")));
        QCOMPARE(unknown.value(QStringLiteral("icon")), QVariant(QStringLiteral("waveform")));
        QCOMPARE(vocabularies.languages().size(), 29);
        QCOMPARE(vocabularies.languageName(QStringLiteral("ko")), QStringLiteral("Korean"));
        // "auto" has no language name, so the result is an empty string and the caller has to
        // supply any wording for it.
        QCOMPARE(vocabularies.languageName(QStringLiteral("auto")), QString());
        QVERIFY(vocabularies.isFinalStatus(QStringLiteral("failed")));
        // The match is case-sensitive, the same rule that ProcessingStatus::isTerminal() follows.
        QVERIFY(!vocabularies.isFinalStatus(QStringLiteral("Ready")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below must
// stay, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
