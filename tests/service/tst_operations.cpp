// Every operation once against the fake: method, path, query, body, headers
// and the answer it decodes; then the outcomes of an e-mail sign-in and the
// bodies that must never be sent.
#include "service/AnswerDecoding.h"
#include "ServiceTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace quillet;
using namespace quillet::test;

using Call = std::function<QCoro::Task<void>(APIClient &)>;
// Qt Test keeps the cells of a data table through Qt's meta-type system, so the callable type is
// declared to it here. The macro specialises a Qt template, which is why it stands outside every
// namespace.
Q_DECLARE_METATYPE(Call)

namespace {

// The timestamp shared by the sample answers. It must stay a valid RFC 3339 value: a date that
// does not parse fails the whole answer, so a slip here would turn many unrelated rows into
// DECODING_ERROR. It also has to stay above the objects that use it, since constants in one source
// file are initialised from top to bottom.
const QString kDate = QStringLiteral("2024-05-01T10:00:00Z");
// The sample answers from here down give an operation something it can decode. A key removed from
// one of them may make the decoder refuse the answer, as an empty object is refused for a
// transcript in everyDecodingOperationRejectsAWrongShape.
const QJsonObject kUser {{"id", "u1"}, {"email", "a@b.c"}, {"email_verified", true}, {"auth_provider", "password"},
    {"is_admin", false}, {"totp_enabled", false}};
// Embeds kUser, so it must be defined after it. The access token is "new" while the client's own
// token in these tests is "t", so the token decoded from an answer cannot be mistaken for the one
// sent.
const QJsonObject kToken {{"access_token", "new"}, {"user", kUser}};
const QJsonObject kRecording {{"id", "r1"}, {"title", "T"}, {"use_case_type", "meeting"}, {"source_type", "upload"},
    {"duration_seconds", 1.0}, {"status", "ready"}, {"transcript_status", "done"}, {"summary_status", "done"},
    {"created_at", kDate}, {"updated_at", kDate}};
const QJsonObject kStatus {{"status", "ready"}, {"transcript_status", "done"}, {"summary_status", "done"}};
const QJsonObject kFolder {{"id", "f1"}, {"name", "F"}, {"recording_count", 0}};
const QJsonObject kComment {
    {"id", "c1"}, {"recording_id", "r1"}, {"user_id", "u1"}, {"body", "b"}, {"created_at", kDate}};
const QJsonObject kTranscript {{"recording_id", "r1"}, {"status", "done"}, {"full_text", ""},
    {"segments", QJsonArray {}}, {"speakers", QJsonArray {}}};
const QJsonObject kSummary {{"recording_id", "r1"}, {"status", "done"}, {"short_summary", ""}, {"detailed_summary", ""},
    {"action_items", QJsonArray {}}, {"key_dates", QJsonArray {}}, {"tags", QJsonArray {}}, {"blocks", QJsonObject {}}};
const QJsonObject kHighlight {{"id", "h1"}, {"recording_id", "r1"}, {"user_id", "u1"}, {"start_time", 1.0},
    {"end_time", 2.0}, {"text", "x"}, {"created_at", kDate}};
const QJsonObject kAsk {{"answer", "a"}, {"found", true}, {"citations", QJsonArray {}}};
const QJsonObject kThread {{"id", "t1"}, {"created_at", kDate}, {"updated_at", kDate}};
const QJsonObject kMessage {
    {"id", "m1"}, {"role", "user"}, {"text", "q"}, {"citations", QJsonArray {}}, {"created_at", kDate}};
const QJsonObject kDmThread {{"id", "d1"}, {"org_id", "o1"}, {"participant_ids", QJsonArray {}},
    {"participant_names", QJsonObject {}}, {"created_at", kDate}};
const QJsonObject kDmMessage {
    {"id", "m1"}, {"thread_id", "d1"}, {"sender_id", "u1"}, {"body", "b"}, {"created_at", kDate}};
const QJsonObject kOrg {{"id", "o1"}, {"name", "O"}, {"role", "owner"}, {"member_count", 1}};
const QJsonObject kIntegration {{"kind", "slack"}, {"enabled", true}, {"config", QJsonObject {}}};

// Returns a copy of the first object with the keys of the second laid over it. The object comes in
// by value, so the shared constants stay unchanged. A key present in both takes the second value:
// with(kComment, {{"created_at", x}}) swaps the date and keeps the other four keys.
QJsonObject with(QJsonObject object, const QJsonObject &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A body column: the JSON the service must receive, or none for no body.
std::optional<QJsonObject> none()
{
    // No body is not the same as an empty one. A row with none() must arrive with zero bytes and
    // no Content-Type, while a row with QJsonObject {} must arrive as {} with its content type.
    return std::nullopt;
}

} // namespace

// Qt Test calls the private slots, and a slot whose name ends in _data fills the table for the
// slot of the same name without the ending. Test functions build their own ClientFixture, so
// canned answers and request counts do not carry over from one row or test to the next.
class TestOperations : public QObject
{
    Q_OBJECT

