// Strict decoding, encoding, typed views and equality of the service client's records.

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <functional>

#include "quilletkit/models/Account.h"
#include "quilletkit/models/Ask.h"
#include "quilletkit/models/Collaboration.h"
#include "quilletkit/models/Privacy.h"
#include "quilletkit/models/Recording.h"
#include "quilletkit/models/Transcript.h"
#include "quilletkit/models/Workspace.h"

using namespace quilletkit;
using namespace Qt::Literals::StringLiterals;

namespace {

// Stops the whole run through qFatal when a fixture is malformed, because a typing slip in a
// fixture would otherwise surface as a decoding failure and be blamed on the records.
QJsonObject parseObject(const QByteArray &text)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Both checks are needed: a text such as [] parses without an error and is still no object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture: %s", text.constData());
    return doc.object();
}

// Edits a fixture: sets `key` to a value (given as JSON text), or removes it
// when the text is empty.
QByteArray with(const QByteArray &base, const QString &key, const QByteArray &valueJson)
{
    // The base is parsed again at each call and left untouched, so the shared constants stay as
    // they are and calls can be nested to make several edits.
    QJsonObject o = parseObject(base);
    // An empty text and the text null are different edits: the first drops the key, the second
    // keeps it with a JSON null. The value is parsed inside brackets, since a document holds an
    // array or an object at its top, and then taken out as element 0. A value text that does not
    // parse yields an undefined value, and inserting that removes the key too, so value texts must
    // be valid JSON.
    if (valueJson.isEmpty())
        o.remove(key);
    else
        o.insert(key, QJsonDocument::fromJson("[" + valueJson + "]").array().at(0));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// This and the constants below are the bases that the rows edit by one or two members, so a base
// must stay decodable as it stands. A required member dropped here would make unrelated rows fail
// at the wrong path.
const QByteArray kUser = R"({"id":"u1","email":"a@b.c","name":"Ann","email_verified":true,"auth_provider":"email",
    "pending_email":"n@b.c","is_admin":false,"totp_enabled":false})";
// The two dates differ in form on purpose of coverage: one has whole seconds, the other a fraction
// of .250, and both must be readable. The duration is written as the integer 12 and is expected
// back as the floating value 12.0.
const QByteArray kRecording = R"({"id":"r1","title":"Standup","use_case_type":"meeting","source_type":"upload",
    "duration_seconds":12,"status":"ready","transcript_status":"done","summary_status":"done",
    "created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00.250Z"})";
const QByteArray kMessage = R"({"id":"m1","thread_id":"t1","sender_id":"u1","body":"hi",
    "created_at":"2024-05-01T10:00:00Z"})";
// The second participant has a null name, which is a different thing from having no entry; the
// round trip test depends on it.
const QByteArray kThread = R"({"id":"t1","org_id":"o1","participant_ids":["u1","u2"],
    "participant_names":{"u1":"Ann","u2":null},"created_at":"2024-05-01T10:00:00Z"})";
const QByteArray kSummary = R"({"recording_id":"r1","status":"done","short_summary":"s","detailed_summary":"d",
    "action_items":[],"key_dates":[],"tags":[],"blocks":{}})";
// The times mix an integer, 0, with a fraction, 1.5, and both are accepted as times. The null
// speaker label stands for an absent one.
const QByteArray kTranscript = R"({"recording_id":"r1","status":"done","full_text":"hi",
    "segments":[{"id":"s1","start_time":0,"end_time":1.5,"text":"hi","speaker_label":null}],"speakers":[]})";
const QByteArray kAskMessage
    = R"({"id":"m1","role":"user","text":"q","citations":[],"created_at":"2024-05-01T10:00:00Z"})";
// Serves two records: as it stands it is an AskThread, and with a messages member added it becomes
// the base for AskThreadDetail.
const QByteArray kAskThread = R"({"id":"t1","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
const QByteArray kMemberStats = R"({"user_id":"u1","email":"a@b.c","role":"owner","recordings_total":3,
    "recordings_month":1,"minutes_month":12,"shared_count":0})";
const QByteArray kOrgDetail = R"({"id":"o1","name":"Team","role":"owner","member_count":1,"members":[],"invites":[]})";

// Decodes `json` as the named record; throws json::DecodeError on failure.
using Decoder = std::function<void(const QByteArray &)>;
// Hides the record type behind one signature so that different records fit in one table. The
// decoded value is thrown away, since the strict decoding test needs just the outcome: a normal
// return or an exception.
template <typename T> Decoder decoder()
{
    return [](const QByteArray &bytes) { (void)json::decodeBytes<T>(bytes); };
}

// Maps the text in the type column of strictDecoding_data to a decoder. A record that gets a row
// there needs an entry here under exactly the same name, or the row stops at the lookup check.
const QHash<QString, Decoder> &decoders()
{
    // Built at the first call and kept for the rest of the run, so the rows share one table.
    static const QHash<QString, Decoder> table {
        {u"User"_s, decoder<User>()},
        {u"TokenResponse"_s, decoder<TokenResponse>()},
        {u"MfaRequiredResponse"_s, decoder<MfaRequiredResponse>()},
        {u"Recording"_s, decoder<Recording>()},
        {u"RecordingListResponse"_s, decoder<RecordingListResponse>()},
        {u"RecordingStatusResponse"_s, decoder<RecordingStatusResponse>()},
        {u"FolderOut"_s, decoder<FolderOut>()},
        {u"RecordingComment"_s, decoder<RecordingComment>()},
        {u"TemplateGenerateResponse"_s, decoder<TemplateGenerateResponse>()},
        {u"DmThread"_s, decoder<DmThread>()},
        {u"TranscriptResponse"_s, decoder<TranscriptResponse>()},
        {u"SummaryResponse"_s, decoder<SummaryResponse>()},
        {u"ActionItem"_s, decoder<ActionItem>()},
        {u"KeyDate"_s, decoder<KeyDate>()},
        {u"AskResponse"_s, decoder<AskResponse>()},
        {u"AskThread"_s, decoder<AskThread>()},
        {u"AskThreadDetail"_s, decoder<AskThreadDetail>()},
        {u"AskThreadMessageResponse"_s, decoder<AskThreadMessageResponse>()},
        {u"OrgMember"_s, decoder<OrgMember>()},
        {u"OrgDetail"_s, decoder<OrgDetail>()},
        {u"OrgMemberStats"_s, decoder<OrgMemberStats>()},
        {u"OrgAnalytics"_s, decoder<OrgAnalytics>()},
        {u"PrivacySettings"_s, decoder<PrivacySettings>()},
        {u"PrivacyUpdate"_s, decoder<PrivacyUpdate>()},
        {u"TranscriptHighlight"_s, decoder<TranscriptHighlight>()},
        {u"UserIntegration"_s, decoder<UserIntegration>()},
        {u"ShareLinkResponse"_s, decoder<ShareLinkResponse>()},
    };
    return table;
}