    static void row(const char *name, Call call, QByteArray method, QByteArray target, std::optional<QJsonObject> body,
        QJsonValue answer, bool sendsToken = true)
    {
        // The values are streamed in the order of the addColumn calls in everyOperation_data, and
        // their types must match those columns. Passing them through typed parameters first does
        // the conversions: a plain QJsonObject becomes the optional body, and an object or array
        // becomes the QJsonValue answer. Streaming a QJsonObject directly would give the cell the
        // wrong type.
        QTest::newRow(name) << call << method << target << body << answer << sendsToken;
    }

private Q_SLOTS:
    // A row holds one client call, what must reach the service because of it, and the answer to
    // hand back. The calls end in Task<void>, so operations with different result types fit one
    // column. Their decoded values are dropped, and a row shows that the answer was accepted, not
    // what was read from it.
    void everyOperation_data()
    {
        // Columns must exist before the first row is added. Their names are the ones
        // everyOperation fetches by, and their order is the one row() streams in.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<std::optional<QJsonObject>>("body");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<bool>("sendsToken");
        // An undefined value marks a row whose answer has no body; everyOperation turns it into an
        // empty 204. It differs from JSON null, which would be sent as a 200 with a body.
        const QJsonValue nothing = QJsonValue(QJsonValue::Undefined);
        // Turns a literal into a QString. S("") gives an empty string that is not null, which
        // matters in the rows that tell an empty argument from a missing one. The lambdas capture
        // it by value because they run long after this function has returned.
        const auto S = [](const char *s) { return QString::fromUtf8(s); };

        // sign-in and account
        row(
            "signUp", [S](APIClient &c) -> QCoro::Task<void> { co_await c.signUp(S("a@b.c"), S("pw")); }, "POST",
            "/api/auth/signup", QJsonObject {{"email", "a@b.c"}, {"password", "pw"}}, kToken, false);
        // The same route as the row above, with the optional name given. Bodies are compared
        // whole, so the row without a name also proves that the key is left out rather than sent
        // as null.
        row(
            "signUp with name",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.signUp(S("a@b.c"), S("pw"), S("Al")); }, "POST",
            "/api/auth/signup", QJsonObject {{"email", "a@b.c"}, {"password", "pw"}, {"name", "Al"}}, kToken, false);
        // The sign-in rows end with false: although the client holds the token "t", these requests
        // must go out without it in the Authorization header. Rows that leave the argument out
        // expect "Bearer t".
        row(
            "logIn", [S](APIClient &c) -> QCoro::Task<void> { co_await c.logIn(S("a@b.c"), S("pw")); }, "POST",
            "/api/auth/login", QJsonObject {{"email", "a@b.c"}, {"password", "pw"}}, kToken, false);
        row(
            "verifyMfa", [S](APIClient &c) -> QCoro::Task<void> { co_await c.verifyMfa(S("m"), S("123456")); }, "POST",
            "/api/auth/mfa/verify", QJsonObject {{"mfa_token", "m"}, {"code", "123456"}}, kToken, false);
        row(
            "signInWithApple", [S](APIClient &c) -> QCoro::Task<void> { co_await c.signInWithApple(S("idt")); }, "POST",
            "/api/auth/apple", QJsonObject {{"identity_token", "idt"}}, kToken, false);
        row(
            "signInWithGoogle", [S](APIClient &c) -> QCoro::Task<void> { co_await c.signInWithGoogle(S("g"), S("N")); },
            "POST", "/api/auth/google", QJsonObject {{"id_token", "g"}, {"name", "N"}}, kToken, false);
        row(
            "exchangeAppleNativeHandoff",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.exchangeAppleNativeHandoff(S("h")); }, "POST",
            "/api/auth/apple/native/exchange", QJsonObject {{"handoff", "h"}}, kToken, false);
        // The first row that relies on the default for sendsToken, so the bearer token must be
        // present. As a GET it must carry neither a body nor a Content-Type.
        row(
            "fetchCurrentUser", [](APIClient &c) -> QCoro::Task<void> { co_await c.fetchCurrentUser(); }, "GET",
            "/api/auth/me", none(), kUser);
        row(
            "deleteAccount", [](APIClient &c) -> QCoro::Task<void> { co_await c.deleteAccount(); }, "DELETE",
            "/api/account", none(), nothing);
        row(
            "changePassword", [S](APIClient &c) -> QCoro::Task<void> { co_await c.changePassword(S("old"), S("new")); },
            "POST", "/api/account/change-password", QJsonObject {{"current_password", "old"}, {"new_password", "new"}},
            kUser);
        // An account setting its first password has no current one to give. With nullopt the
        // current_password key disappears from the body instead of being sent as null or as an
        // empty string.
        row(
            "changePassword first",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.changePassword(std::nullopt, S("new")); }, "POST",
            "/api/account/change-password", QJsonObject {{"new_password", "new"}}, kUser);
        row(
            "changeEmail", [S](APIClient &c) -> QCoro::Task<void> { co_await c.changeEmail(S("n@b.c")); }, "POST",
            "/api/account/change-email", QJsonObject {{"email", "n@b.c"}},
            QJsonObject {{"ok", true}, {"pending_email", "n@b.c"}});
        // The password is optional here as well; the row before this one shows that the body holds
        // just the address when it is not given.
        row(
            "changeEmail with password",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.changeEmail(S("n@b.c"), S("pw")); }, "POST",
            "/api/account/change-email", QJsonObject {{"email", "n@b.c"}, {"password", "pw"}},
            QJsonObject {{"ok", true}, {"pending_email", "n@b.c"}});
        row(
            "cancelPendingEmailChange",
            [](APIClient &c) -> QCoro::Task<void> { co_await c.cancelPendingEmailChange(); }, "DELETE",
            "/api/account/pending-email", none(), kUser);
        // A POST with nothing to say is sent with zero bytes and no Content-Type, not with an
        // empty JSON object.
        row(
            "requestEmailVerification",
            [](APIClient &c) -> QCoro::Task<void> { co_await c.requestEmailVerification(); }, "POST",
            "/api/auth/verify-email/request", none(), QJsonObject {{"ok", true}});
        // The reply is an empty 204, so this row requires the export to succeed without any JSON
        // to decode. The calendar, recording export and audio download rows work in the same way.
        row(
            "exportAccountData", [](APIClient &c) -> QCoro::Task<void> { co_await c.exportAccountData(); }, "POST",
            "/api/account/export", none(), nothing);
        // The argument 10 leaves no trace in the request: the target has no query and there is no
        // body. The same holds for the 10 passed to getProcessingStatus.
        row(
            "fetchStreamToken", [](APIClient &c) -> QCoro::Task<void> { co_await c.fetchStreamToken(10); }, "GET",
            "/api/auth/ws-token", none(), QJsonObject {{"token", "ws"}});

        // recordings
        row(
            "createRecording",
            [](APIClient &c) -> QCoro::Task<void> {
                // Just two fields are set, and the expected body has exactly those two keys.
                // Fields left at their defaults must therefore not show up in the JSON.
                CreateRecordingBody body;
                body.useCaseType = QStringLiteral("general");
                body.sourceType = QStringLiteral("upload");
                co_await c.createRecording(body);
            },
            "POST", "/api/recordings", QJsonObject {{"use_case_type", "general"}, {"source_type", "upload"}},
            kRecording);
        // A null search string and a missing use case add nothing to the query, while limit and
        // offset are sent even when the offset is 0.
        row(
            "listRecordings",
            [](APIClient &c) -> QCoro::Task<void> { co_await c.listRecordings(QString(), std::nullopt, 100, 0); },
            "GET", "/api/recordings?limit=100&offset=0", none(),
            QJsonObject {{"items", QJsonArray {kRecording}}, {"total", 1}});
        // The target is compared byte for byte, which fixes both the escaping and the order limit,
        // offset, q, use_case. "C++ & co" becomes C%2B%2B%20%26%20co: a bare & would start a new
        // parameter, and a bare + may be read as a space by the receiver.
        row(
            "listRecordings searching",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.listRecordings(S("C++ & co"), S("meeting"), 50, 5); },
            "GET", "/api/recordings?limit=50&offset=5&q=C%2B%2B%20%26%20co&use_case=meeting", none(),
            QJsonObject {{"items", QJsonArray {}}, {"total", 0}});
        // A search for one space is still a search and goes out as q=%20, so the text is not
        // trimmed. The empty use case is dropped, although it was given as a string and not as
        // nullopt.
        row(
            "listRecordings one space",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.listRecordings(S(" "), S(""), 1, 0); }, "GET",
            "/api/recordings?limit=1&offset=0&q=%20", none(), QJsonObject {{"items", QJsonArray {}}, {"total", 0}});
        row(
            "getRecording", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getRecording(S("r1")); }, "GET",
            "/api/recordings/r1", none(), kRecording);
        // Shares its method and path with moveRecordingToFolder below. The service can tell the
        // two apart by the body keys alone, title here and folder_id there, so neither call may
        // send the other's key.
        row(
            "updateRecording",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.updateRecording(S("r1"), S("New")); }, "PATCH",
            "/api/recordings/r1", QJsonObject {{"title", "New"}}, kRecording);
        row(
            "deleteRecording", [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteRecording(S("r1")); },
            "DELETE", "/api/recordings/r1", none(), nothing);
        row(
            "processRecording", [S](APIClient &c) -> QCoro::Task<void> { co_await c.processRecording(S("r1")); },
            "POST", "/api/recordings/r1/process", none(), kRecording);
        row(
            "downloadRecordingCalendar",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.downloadRecordingCalendar(S("r1")); }, "GET",
            "/api/recordings/r1/calendar.ics", none(), nothing);
        row(
            "getProcessingStatus",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.getProcessingStatus(S("r1"), 10); }, "GET",
            "/api/recordings/r1/status", none(), kStatus);
        row(
            "getAudioURL", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getAudioURL(S("r1")); }, "GET",
            "/api/recordings/r1/audio-url", none(), QJsonObject {{"url", "https://x/a.m4a"}});
        row(
            "createShareLink", [S](APIClient &c) -> QCoro::Task<void> { co_await c.createShareLink(S("r1")); }, "POST",
            "/api/recordings/r1/share-link", none(), QJsonObject {{"id", "r1"}, {"share_token", "s"}});
        row(
            "revokeShareLink", [S](APIClient &c) -> QCoro::Task<void> { co_await c.revokeShareLink(S("r1")); },
            "DELETE", "/api/recordings/r1/share-link", none(), nothing);
        row(
            "listFolders", [](APIClient &c) -> QCoro::Task<void> { co_await c.listFolders(); }, "GET", "/api/folders",
            none(), QJsonArray {kFolder});
        row(
            "createFolder", [S](APIClient &c) -> QCoro::Task<void> { co_await c.createFolder(S("F")); }, "POST",
            "/api/folders", QJsonObject {{"name", "F"}}, kFolder);
        row(
            "updateFolder", [S](APIClient &c) -> QCoro::Task<void> { co_await c.updateFolder(S("f1"), S("G")); },
            "PATCH", "/api/folders/f1", QJsonObject {{"name", "G"}}, kFolder);
        row(
            "deleteFolder", [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteFolder(S("f1")); }, "DELETE",
            "/api/folders/f1", none(), nothing);
        row(
            "moveRecordingToFolder",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.moveRecordingToFolder(S("r1"), S("f1")); }, "PATCH",
            "/api/recordings/r1", QJsonObject {{"folder_id", "f1"}}, kRecording);
        // With no folder the key is left out, not sent as null, and the PATCH still carries a
        // body: the empty object with its content type.
        row(
            "moveRecordingToFolder none",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.moveRecordingToFolder(S("r1"), std::nullopt); },
            "PATCH", "/api/recordings/r1", QJsonObject {}, kRecording);
        row(
            "listComments", [S](APIClient &c) -> QCoro::Task<void> { co_await c.listComments(S("r1")); }, "GET",
            "/api/recordings/r1/comments", none(), QJsonArray {kComment});
        // The spaces around the text must survive, so a comment is sent as typed. Compare
        // renameSpeaker, which trims its name.
        row(
            "addComment", [S](APIClient &c) -> QCoro::Task<void> { co_await c.addComment(S("r1"), S(" hi ")); }, "POST",
            "/api/recordings/r1/comments", QJsonObject {{"body", " hi "}}, kComment);
        row(
            "deleteComment", [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteComment(S("r1"), S("c1")); },
            "DELETE", "/api/recordings/r1/comments/c1", none(), nothing);
        row(
            "emailSummary", [S](APIClient &c) -> QCoro::Task<void> { co_await c.emailSummary(S("r1")); }, "POST",
            "/api/recordings/r1/email-summary", none(), QJsonObject {{"delivered", true}, {"to", "a@b.c"}});
        row(
            "regenerateSummary", [S](APIClient &c) -> QCoro::Task<void> { co_await c.regenerateSummary(S("r1")); },
            "POST", "/api/recordings/r1/regenerate-summary", none(), kRecording);
        row(
            "sendClientDiagnostics",
            [S](APIClient &c) -> QCoro::Task<void> {
                // The map's entries become the top-level keys of the body, with no wrapping
                // object: the pair k and v is sent as {"k": "v"}. The empty object in the answer
                // column must be accepted as success.
                QMap<QString, QString> diagnostics;
                diagnostics.insert(S("k"), S("v"));
                co_await c.sendClientDiagnostics(S("r1"), diagnostics);
            },
            "POST", "/api/recordings/r1/client-diag", QJsonObject {{"k", "v"}}, QJsonObject {});
        row(
            "exportRecording", [S](APIClient &c) -> QCoro::Task<void> { co_await c.exportRecording(S("r1"), S("md")); },
            "GET", "/api/recordings/r1/export?format=md", none(), nothing);
        row(
            "downloadRecordingAudio",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.downloadRecordingAudio(S("r1")); }, "GET",
            "/api/recordings/r1/audio-download", none(), nothing);

        // transcript and summary
        row(
            "getTranscript", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getTranscript(S("r1")); }, "GET",
            "/api/recordings/r1/transcript", none(), kTranscript);
        row(
            "getSummary", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getSummary(S("r1")); }, "GET",
            "/api/recordings/r1/summary", none(), kSummary);
        // A speaker's name is trimmed before it is sent, line breaks included: "  Ann\n " goes out
        // as "Ann". The answer holds an id and a label but no display_name, so a speaker without
        // that key must still decode.
        row(
            "renameSpeaker",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.renameSpeaker(S("r1"), S("s1"), S("  Ann\n ")); },
            "PATCH", "/api/recordings/r1/speakers/s1", QJsonObject {{"display_name", "Ann"}},
            QJsonObject {{"id", "s1"}, {"label", "SPEAKER_0"}});
        // A name of nothing but white space trims down to nothing. The key is then left out,
        // giving {}, where an empty string might have been expected.
        row(
            "renameSpeaker blank",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.renameSpeaker(S("r1"), S("s1"), S(" \t")); }, "PATCH",
            "/api/recordings/r1/speakers/s1", QJsonObject {}, QJsonObject {{"id", "s1"}, {"label", "SPEAKER_0"}});
        // Segment text is kept exactly as given, outer spaces included. The times in the answer
        // are whole numbers, which must be accepted as well as fractions such as 12.5.
        row(
            "updateSegmentText",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.updateSegmentText(S("r1"), S("g1"), S(" t ")); },
            "PATCH", "/api/recordings/r1/segments/g1", QJsonObject {{"text", " t "}},
            QJsonObject {{"id", "g1"}, {"start_time", 0}, {"end_time", 1}, {"text", " t "}});
        row(
            "listHighlights", [S](APIClient &c) -> QCoro::Task<void> { co_await c.listHighlights(S("r1")); }, "GET",
            "/api/recordings/r1/highlights", none(), QJsonArray {kHighlight});
        // Without a note or a colour the body holds three keys, and the fractional start time
        // passes through unrounded.
        row(
            "createHighlight",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.createHighlight(S("r1"), 12.5, 14.0, S("x")); }, "POST",
            "/api/recordings/r1/highlights", QJsonObject {{"start_time", 12.5}, {"end_time", 14.0}, {"text", "x"}},
            kHighlight);
        // The counterpart with both optional arguments given: note and color join the three
        // required keys under their own names.
        row(
            "createHighlight with note",
            [S](APIClient &c) -> QCoro::Task<void> {
                co_await c.createHighlight(S("r1"), 1, 2, S("x"), S("n"), S("#fff"));
            },
            "POST", "/api/recordings/r1/highlights",
            QJsonObject {{"start_time", 1}, {"end_time", 2}, {"text", "x"}, {"note", "n"}, {"color", "#fff"}},
            kHighlight);
        row(
            "deleteHighlight", [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteHighlight(S("r1"), S("h1")); },
            "DELETE", "/api/recordings/r1/highlights/h1", none(), nothing);
        // The false value has to be sent. Dropping it as if it were an empty setting would leave
        // {} and no way to untick an item.
        row(
            "updateActionItem",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.updateActionItem(S("r1"), S("a1"), false); }, "PATCH",
            "/api/recordings/r1/action-items/a1", QJsonObject {{"done", false}},
            QJsonObject {{"id", "a1"}, {"text", "x"}, {"done", false}});
        row(
            "createActionItem",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.createActionItem(S("r1"), S("x")); }, "POST",
            "/api/recordings/r1/action-items", QJsonObject {{"text", "x"}},
            QJsonObject {{"id", "a1"}, {"text", "x"}, {"done", false}});
        row(
            "deleteActionItem",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteActionItem(S("r1"), S("a1")); }, "DELETE",
            "/api/recordings/r1/action-items/a1", none(), nothing);

        // ask, templates, messages
        row(
            "askRecording", [S](APIClient &c) -> QCoro::Task<void> { co_await c.askRecording(S("r1"), S("q")); },
            "POST", "/api/recordings/r1/ask", QJsonObject {{"question", "q"}}, kAsk);
        // An empty question is passed on as an empty string. The client neither refuses it nor
        // leaves the key out, so judging it is left to the service.
        row(
            "askMemory", [S](APIClient &c) -> QCoro::Task<void> { co_await c.askMemory(S("")); }, "POST",
            "/api/memory/ask", QJsonObject {{"question", ""}}, kAsk);
        row(
            "listAskThreads", [](APIClient &c) -> QCoro::Task<void> { co_await c.listAskThreads(); }, "GET",
            "/api/memory/threads", none(), QJsonArray {kThread});
        // Unlike the body-less POSTs above, this one must send an empty object when no workspace
        // is given. The next row shows org_id joining the same body.
        row(
            "createAskThread", [](APIClient &c) -> QCoro::Task<void> { co_await c.createAskThread(); }, "POST",
            "/api/memory/threads", QJsonObject {}, kThread);
        row(
            "createAskThread in workspace",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.createAskThread(S("w1")); }, "POST",
            "/api/memory/threads", QJsonObject {{"org_id", "w1"}}, kThread);
        // A single thread is the listed thread plus its messages, so the sample is built from
        // kThread by adding that one key.
        row(
            "getAskThread", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getAskThread(S("t1")); }, "GET",
            "/api/memory/threads/t1", none(), with(kThread, {{"messages", QJsonArray {kMessage}}}));
        row(
            "renameAskThread", [S](APIClient &c) -> QCoro::Task<void> { co_await c.renameAskThread(S("t1"), S("T")); },
            "PATCH", "/api/memory/threads/t1", QJsonObject {{"title", "T"}}, kThread);
        row(
            "deleteAskThread", [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteAskThread(S("t1")); },
            "DELETE", "/api/memory/threads/t1", none(), nothing);
        // One answer carries three parts: the stored question, the reply and the updated thread.
        // Both messages reuse the same sample, since this row checks that the answer decodes and
        // not which message is which.
        row(
            "sendAskThreadMessage",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.sendAskThreadMessage(S("t1"), S("q")); }, "POST",
            "/api/memory/threads/t1/messages", QJsonObject {{"question", "q"}},
            QJsonObject {{"user_message", kMessage}, {"assistant_message", kMessage}, {"thread", kThread}});
        row(
            "listTemplates", [](APIClient &c) -> QCoro::Task<void> { co_await c.listTemplates(); }, "GET",
            "/api/templates", none(),
            QJsonArray {
                QJsonObject {{"id", "x"}, {"use_case", "meeting"}, {"label", "L"}, {"sections", QJsonArray {}}}});
        // The output maps section names to values of mixed kind, here a string under A and a list
        // under B. Both kinds must decode within one answer.
        row(
            "generateFromTemplate",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.generateFromTemplate(S("r1"), S("t1")); }, "POST",
            "/api/recordings/r1/templates/t1/generate", none(),
            QJsonObject {{"template_id", "t1"}, {"output", QJsonObject {{"A", "x"}, {"B", QJsonArray {"y"}}}}});
        row(
            "listDmThreads", [](APIClient &c) -> QCoro::Task<void> { co_await c.listDmThreads(); }, "GET", "/api/dms",
            none(), QJsonArray {kDmThread});
        row(
            "createDmThread", [S](APIClient &c) -> QCoro::Task<void> { co_await c.createDmThread(S("o1"), S("u2")); },
            "POST", "/api/dms", QJsonObject {{"org_id", "o1"}, {"participant_id", "u2"}}, kDmThread);
        row(
            "listDmMessages", [S](APIClient &c) -> QCoro::Task<void> { co_await c.listDmMessages(S("d1")); }, "GET",
            "/api/dms/d1/messages", none(), QJsonArray {kDmMessage});
        row(
            "sendDmMessage", [S](APIClient &c) -> QCoro::Task<void> { co_await c.sendDmMessage(S("d1"), S("b")); },
            "POST", "/api/dms/d1/messages", QJsonObject {{"body", "b"}}, kDmMessage);
        // The reference is sent as recording_ref_id, not as the recording_id used in comments and
        // highlights. The row above shows the key missing when no recording is attached.
        row(
            "sendDmMessage with recording",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.sendDmMessage(S("d1"), S("b"), S("r1")); }, "POST",
            "/api/dms/d1/messages", QJsonObject {{"body", "b"}, {"recording_ref_id", "r1"}}, kDmMessage);

        // workspaces and settings
        row(
            "listOrgs", [](APIClient &c) -> QCoro::Task<void> { co_await c.listOrgs(); }, "GET", "/api/orgs", none(),
            QJsonArray {kOrg});
        row(
            "createOrg", [S](APIClient &c) -> QCoro::Task<void> { co_await c.createOrg(S("O")); }, "POST", "/api/orgs",
            QJsonObject {{"name", "O"}}, kOrg);
        // The full workspace is the listed one with members and invites added; empty lists are
        // valid for both.
        row(
            "getOrg", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getOrg(S("team-1")); }, "GET",
            "/api/orgs/team-1", none(), with(kOrg, {{"members", QJsonArray {}}, {"invites", QJsonArray {}}}));
        // An empty address is sent as it stands, next to the role. As with an empty question, the
        // client does not hold the request back.
        row(
            "inviteToOrg",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.inviteToOrg(S("team-1"), S(""), S("member")); }, "POST",
            "/api/orgs/team-1/invites", QJsonObject {{"email", ""}, {"role", "member"}},
            QJsonObject {{"id", "i1"}, {"email", ""}, {"role", "member"}, {"status", "pending"}});
        row(
            "revokeOrgInvite",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.revokeOrgInvite(S("team-1"), S("invite-9")); },
            "DELETE", "/api/orgs/team-1/invites/invite-9", none(), nothing);
        row(
            "removeOrgMember",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.removeOrgMember(S("team-1"), S("user-2")); }, "DELETE",
            "/api/orgs/team-1/members/user-2", none(), nothing);
        // The totals mix whole numbers with the fractional 0.5 for minutes, so the decoder has to
        // accept a fraction in that field.
        row(
            "getOrgAnalytics", [S](APIClient &c) -> QCoro::Task<void> { co_await c.getOrgAnalytics(S("team-1")); },
            "GET", "/api/orgs/team-1/analytics", none(),
            QJsonObject {{"members", QJsonArray {}},
                {"totals",
                    QJsonObject {
                        {"members", 1}, {"recordings_month", 0}, {"minutes_month", 0.5}, {"shared_total", 0}}}});
        row(
            "shareRecordingWithOrg",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.shareRecordingWithOrg(S("rec-1"), S("team-1")); },
            "POST", "/api/recordings/rec-1/share", QJsonObject {{"org_id", "team-1"}}, kRecording);
        // Ending the share uses the same POST as starting it. With nullopt the org_id key is left
        // out and the body is {}, rather than holding a null.
        row(
            "stop sharing",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.shareRecordingWithOrg(S("rec-1"), std::nullopt); },
            "POST", "/api/recordings/rec-1/share", QJsonObject {}, kRecording);
        // One sample answer serves both the read and the update, because the update answers with
        // the full settings even though it sends a part of them.
        const QJsonObject privacy {
            {"retention_policy", "forever"}, {"memory_indexing_enabled", true}, {"sharing_enabled", true}};
        row(
            "getPrivacySettings", [](APIClient &c) -> QCoro::Task<void> { co_await c.getPrivacySettings(); }, "GET",
            "/api/settings/privacy", none(), privacy);
        row(
            "updatePrivacySettings",
            [](APIClient &c) -> QCoro::Task<void> {
                // Just the field that was set may appear in the body, so the other settings are
                // not overwritten by an update that did not mention them. The value is false on
                // purpose: a field counts as present because it was set, not because it is true.
                PrivacyUpdate update;
                update.sharingEnabled = false;
                co_await c.updatePrivacySettings(update);
            },
            "PATCH", "/api/settings/privacy", QJsonObject {{"sharing_enabled", false}}, privacy);
        row(
            "listVocabulary", [](APIClient &c) -> QCoro::Task<void> { co_await c.listVocabulary(); }, "GET",
            "/api/settings/vocabulary", none(),
            QJsonArray {QJsonObject {{"id", "w"}, {"word", "x"}, {"created_at", kDate}}});
        row(
            "addVocabularyWord", [S](APIClient &c) -> QCoro::Task<void> { co_await c.addVocabularyWord(S("Quillet")); },
            "POST", "/api/settings/vocabulary", QJsonObject {{"word", "Quillet"}},
            QJsonObject {{"id", "w"}, {"word", "Quillet"}, {"created_at", kDate}});
        row(
            "deleteVocabularyWord",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.deleteVocabularyWord(S("word-5")); }, "DELETE",
            "/api/settings/vocabulary/word-5", none(), nothing);
        row(
            "listIntegrations", [](APIClient &c) -> QCoro::Task<void> { co_await c.listIntegrations(); }, "GET",
            "/api/settings/integrations", none(), QJsonArray {kIntegration});
        row(
            "saveSlackIntegration",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.saveSlackIntegration(S("https://h"), true); }, "PUT",
            "/api/settings/integrations/slack", QJsonObject {{"webhook_url", "https://h"}, {"enabled", true}},
            kIntegration);
        row(
            "saveNotionIntegration",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.saveNotionIntegration(S("t"), S("db"), false); }, "PUT",
            "/api/settings/integrations/notion",
            QJsonObject {{"token", "t"}, {"database_id", "db"}, {"enabled", false}}, kIntegration);
        // An empty secret is left out of the body, so the service receives no secret key at all.
        // The next row marks the limit of this rule: one space is not empty and is sent unchanged,
        // without trimming.
        row(
            "saveWebhookIntegration empty secret",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.saveWebhookIntegration(S("https://w"), S(""), true); },
            "PUT", "/api/settings/integrations/webhook", QJsonObject {{"url", "https://w"}, {"enabled", true}},
            kIntegration);
        row(
            "saveWebhookIntegration space secret",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.saveWebhookIntegration(S("https://w"), S(" "), true); },
            "PUT", "/api/settings/integrations/webhook",
            QJsonObject {{"url", "https://w"}, {"secret", " "}, {"enabled", true}}, kIntegration);
        row(
            "saveHubSpotIntegration",
            [S](APIClient &c) -> QCoro::Task<void> { co_await c.saveHubSpotIntegration(S("a"), true); }, "PUT",
            "/api/settings/integrations/hubspot", QJsonObject {{"access_token", "a"}, {"enabled", true}}, kIntegration);
        row(
            "deleteSlackIntegration", [](APIClient &c) -> QCoro::Task<void> { co_await c.deleteSlackIntegration(); },
            "DELETE", "/api/settings/integrations/slack", none(), nothing);
        row(
            "deleteNotionIntegration", [](APIClient &c) -> QCoro::Task<void> { co_await c.deleteNotionIntegration(); },
            "DELETE", "/api/settings/integrations/notion", none(), nothing);
        row(
            "deleteWebhookIntegration",
            [](APIClient &c) -> QCoro::Task<void> { co_await c.deleteWebhookIntegration(); }, "DELETE",
            "/api/settings/integrations/webhook", none(), nothing);
        row(
            "deleteHubSpotIntegration",
            [](APIClient &c) -> QCoro::Task<void> { co_await c.deleteHubSpotIntegration(); }, "DELETE",
            "/api/settings/integrations/hubspot", none(), nothing);
        row(
            "getCalendarStatus", [](APIClient &c) -> QCoro::Task<void> { co_await c.getCalendarStatus(); }, "GET",
            "/api/calendar/status", none(), QJsonObject {{"configured", true}, {"connected", false}});
        row(
            "getCalendarConnectURL", [](APIClient &c) -> QCoro::Task<void> { co_await c.getCalendarConnectURL(); },
            "GET", "/api/calendar/connect", none(), QJsonObject {{"url", "https://c"}});
        row(
            "disconnectCalendar", [](APIClient &c) -> QCoro::Task<void> { co_await c.disconnectCalendar(); }, "DELETE",
            "/api/calendar/disconnect", none(), nothing);
        row(
            "listUpcomingMeetings", [](APIClient &c) -> QCoro::Task<void> { co_await c.listUpcomingMeetings(); }, "GET",
            "/api/calendar/upcoming", none(), QJsonArray {QJsonObject {{"id", "m"}, {"title", "t"}, {"start", kDate}}});
    }

    // Runs one row through a fresh client and fake service: install the answer, make the call,
    // then compare the recorded request with the row. The Qt Test macros return from the function
    // on failure, so later checks may rely on earlier ones.
    void everyOperation()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(std::optional<QJsonObject>, body);
        QFETCH(QJsonValue, answer);
        QFETCH(bool, sendsToken);
        ClientFixture f;
        // The wildcards answer whatever method and path the client uses. A wrong route therefore
        // shows up below as a clear difference in method or target, rather than as some error from
        // an unanswered request.
        f.fake.answer("*", QStringLiteral("*"), answer.isUndefined() ? Reply::empty(204) : Reply::json(200, answer));
        // The lambda behind call is a coroutine, and its captures live in the callable and not in
        // the coroutine's frame. The callable must outlive the task, which holds here because call
        // is a local that lasts until the function ends.
        const auto out = run(call(*f.client));
        QVERIFY2(out.ok, qPrintable(out.code()));
        // Exactly one request means no retry and no extra round trip. It also makes lastRequest
        // below certain to be the one this call caused.
        QCOMPARE(f.fake.requestCount(), 1);
        const Request r = f.fake.lastRequest();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, target);
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        // In rows that send no token the header must read back as an empty value, even though the
        // fixture's client has a token it could have sent.
        QCOMPARE(r.header("Authorization"), sendsToken ? QByteArray("Bearer t") : QByteArray());
        if (body) {
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            // Comparing the whole JSON value catches surplus keys as well as missing or wrong
            // ones. Key order does not matter, since JSON objects are compared by content.
            QCOMPARE(r.json(), QJsonValue(*body));
        } else {
            QVERIFY(!r.hasHeader("Content-Type"));
            QCOMPARE(r.bodySize, 0);
        }
    }

    void everyDecodingOperationRejectsAWrongShape()
    {
        // One wrong answer shape per answer family: an object where a list is
        // expected, a list where an object is expected.
        ClientFixture f;
        // The empty object fails these three calls for two reasons. listOrgs and listDmThreads
        // want a list, while getTranscript does want an object but finds none of its fields in
        // this one.
        f.fake.answer("GET", QStringLiteral("*"), Reply::json(200, QJsonObject {}));
        QCOMPARE(run(f.client->listOrgs()).code(), QStringLiteral("DECODING_ERROR"));
        QCOMPARE(run(f.client->listDmThreads()).code(), QStringLiteral("DECODING_ERROR"));
        QCOMPARE(run(f.client->getTranscript(QStringLiteral("r"))).code(), QStringLiteral("DECODING_ERROR"));
        // Replaces the answer for the same route, so the calls from here on see an empty list
        // instead of an empty object.
        f.fake.answer("GET", QStringLiteral("*"), Reply::json(200, QJsonArray {}));
        // An empty list is a valid answer. The fallback is a list with one word in it, so a failed
        // call yields a list that is not empty and the check fails; an empty fallback would let a
        // decoding error pass unnoticed.
        QVERIFY(run(f.client->listVocabulary()).value.value_or(QList<VocabularyWord> {VocabularyWord {}}).isEmpty());
        QCOMPARE(run(f.client->getRecording(QStringLiteral("r"))).code(), QStringLiteral("DECODING_ERROR"));
        // A date that is not RFC 3339 fails the whole answer.
        f.fake.answer("GET", QStringLiteral("*"),
            Reply::json(200, QJsonArray {with(kComment, {{"created_at", "2024-05-01 10:00:00"}})}));
        // The one bad date has a space where the T belongs and no time zone. All other keys of the
        // comment are valid, so the error can come from the date alone.
        QCOMPARE(run(f.client->listComments(QStringLiteral("r"))).code(), QStringLiteral("DECODING_ERROR"));
        // Fractions of a second are allowed by RFC 3339, so the same comment with .250 before the
        // Z must decode.
        f.fake.answer("GET", QStringLiteral("*"),
            Reply::json(200, QJsonArray {with(kComment, {{"created_at", "2024-05-01T10:00:00.250Z"}})}));
        QVERIFY(run(f.client->listComments(QStringLiteral("r"))).value);
    }

    // The service answers a sign-in with either a token or a demand for a second factor, and both
    // come back as 200. The table fixes which shape wins and when neither is good enough.
    void logInOutcomes_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("expected"); // "token:<t>", "mfa:<t>" or an error code
        QTest::newRow("token") << kToken << "token:new";
        // The second-factor token is opaque and must come through untouched: the outer spaces and
        // the slash of " m/1 " are still there in the expected text.
        QTest::newRow("second factor") << QJsonObject {{"mfa_required", true}, {"mfa_token", " m/1 "}} << "mfa: m/1 ";
        // A second-factor token alone is not enough; the flag has to be true. With the flag false
        // and no access token, nothing usable is left and the answer is refused.
        QTest::newRow("no second factor, no token")
            << QJsonObject {{"mfa_required", false}, {"mfa_token", "m"}} << "DECODING_ERROR";
        QTest::newRow("second factor without its token") << QJsonObject {{"mfa_required", true}} << "DECODING_ERROR";
        // An explicit false flag and an empty second-factor token beside a real access token must
        // not get in the way of a plain sign-in.
        QTest::newRow("flag false beside a token")
            << with(kToken, {{"mfa_required", false}, {"mfa_token", ""}}) << "token:new";
    }

    void logInOutcomes()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, expected);
        ClientFixture f;
        f.fake.answer("POST", QStringLiteral("/auth/login"), Reply::json(200, answer));
        const auto out = run(f.client->logIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        // Starts from the error code and is overwritten when there is a value, so success, second
        // factor and failure all end up as one string to compare with the table.
        QString got = out.code();
        if (out.value) {
            // The token inside a successful result is itself optional. Falling back to a default
            // one makes a missing token fail the comparison instead of reading an empty optional.
            got = out.value->kind == LoginResult::Kind::success
                ? QStringLiteral("token:") + out.value->token.value_or(TokenResponse {}).accessToken
                : QStringLiteral("mfa:") + out.value->mfaToken;
        }
        QCOMPARE(got, expected);
    }

    // An answer reads the same whether it is decoded where it arrived or, past
    // the worker size, away from it: the sign-in's two shapes, a library page
    // longer than asked for, and a list, a conversation or an Ask history of
    // any length, whole.
    void answersReadAlikeShortOrLong_data()
    {
        // The operation is held by name and not as a Call, because this test inspects the decoded
        // value, which a Task<void> would have thrown away.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("expected");
        // The padding is as many characters long as the worker size has bytes, and an x takes one
        // byte in JSON. The padding alone reaches the size, and the quotes and keys around it take
        // the answer beyond it.
        const QString pad(decodeOnWorkerBytes, u'x');
        for (const bool isLong : {false, true}) {
            // Adds the padding under a key the answers do not otherwise have, so the long rows
            // also rely on the decoder ignoring keys it does not know. Short rows pass through
            // unchanged, and both share one expected result.
            const auto padded = [&](QJsonObject object) {
                if (isLong)
                    object.insert(u"pad", pad);
                return object;
            };
            const QByteArray size = isLong ? "long, " : "short, ";
            // Hides the class's static row() within this loop. It starts a row named for example
            // "long, second factor" and returns it so that the three columns can be streamed in
            // order.
            const auto row
                = [&size](const char *name) -> QTestData & { return QTest::newRow((size + name).constData()); };
            row("sign-in token") << "logIn" << QJsonValue(padded(kToken)) << "token:new";
            row("second factor") << "logIn" << QJsonValue(padded({{"mfa_required", true}, {"mfa_token", "m"}}))
                                 << "mfa:m";
            row("sign-in of neither shape") << "logIn" << QJsonValue(padded({})) << "DECODING_ERROR";
            // Three recordings come back although the test asks for two. All three must be kept,
            // so the expected count is 3: the client does not cut a page down to its limit.
            row("page past its limit") << "listRecordings"
                                       << QJsonValue(padded({{"items", QJsonArray {kRecording, kRecording, kRecording}},
                                              {"total", 3}}))
                                       << "items:3";
        }
        // A list of any length comes whole, whatever its kind: the answer's
        // size in bytes is its one bound.
        QJsonArray dmThreads;
        QJsonArray dmMessages;
        QJsonArray messages;
        // The bound is inclusive, so i runs from 0 to 60,000 and the lists hold 60,001 entries,
        // the number in the expected texts below. Changing one means changing the other.
        for (qsizetype i = 0; i <= 60'000; ++i) {
            dmThreads.append(kDmThread);
            dmMessages.append(kDmMessage);
            messages.append(kMessage);
        }
        QTest::newRow("long list") << "listDmThreads" << QJsonValue(dmThreads) << "items:60001";
        QTest::newRow("long conversation") << "listDmMessages" << QJsonValue(dmMessages) << "items:60001";
        QTest::newRow("long Ask history")
            << "getAskThread" << QJsonValue(with(kThread, {{"messages", messages}})) << "items:60001";
    }

    // Picks the client call by the row's name and reduces its result to a short text: the kind of
    // sign-in, the number of items or the error code. Counting the items is what shows that a long
    // list arrived whole.
    void answersReadAlikeShortOrLong()
    {
        QFETCH(QString, operation);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, expected);
        ClientFixture f;
        f.fake.answer("*", QStringLiteral("*"), Reply::json(200, answer));
        QString got;
        if (operation == u"logIn") {
            const auto out = run(f.client->logIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
            got = out.code();
            if (out.value) {
                got = out.value->kind == LoginResult::Kind::success
                    ? QStringLiteral("token:") + out.value->token.value_or(TokenResponse {}).accessToken
                    : QStringLiteral("mfa:") + out.value->mfaToken;
            }
        } else if (operation == u"listRecordings") {
            // The limit of 2 is what makes the three-item answer a page past its limit; raising it
            // to 3 would leave that row testing nothing special.
            const auto out = run(f.client->listRecordings(std::nullopt, std::nullopt, 2, 0));
            got = out.value ? QStringLiteral("items:") + QString::number(out.value->items.size()) : out.code();
        } else if (operation == u"listDmThreads") {
            const auto out = run(f.client->listDmThreads());
            got = out.value ? QStringLiteral("items:") + QString::number(out.value->size()) : out.code();
        } else if (operation == u"listDmMessages") {
            const auto out = run(f.client->listDmMessages(QStringLiteral("d1")));
            got = out.value ? QStringLiteral("items:") + QString::number(out.value->size()) : out.code();
        } else {
            // Every name not matched above ends up here, so a row for a new operation needs its
            // own branch or it will be run as getAskThread.
            const auto out = run(f.client->getAskThread(QStringLiteral("t")));
            got = out.value ? QStringLiteral("items:") + QString::number(out.value->messages.size()) : out.code();
        }
        QCOMPARE(got, expected);
    }

    // A 401 during sign-in keeps the service's own sentence as its message, so the user reads
    // about a wrong password and not a general text about having to sign in.
    void wrongPasswordComesBackAsTheServiceSaidIt()
    {
        ClientFixture f;
        f.fake.answer(
            "POST", QStringLiteral("/auth/login"), Reply::error(401, QStringLiteral("Incorrect email or password.")));
        const auto out = run(f.client->logIn(QStringLiteral("a@b.c"), QStringLiteral("bad")));
        QCOMPARE(out.code(), QStringLiteral("AUTH_REQUIRED"));
        // Reading the error relies on the check above, which leaves the function if the call did
        // not end with the expected code.
        QCOMPARE(out.error->message(), QStringLiteral("Incorrect email or password."));
    }

    // JSON has no form for NaN or infinity, and Qt's JSON writer puts null in their place. The
    // call must therefore be refused before anything is sent, or a highlight would reach the
    // service without a proper time.
    void nonFiniteNumbersAreNeverSent()
    {
        ClientFixture f;
        // A good answer is ready on purpose. If a request did go out it would succeed, so the test
        // could not pass by way of some unrelated failure.
        f.fake.answer("*", QStringLiteral("*"), Reply::json(200, kHighlight));
        // The two calls put the bad number in different places, NaN as the start and infinity as
        // the end, so both fields are checked on their own.
        QVERIFY(run(f.client->createHighlight(QStringLiteral("r1"), qQNaN(), 1, QStringLiteral("x"))).refusedToEncode);
        QVERIFY(run(f.client->createHighlight(QStringLiteral("r1"), 0, qInf(), QStringLiteral("x"))).refusedToEncode);
        // The refusal alone does not prove silence; the count shows that neither call reached the
        // service.
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

// Starts the tests with a core application and no GUI, so they need no display. The event loop it
// makes possible is what network calls and coroutines in Qt depend on. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOperations)
#include "tst_operations.moc"