// QJsonObject keeps its keys sorted, so the text does not depend on the order in which members
// were inserted. Expected texts compared with it must therefore list their keys alphabetically and
// contain no spaces.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test calls the private slots by itself and runs a slot once per row when a slot of the same
// name ending in _data exists. The class has no fields and the fixtures are constant, so the tests
// can run singly or in another order.
class TestKitRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One row per rule: the record, the answer, and where decoding must fail
    // ("" = it decodes). Failing values hold "SECRET" so the text can be
    // checked never to carry a value.
    void strictDecoding_data()
    {
        // The columns must exist before the first row, and a row streams its values in this order
        // and with these types. A bare string literal is streamed as a QString, which is why JSON
        // literals that stand alone are wrapped in QByteArray for the second column.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failsAt");

        QTest::newRow("user complete") << "User" << kUser << "";
        QTest::newRow("user without name") << "User" << with(kUser, u"name"_s, {}) << "";
        // For an optional member null counts the same as a missing key. The row with a null
        // duration further down shows the opposite for a required one.
        QTest::newRow("user null pending e-mail") << "User" << with(kUser, u"pending_email"_s, "null") << "";
        // Unknown members are skipped, so the service can add fields without breaking the client.
        QTest::newRow("user unknown key") << "User" << with(kUser, u"extra"_s, "\"SECRET\"") << "";
        QTest::newRow("user without totp") << "User" << with(kUser, u"totp_enabled"_s, {}) << "totp_enabled";
        // The text is not converted to a boolean; a value of the wrong type fails at its own key.
        QTest::newRow("user verified as text")
            << "User" << with(kUser, u"email_verified"_s, "\"SECRET\"") << "email_verified";
        const QByteArray token = R"({"access_token":"a","user":)" + kUser + "}";
        QTest::newRow("token without type") << "TokenResponse" << token << "";
        // A failure inside a nested record reports the way down to it, joined by dots: the user is
        // found, its id is missing, and the path is user.id.
        QTest::newRow("token user without id") << "TokenResponse"
                                               << R"({"access_token":"a","user":)" + with(kUser, u"id"_s, {}) + "}"
                                               << "user.id";
        // The flag has to be present but may be false; decoding does not insist on true.
        QTest::newRow("mfa false") << "MfaRequiredResponse" << QByteArray(R"({"mfa_required":false,"mfa_token":"t"})")
                                   << "";
        QTest::newRow("mfa without token")
            << "MfaRequiredResponse" << QByteArray(R"({"mfa_required":true})") << "mfa_token";

        QTest::newRow("recording minimal") << "Recording" << kRecording << "";
        QTest::newRow("recording without transcript status")
            << "Recording" << with(kRecording, u"transcript_status"_s, {}) << "transcript_status";
        QTest::newRow("recording without updated_at")
            << "Recording" << with(kRecording, u"updated_at"_s, {}) << "updated_at";
        QTest::newRow("recording null duration")
            << "Recording" << with(kRecording, u"duration_seconds"_s, "null") << "duration_seconds";
        // The peaks may be left out, as in the base fixture, but once present they are checked
        // element by element. Here 0.5 passes at index 0 and the text fails at index 1, and the
        // path counts from zero.
        QTest::newRow("recording peaks with text")
            << "Recording" << with(kRecording, u"waveform_peaks"_s, R"([0.5,"SECRET"])") << "waveform_peaks[1]";
        QTest::newRow("recording date without time")
            << "Recording" << with(kRecording, u"created_at"_s, "\"2024-05-01\"") << "created_at";
        QTest::newRow("list empty") << "RecordingListResponse" << QByteArray(R"({"items":[],"total":0})") << "";
        QTest::newRow("list without total") << "RecordingListResponse" << QByteArray(R"({"items":[]})") << "total";
        // The first item is complete and the second lacks its title, so the failure must name
        // index 1 and not merely the list. One bad item fails the whole answer.
        QTest::newRow("list bad second item")
            << "RecordingListResponse"
            << R"({"total":2,"items":[)" + kRecording + "," + with(kRecording, u"title"_s, {}) + "]}"
            << "items[1].title";
        QTest::newRow("status only") << "RecordingStatusResponse" << QByteArray(R"({"status":"failed"})") << "";

        // Counts must be whole numbers: 3.5 is refused, not rounded or cut.
        QTest::newRow("folder fractional count")
            << "FolderOut" << QByteArray(R"({"id":"f","name":"n","recording_count":3.5})") << "recording_count";
        QTest::newRow("folder without count")
            << "FolderOut" << QByteArray(R"({"id":"f","name":"n"})") << "recording_count";
        QTest::newRow("comment null author")
            << "RecordingComment"
            << QByteArray(
                   R"({"id":"c","recording_id":"r","user_id":"u","author_name":null,"body":"b","created_at":"2024-05-01T10:00:00Z"})")
            << "";
        QTest::newRow("comment without date")
            << "RecordingComment" << QByteArray(R"({"id":"c","recording_id":"r","user_id":"u","body":"b"})")
            << "created_at";
        QTest::newRow("generated without template id")
            << "TemplateGenerateResponse" << QByteArray(R"({"output":{}})") << "template_id";
        QTest::newRow("thread") << "DmThread" << kThread << "";
        QTest::newRow("thread null last message") << "DmThread" << with(kThread, u"last_message"_s, "null") << "";
        // The inner edit removes thread_id from a message, and the outer one puts that message
        // into the thread. An optional member that is present must still be complete.
        QTest::newRow("thread last message without thread id")
            << "DmThread" << with(kThread, u"last_message"_s, with(kMessage, u"thread_id"_s, {}))
            << "last_message.thread_id";
        // The list of participants is emptied as well, which shows that the map of names is
        // required even when there is nobody to name.
        QTest::newRow("thread without names")
            << "DmThread" << with(with(kThread, u"participant_names"_s, {}), u"participant_ids"_s, "[]")
            << "participant_names";
        // For a map the entry's key takes the place of a member name in the path, giving
        // participant_names.u1. A name may be null, as in the fixture, but not a number.
        QTest::newRow("thread name as number")
            << "DmThread" << with(kThread, u"participant_names"_s, R"({"u1":7})") << "participant_names.u1";

        QTest::newRow("transcript") << "TranscriptResponse" << kTranscript << "";
        QTest::newRow("transcript without speakers")
            << "TranscriptResponse" << with(kTranscript, u"speakers"_s, {}) << "speakers";
        QTest::newRow("transcript segment time as text")
            << "TranscriptResponse"
            << with(kTranscript, u"segments"_s, R"([{"id":"s","start_time":"SECRET","end_time":1,"text":"t"}])")
            << "segments[0].start_time";
        QTest::newRow("summary empty blocks") << "SummaryResponse" << kSummary << "";
        // An empty object is a valid set of blocks, while null is not: the container is required
        // although the entries in it are optional.
        QTest::newRow("summary null blocks") << "SummaryResponse" << with(kSummary, u"blocks"_s, "null") << "blocks";
        QTest::newRow("summary without tags") << "SummaryResponse" << with(kSummary, u"tags"_s, {}) << "tags";
        // The overall text is valid here and the failure comes from its missing neighbour. The
        // marker checks that the error does not quote the rest of the object it was reading.
        QTest::newRow("summary sentiment without notes")
            << "SummaryResponse" << with(kSummary, u"blocks"_s, R"({"sentiment":{"overall":"SECRET"}})")
            << "blocks.sentiment.notes";
        QTest::newRow("summary keywords as text")
            << "SummaryResponse" << with(kSummary, u"blocks"_s, R"({"keywords":"SECRET"})") << "blocks.keywords";
        QTest::newRow("action item without done") << "ActionItem" << QByteArray(R"({"id":"a","text":"t"})") << "done";
        QTest::newRow("key date without text") << "KeyDate" << QByteArray(R"({"id":"k","label":"l"})") << "date_text";

        // An unsuccessful search is a normal answer with an empty text and an empty list. The next
        // row shows that the list must still be there.
        QTest::newRow("answer not found")
            << "AskResponse" << QByteArray(R"({"answer":"","found":false,"citations":[]})") << "";
        QTest::newRow("answer without citations")
            << "AskResponse" << QByteArray(R"({"answer":"","found":false})") << "citations";
        QTest::newRow("ask thread null title") << "AskThread" << with(kAskThread, u"title"_s, "null") << "";
        QTest::newRow("ask thread bad date")
            << "AskThread" << with(kAskThread, u"updated_at"_s, "\"yesterday\"") << "updated_at";
        // The message loses its date first and is then wrapped in brackets to form a list of one,
        // so the path starts at index 0.
        QTest::newRow("detail message without date")
            << "AskThreadDetail" << with(kAskThread, u"messages"_s, "[" + with(kAskMessage, u"created_at"_s, {}) + "]")
            << "messages[0].created_at";
        // Both messages decode, so the missing thread is the one thing left to fail.
        QTest::newRow("message answer without thread")
            << "AskThreadMessageResponse"
            << R"({"user_message":)" + kAskMessage + R"(,"assistant_message":)" + kAskMessage + "}"
            << "thread";

        QTest::newRow("member null name")
            << "OrgMember" << QByteArray(R"({"user_id":"u","email":"e","name":null,"role":"r"})") << "";
        QTest::newRow("member without user id")
            << "OrgMember" << QByteArray(R"({"email":"e","role":"r"})") << "user_id";
        QTest::newRow("org empty lists") << "OrgDetail" << kOrgDetail << "";
        QTest::newRow("org invite without status")
            << "OrgDetail" << with(kOrgDetail, u"invites"_s, R"([{"id":"i","email":"e","role":"r"}])")
            << "invites[0].status";
        QTest::newRow("stats null last active")
            << "OrgMemberStats" << with(kMemberStats, u"last_active"_s, "null") << "";
        QTest::newRow("stats fractional month")
            << "OrgMemberStats" << with(kMemberStats, u"recordings_month"_s, "2.5") << "recordings_month";
        QTest::newRow("analytics without totals") << "OrgAnalytics" << QByteArray(R"({"members":[]})") << "totals";

        // Decoding accepts a policy that the client has no enum value for. The same text, d7,
        // yields no value in retentionPolicyFromRaw, as the retentionPolicies test checks, so
        // callers must expect that.
        QTest::newRow("privacy unknown retention")
            << "PrivacySettings"
            << QByteArray(R"({"retention_policy":"d7","memory_indexing_enabled":true,"sharing_enabled":false})") << "";
        QTest::newRow("privacy without sharing")
            << "PrivacySettings" << QByteArray(R"({"retention_policy":"d7","memory_indexing_enabled":true})")
            << "sharing_enabled";
        QTest::newRow("privacy update nulls")
            << "PrivacyUpdate"
            << QByteArray(R"({"retention_policy":null,"memory_indexing_enabled":null,"sharing_enabled":null})") << "";
        QTest::newRow("highlight without date")
            << "TranscriptHighlight"
            << QByteArray(R"({"id":"h","recording_id":"r","user_id":"u","start_time":12,"end_time":13,"text":"t"})")
            << "created_at";
        QTest::newRow("integration empty config")
            << "UserIntegration" << QByteArray(R"({"kind":"slack","enabled":true,"config":{}})") << "";
        QTest::newRow("integration without config")
            << "UserIntegration" << QByteArray(R"({"kind":"slack","enabled":true})") << "config";
        // Configuration entries are texts; the number 443 is refused and not turned into a string.
        QTest::newRow("integration config number")
            << "UserIntegration" << QByteArray(R"({"kind":"slack","enabled":true,"config":{"port":443}})")
            << "config.port";
        QTest::newRow("share link without token")
            << "ShareLinkResponse" << QByteArray(R"({"id":"s"})") << "share_token";
        // The failure lies at the root, so its path is empty, which in this column otherwise means
        // success. The test tells this row apart by its name, so renaming the row means changing
        // strictDecoding too.
        QTest::newRow("not an object") << "User" << QByteArray("[]") << "";
    }

    void strictDecoding()
    {
        QFETCH(QString, type);
        // The variable hides the namespace of the same name for plain use, yet json::DecodeError
        // below still compiles, because a name in front of :: is looked up among namespaces and
        // types only.
        QFETCH(QByteArray, json);
        QFETCH(QString, failsAt);
        // A name that is not in the table gives an empty function. The check below reports the
        // name then, where calling the function would throw std::bad_function_call.
        const Decoder decode = decoders().value(type);
        QVERIFY2(decode, qPrintable(type));
        const bool notAnObject = QTest::currentDataTag() == QByteArray("not an object");
        try {
            decode(json);
            // Reached when decoding returned normally, which is right just for rows with an empty
            // path that are not the root failure.
            QVERIFY2(failsAt.isEmpty() && !notAnObject, "decoded an answer that must fail");
        } catch (const json::DecodeError &e) {
            // Catches the opposite case, a row that should have decoded, and prints the decoder's
            // own description to show why it did not.
            QVERIFY2(!failsAt.isEmpty() || notAnObject, qPrintable(e.describe()));
            // Compares the exact path, so failing at a different member than the expected one does
            // not pass. For the root failure both sides are empty.
            QCOMPARE(e.path(), failsAt);
            QVERIFY2(!e.describe().contains(u"SECRET"_s), qPrintable(e.describe()));
        }
    }

    // The one decoding text that names a value is the date's.
    void unreadableDateNamesTheText()
    {
        try {
            (void)json::decodeBytes<AskThread>(with(kAskThread, u"created_at"_s, "\"2024-05-01\""));
            QFAIL("decoded a date without a time");
        } catch (const json::DecodeError &e) {
            // Fixes the whole wording: the path, a colon and the reason with the date text. The
            // rows with bad dates in strictDecoding_data therefore carry no SECRET marker, as
            // their text would appear in the description.
            QCOMPARE(e.describe(), u"created_at: Unrecognized date format: 2024-05-01"_s);
        }
    }

    void summaryBlocks_data()
    {
        QTest::addColumn<QByteArray>("blocks");
        QTest::addColumn<int>("outline");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<bool>("sentiment");
        QTest::newRow("empty") << QByteArray("{}") << 0 << QStringList() << false;
        // Inside the blocks null means the same as a missing key, so this row expects the same
        // results as the empty object.
        QTest::newRow("nulls") << QByteArray(R"({"outline":null,"keywords":null,"sentiment":null})") << 0
                               << QStringList() << false;
        QTest::newRow("full") << QByteArray(
            R"({"outline":[{"heading":"h","bullets":["a"]}],"keywords":["k1","k2"],"sentiment":{"overall":"o","notes":"n"}})")
                              << 1 << QStringList {u"k1"_s, u"k2"_s} << true;
    }

    void summaryBlocks()
    {
        QFETCH(QByteArray, blocks);
        QFETCH(int, outline);
        QFETCH(QStringList, keywords);
        QFETCH(bool, sentiment);
        // The blocks are tested inside a full summary, so they go through the same decoding as a
        // service answer.
        const auto summary = json::decodeBytes<SummaryResponse>(with(kSummary, u"blocks"_s, blocks));
        QCOMPARE(summary.blocks.outline.size(), outline);
        QCOMPARE(summary.blocks.keywords, keywords);
        QCOMPARE(summary.blocks.sentiment.has_value(), sentiment);
        // The lists are always written, the sentiment only when present.
        const QJsonObject written = summary.blocks.toJson();
        QVERIFY(written.value(u"outline").isArray());
        QVERIFY(written.value(u"keywords").isArray());
        // Asks for the key itself, since a sentiment written as null would also be wrong. For the
        // row of nulls the key must be gone although the input had it, while both lists come back
        // as arrays.
        QCOMPARE(written.contains(u"sentiment"), sentiment);
    }

    void templateValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isArray");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray(R"("Decisions")") << false << "Decisions";
        // The text of an array is its elements joined by line breaks, so one and two give two
        // lines.
        QTest::newRow("array") << QByteArray(R"(["one","two"])") << true << "one\ntwo";
        QTest::newRow("empty array") << QByteArray("[]") << true << "";
        // A number, null or an object does not fail the answer; it becomes a value that is no
        // array and has an empty text.
        QTest::newRow("number") << QByteArray("3") << false << "";
        QTest::newRow("null") << QByteArray("null") << false << "";
        QTest::newRow("object") << QByteArray(R"({"a":"b"})") << false << "";
        // One element that is not a string makes the whole array unusable: the kind is not array,
        // and the valid element a does not appear in the text.
        QTest::newRow("mixed array") << QByteArray(R"(["a",1])") << false << "";
    }

    void templateValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, isArray);
        QFETCH(QString, text);
        const auto answer
            = json::decodeBytes<TemplateGenerateResponse>(R"({"template_id":"t","output":{"section":)" + value + "}}");
        const TemplateValue v = answer.output.value(u"section"_s);
        QCOMPARE(v.kind() == TemplateValue::Kind::array, isArray);
        QCOMPARE(v.text(), text);
        // Written back as the bare value, never wrapped in an object.
        const QJsonValue written = v.encode();
        QCOMPARE(written.isArray(), isArray);
        // Whatever is not an array is written as a string. A section that arrived as 3 or null
        // thus does not go back in its original JSON type.
        QCOMPARE(written.isString(), !isArray);
    }

    void dmThreadKeepsNullNameThroughRoundTrip()
    {
        const auto thread = json::decodeBytes<DmThread>(kThread);
        QCOMPARE(thread.participantNames.value(u"u1"_s), std::optional<QString>(u"Ann"_s));
        // Must be asked separately, because value() returns an empty optional for a missing key as
        // well; the comparison after it could not tell a null name from a lost entry.
        QVERIFY(thread.participantNames.contains(u"u2"_s));
        QCOMPARE(thread.participantNames.value(u"u2"_s), std::nullopt);
        QVERIFY(!thread.lastMessage);

        QJsonObject written = thread.toJson();
        QVERIFY(written.value(u"participant_names").toObject().value(u"u2").isNull());
        QVERIFY(!written.contains(u"last_message"));
        // Dates are written as seconds since 2001, which answers never use.
        QVERIFY(written.value(u"created_at").isDouble());
        // The decoder reads dates as text, so the number that toJson wrote is replaced before the
        // object is decoded again. Without this the round trip would stop at created_at.
        written.insert(u"created_at", u"2024-05-01T10:00:00Z"_s);
        const auto again = json::decode<DmThread>(written);
        QCOMPARE(again.participantNames, thread.participantNames);
    }

    void citationIdentity()
    {
        const QByteArray base
            = R"({"recording_id":"r7","recording_title":"T","start_time":12,"end_time":15.5,"snippet":"a"})";
        const auto a = json::decodeBytes<Citation>(base);
        const auto b = json::decodeBytes<Citation>(with(base, u"snippet"_s, "\"b\""));
        // The identity is built from the recording and the two times, with whole numbers given one
        // decimal: r7, 12 and 15.5 become r7-12.0-15.5. The snippet has no part in it, so two
        // citations can share an id and still be unequal.
        QCOMPARE(a.id(), u"r7-12.0-15.5"_s);
        QCOMPARE(b.id(), a.id());
        QVERIFY(a != b);
    }

    void retentionPolicies()
    {
        const auto all = allRetentionPolicies();
        QStringList raw;
        QStringList labels;
        // Checks each policy in both directions, so a new one whose raw text cannot be read back
        // fails here, and the lists below fail until it is added to them.
        for (RetentionPolicy p : all) {
            raw << rawValue(p);
            labels << label(p);
            QCOMPARE(retentionPolicyFromRaw(rawValue(p)), std::optional(p));
        }
        // The order counts too, from keeping forever down to the shortest period.
        QCOMPARE(raw, (QStringList {u"forever"_s, u"d365"_s, u"d90"_s, u"d30"_s}));
        QCOMPARE(labels,
            (QStringList {u"Keep forever"_s, u"Auto-delete after 1 year"_s, u"Auto-delete after 90 days"_s,
                u"Auto-delete after 30 days"_s}));
        QCOMPARE(retentionPolicyFromRaw(u"d7"), std::nullopt);
        // The match is exact, capitals included: d90 is known and D90 is not.
        QCOMPARE(retentionPolicyFromRaw(u"D90"), std::nullopt);
        QCOMPARE(retentionPolicyFromRaw(u""), std::nullopt);
    }

    void typedViews()
    {
        auto recording = json::decodeBytes<Recording>(with(kRecording, u"status"_s, "\"archived\""));
        // An unknown status does not fail decoding. The typed view falls back to uploaded, which
        // counts as processing, so such a recording is shown as neither ready nor failed.
        QCOMPARE(recording.recordingStatus(), RecordingStatus::uploaded);
        QVERIFY(recording.isProcessing());
        QVERIFY(!recording.isReady() && !recording.isFailed());
        // The view is worked out from the raw text at each call, so changing the field after
        // decoding is enough to change it. The capital letter keeps Meeting from matching meeting,
        // and the result is the general case.
        recording.useCaseType = u"Meeting"_s;
        QCOMPARE(recording.useCase(), UseCaseType::general);
        recording.useCaseType = u"voice_idea"_s;
        QCOMPARE(recording.useCase(), UseCaseType::voiceIdea);

        auto status = json::decodeBytes<RecordingStatusResponse>(R"({"status":"failed"})");
        // Finished includes failure, so code that waits for the end of processing must also look
        // at whether it failed.
        QVERIFY(status.isFailed() && status.isFinished());
        QVERIFY(!status.transcriptStatus && !status.summaryStatus && !status.durationSeconds);
        status.status = u"transcribing"_s;
        QVERIFY(!status.isFinished());

        auto transcript = json::decodeBytes<TranscriptResponse>(kTranscript);
        QCOMPARE(transcript.transcriptStatus(), TranscriptStatus::done);
        QCOMPARE(transcript.segments.value(0).speakerLabel, std::nullopt);
        // Transcript and summary states fall back to pending for a text they do not know, here one
        // in capitals and below an empty one.
        transcript.status = u"DONE"_s;
        QCOMPARE(transcript.transcriptStatus(), TranscriptStatus::pending);
        auto summary = json::decodeBytes<SummaryResponse>(with(kSummary, u"status"_s, "\"\""));
        QCOMPARE(summary.summaryStatus(), SummaryStatus::pending);
    }

    // Request bodies carry exactly the members that hold a value, never null.
    void encoding_data()
    {
        QTest::addColumn<QJsonObject>("written");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("sign-up without name")
            << SignupRequest {u"e"_s, u"p"_s, {}}.toJson() << QByteArray(R"({"email":"e","password":"p"})");
        QTest::newRow("apple with name") << AppleAuthRequest {u"tok"_s, u"Ann"_s}.toJson()
                                         << QByteArray(R"({"identity_token":"tok","name":"Ann"})");
        QTest::newRow("create minimal")
            << RecordingCreate(std::nullopt, UseCaseType::voiceIdea, SourceType::menuBar).toJson()
            << QByteArray(R"({"source_type":"menu_bar","use_case_type":"voice_idea"})");
        QTest::newRow("update title only")
            << RecordingUpdate(u"T"_s, std::nullopt).toJson() << QByteArray(R"({"title":"T"})");
        QTest::newRow("update nothing") << RecordingUpdate().toJson() << QByteArray("{}");
        // False is a value and must be sent; leaving it out would make it impossible to mark an
        // item as not done. The three empty members are dropped.
        QTest::newRow("action done false")
            << ActionItemUpdate {false, {}, {}, {}}.toJson() << QByteArray(R"({"done":false})");
        QTest::newRow("action create text")
            << ActionItemCreate {u"t"_s, {}, {}}.toJson() << QByteArray(R"({"text":"t"})");
        QTest::newRow("privacy one member")
            << PrivacyUpdate {{}, true, {}}.toJson() << QByteArray(R"({"memory_indexing_enabled":true})");
        QTest::newRow("thread without workspace") << AskThreadCreate {}.toJson() << QByteArray("{}");
        QTest::newRow("message without reference")
            << DmMessageCreate {u"hi"_s, {}}.toJson() << QByteArray(R"({"body":"hi"})");
        // Starts from a decoded record, so it also shows that a name and last activity missing
        // from the answer stay missing when written, and that whole counts come out without a
        // decimal part.
        QTest::newRow("stats without name and activity")
            << json::decodeBytes<OrgMemberStats>(kMemberStats).toJson()
            << QByteArray(
                   R"({"email":"a@b.c","minutes_month":12,"recordings_month":1,"recordings_total":3,"role":"owner","shared_count":0,"user_id":"u1"})");
    }

    void encoding()
    {
        QFETCH(QJsonObject, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(written), expected);
    }

    void equalityAndHashing()
    {
        const auto user = json::decodeBytes<User>(kUser);
        User other = user;
        other.pendingEmail.reset();
        QVERIFY(user != other);
        QCOMPARE(json::decode<User>(user.toJson()), user);

        const auto plain = json::decodeBytes<Recording>(kRecording);
        // An empty list of peaks and no list at all are kept apart, both in the field and in
        // equality.
        const auto emptyPeaks = json::decodeBytes<Recording>(with(kRecording, u"waveform_peaks"_s, "[]"));
        QVERIFY(emptyPeaks.waveformPeaks && emptyPeaks.waveformPeaks->isEmpty());
        QVERIFY(plain != emptyPeaks);
        QCOMPARE(plain.durationSeconds, 12.0);

        // The sections hold the same two names in both templates, so it is their order alone that
        // makes the templates unequal.
        Template a {u"t"_s, u"meeting"_s, u"Notes"_s, {u"A"_s, u"B"_s}};
        Template b = a;
        b.sections = {u"B"_s, u"A"_s};
        QVERIFY(a != b);

        // A decoded value written and read back is the same value, with the same hash.
        const auto segment
            = json::decodeBytes<Segment>(R"({"id":"s","start_time":1,"end_time":2,"text":"t","confidence":0.5})");
        QCOMPARE(json::decode<Segment>(segment.toJson()), segment);
        // Equal values must hash alike, or a set or hash would miss a record that it already
        // holds.
        QCOMPARE(qHash(json::decode<Segment>(segment.toJson())), qHash(segment));
        const auto item = json::decodeBytes<ActionItem>(R"({"id":"a","text":"t","done":true,"due_hint":"Fri"})");
        QCOMPARE(json::decode<ActionItem>(item.toJson()), item);

        // Equal records hash alike however their JSON was written (keys in
        // another order, 12 as 12.0, the same instant in another zone, members
        // we do not read), so a set keeps one of them; a record that differs
        // in one member is kept beside it.
        const auto rewritten = json::decodeBytes<Recording>(
            R"({"updated_at":"2024-05-01T10:00:00.250Z","created_at":"2024-05-01T12:00:00+02:00","summary_status":"done",
            "transcript_status":"done","status":"ready","duration_seconds":12.0,"source_type":"upload",
            "use_case_type":"meeting","title":"Standup","id":"r1","unknown_member":[1,2]})");
        QCOMPARE(rewritten, plain);
        // The seed has to be the same on both sides, since hashes made with different seeds cannot
        // be compared.
        QCOMPARE(qHash(rewritten, 1), qHash(plain, 1));
        Recording retitled = plain;
        retitled.title = u"Standup 2"_s;
        // Four records go in and three remain: rewritten equals plain, while the empty peaks and
        // the changed title each make a record of their own.
        const QSet<Recording> recordings {plain, rewritten, emptyPeaks, retitled};
        QCOMPARE(recordings.size(), 3);
        // Looks up a freshly decoded record, which shows that the set finds by value and not by
        // the object that was inserted.
        QVERIFY(recordings.contains(json::decodeBytes<Recording>(kRecording)));
        QVERIFY(!recordings.contains(json::decodeBytes<Recording>(with(kRecording, u"title"_s, R"("Other")"))));
        // The user read back from its own JSON merges with the first, and the one without a
        // pending e-mail stays, which leaves two.
        const QSet<User> users {user, other, json::decode<User>(user.toJson())};
        QCOMPARE(users.size(), 2);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after the class because a class with Q_OBJECT defined in a source file needs its generated code
// in the same unit.
QTEST_GUILESS_MAIN(TestKitRecords)
#include "tst_kitrecords.moc"
