/*
 * Turns calls on accounts, organisations, transcripts, settings, folders and messages into HTTP
 * requests to a service, and its JSON answers into C++ values. A typical coroutine encodes its
 * arguments to bytes, describes the request with a method, path segments and an optional body, and
 * awaits a helper that takes the shared m_core. The helper sets the result: send yields a decoded
 * type, fetch and fetchFile yield raw bytes, and fetchNothing yields no value. The constructor
 * fills m_core with the base address, token source and network session, and setBaseURL can change
 * the address later. Coroutine parameters are taken by value, so they stay alive in the
 * coroutine's frame while it is suspended.
 */
#include "quilletkit/service/APIClient.h"

#include "service/ClientCore.h"
#include "quilletkit/NetworkInformation.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace quilletkit {

using detail::request;

// The braces fill the result by position, so the order of the keys read here has to follow the
// order of the fields in the declaration.
APIClient::EmailChangeResult APIClient::EmailChangeResult::fromJson(const json::Object &o)
{
    return EmailChangeResult {o.required<bool>(u"ok"), o.required<QString>(u"pending_email")};
}

// Unlike ok, already_verified is read through optional, so the result can tell an answer without
// that key from one that says false.
APIClient::VerificationRequestResult APIClient::VerificationRequestResult::fromJson(const json::Object &o)
{
    return VerificationRequestResult {o.required<bool>(u"ok"), o.optional<bool>(u"already_verified")};
}

// The session is held through a QPointer, so the client does not own it, and the pointer turns
// null if the session is destroyed first. The application check lets a client be built before a
// QCoreApplication exists; the early network load is then skipped.
APIClient::APIClient(QUrl baseURL, TokenProvider tokenProvider, QNetworkAccessManager *session)
    : m_core(std::make_shared<detail::ClientCore>(
        detail::ClientCore {std::move(baseURL), std::move(tokenProvider), QPointer<QNetworkAccessManager>(session)}))
{
    // The network information loads on its own thread from now on, so that
    // a first failure on a machine with no network already reads as offline.
    if (QCoreApplication::instance())
        static_cast<void>(networkInformation());
}

// Gives up this client's own reference to the core. A coroutine that took its own copy of the
// pointer, as uploadRecordingAudio does, keeps the core alive until it ends.
APIClient::~APIClient() = default;

// Returns a copy, so a caller that edits the URL does not alter the core; setBaseURL is the way to
// do that.
QUrl APIClient::baseURL() const
{
    return m_core->baseURL;
}

// Changes the address inside the shared core instead of making a new core, so code already holding
// the core sees the new value. getAudioURL depends on this: it resolves a relative answer against
// the address in force once the answer has arrived.
void APIClient::setBaseURL(QUrl url)
{
    m_core->baseURL = std::move(url);
}

// ---- sign-in and account ----------------------------------------------------

QCoro::Task<TokenResponse> APIClient::signUp(QString email, QString password, std::optional<QString> name)
{
    // The request struct is filled by position. Email and password are both QString, so swapping
    // them would still compile and send each in the other's place.
    const QByteArray body = detail::encodeBody(SignupRequest {email, password, name});
    co_return co_await detail::send<TokenResponse>(
        m_core, request("POST", detail::segments(u"auth"_s, u"signup"_s), body));
}

// Signs in with a password and reports one of two outcomes: tokens, or a second-factor token that
// the caller passes on to verifyMfa with the code.
QCoro::Task<LoginResult> APIClient::logIn(QString email, QString password)
{
    const QByteArray body = detail::encodeBody(LoginRequest {email, password});
    // The raw bytes are fetched instead of using send, because the type to decode is not known
    // until the body has been looked at. The same bytes may then be decoded twice.
    const QByteArray answer
        = co_await detail::fetch(m_core, request("POST", detail::segments(u"auth"_s, u"login"_s), body));
    // The answer has two shapes; a body that is not the second-factor one is a token answer.
    try {
        // There are two ways past this block: the body does not decode as the second-factor type,
        // or it does decode but mfaRequired is false. The catch is limited to DecodeError, so
        // other kinds of exception still leave the coroutine.
        const auto mfa = json::decodeBytes<MfaRequiredResponse>(answer);
        if (mfa.mfaRequired)
            co_return LoginResult::mfaRequired(mfa.mfaToken);
    } catch (const json::DecodeError &) { }
    // This decode stands outside the try, so a body that fits neither shape ends in an error for
    // the caller and not in an empty result.
    co_return LoginResult::success(detail::decodeAnswer<TokenResponse>(answer));
}

// Second step of a sign-in: mfaToken is the value that logIn returned in its mfaRequired result.
QCoro::Task<TokenResponse> APIClient::verifyMfa(QString mfaToken, QString code)
{
    // The lambda captures by reference. That holds because encodeObject has to run it to return
    // the bytes, which happens before the first co_await while both parameters are in place.
    const QByteArray body
        = detail::encodeObject([&] { return json::Writer().set(u"mfa_token", mfaToken).set(u"code", code).take(); });
    co_return co_await detail::send<TokenResponse>(
        m_core, request("POST", detail::segments(u"auth"_s, u"mfa"_s, u"verify"_s), body));
}

QCoro::Task<TokenResponse> APIClient::signInWithApple(QString identityToken, std::optional<QString> name)
{
    // The identity token comes from a sign-in done elsewhere; it is passed on here without being
    // looked into. The tokens in the answer go back to the caller, and no line here stores them in
    // m_core.
    const QByteArray body = detail::encodeBody(AppleAuthRequest {identityToken, name});
    co_return co_await detail::send<TokenResponse>(
        m_core, request("POST", detail::segments(u"auth"_s, u"apple"_s), body));
}

QCoro::Task<TokenResponse> APIClient::signInWithGoogle(QString idToken, std::optional<QString> name)
{
    const QByteArray body = detail::encodeBody(GoogleAuthRequest {idToken, name});
    co_return co_await detail::send<TokenResponse>(
        m_core, request("POST", detail::segments(u"auth"_s, u"google"_s), body));
}

QCoro::Task<User> APIClient::fetchCurrentUser()
{
    co_return co_await detail::send<User>(m_core, request("GET", detail::segments(u"auth"_s, u"me"_s)));
}

QCoro::Task<void> APIClient::deleteAccount()
{
    // No answer is decoded, so completing without an exception is the sole sign of success.
    // Nothing local is cleared here; dropping stored tokens is up to the caller.
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"account"_s)));
}

QCoro::Task<User> APIClient::changePassword(std::optional<QString> currentPassword, QString newPassword)
{
    const QByteArray body = detail::encodeObject([&] {
        // currentPassword reaches the writer still as an optional. How a missing one appears in
        // the JSON is therefore decided by Writer::set and not by this method; the same goes for
        // the other optional fields written this way.
        return json::Writer().set(u"current_password", currentPassword).set(u"new_password", newPassword).take();
    });
    co_return co_await detail::send<User>(
        m_core, request("POST", detail::segments(u"account"_s, u"change-password"_s), body));
}

// The result carries the pending address and not a User, so a caller that shows the account has to
// read pending_email from here or fetch the user again.
QCoro::Task<APIClient::EmailChangeResult> APIClient::changeEmail(QString email, std::optional<QString> password)
{
    const QByteArray body
        = detail::encodeObject([&] { return json::Writer().set(u"email", email).set(u"password", password).take(); });
    co_return co_await detail::send<EmailChangeResult>(
        m_core, request("POST", detail::segments(u"account"_s, u"change-email"_s), body));
}

QCoro::Task<User> APIClient::cancelPendingEmailChange()
{
    // A DELETE that does have an answer: the service returns the user, so this goes through send
    // and not through fetchNothing as most deletions here do.
    co_return co_await detail::send<User>(
        m_core, request("DELETE", detail::segments(u"account"_s, u"pending-email"_s)));
}

QCoro::Task<APIClient::VerificationRequestResult> APIClient::requestEmailVerification()
{
    co_return co_await detail::send<VerificationRequestResult>(
        m_core, request("POST", detail::segments(u"auth"_s, u"verify-email"_s, u"request"_s)));
}

QCoro::Task<QByteArray> APIClient::exportAccountData()
{
    // The export is started with a POST, although it returns a file. The bytes come back undecoded
    // and in one QByteArray, so the whole export is held in memory.
    co_return co_await detail::fetchFile(m_core, request("POST", detail::segments(u"account"_s, u"export"_s)));
}

// ---- workspaces and sharing ---------------------------------------------------

QCoro::Task<QList<OrgSummary>> APIClient::listOrgs()
{
    co_return co_await detail::send<QList<OrgSummary>>(m_core, request("GET", detail::segments(u"orgs"_s)));
}

QCoro::Task<Recording> APIClient::shareRecordingWithOrg(QString recordingId, std::optional<QString> orgId)
{
    // orgId may be absent, and the request is sent all the same with the empty optional given to
    // the writer.
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"org_id", orgId).take(); });
    co_return co_await detail::send<Recording>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"share"_s), body));
}

QCoro::Task<OrgSummary> APIClient::createOrg(QString name)
{
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"name", name).take(); });
    co_return co_await detail::send<OrgSummary>(m_core, request("POST", detail::segments(u"orgs"_s), body));
}

QCoro::Task<OrgDetail> APIClient::getOrg(QString orgId)
{
    co_return co_await detail::send<OrgDetail>(m_core, request("GET", detail::segments(u"orgs"_s, orgId)));
}

QCoro::Task<OrgAnalytics> APIClient::getOrgAnalytics(QString orgId)
{
    co_return co_await detail::send<OrgAnalytics>(
        m_core, request("GET", detail::segments(u"orgs"_s, orgId, u"analytics"_s)));
}

QCoro::Task<OrgInvite> APIClient::inviteToOrg(QString orgId, QString email, QString role)
{
    // The role is plain text that is passed on unchanged, so it must already be in the wording the
    // service expects.
    const QByteArray body
        = detail::encodeObject([&] { return json::Writer().set(u"email", email).set(u"role", role).take(); });
    co_return co_await detail::send<OrgInvite>(
        m_core, request("POST", detail::segments(u"orgs"_s, orgId, u"invites"_s), body));
}

QCoro::Task<void> APIClient::revokeOrgInvite(QString orgId, QString inviteId)
{
    // Both ids are QString, so the compiler cannot catch a swap: the organisation comes first and
    // the invite last, matching the path orgs, orgId, invites, inviteId.
    co_await detail::fetchNothing(
        m_core, request("DELETE", detail::segments(u"orgs"_s, orgId, u"invites"_s, inviteId)));
}

QCoro::Task<void> APIClient::removeOrgMember(QString orgId, QString userId)
{
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"orgs"_s, orgId, u"members"_s, userId)));
}

// ---- transcript and summary editing ---------------------------------------------

QCoro::Task<Recording> APIClient::regenerateSummary(QString recordingId)
{
    // Sent without a body. The answer is the recording and not the new summary text; that has its
    // own call, getSummary.
    co_return co_await detail::send<Recording>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"regenerate-summary"_s)));
}

QCoro::Task<Segment> APIClient::updateSegmentText(QString recordingId, QString segmentId, QString text)
{
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"text", text).take(); });
    // The segment is addressed below its recording, so both ids are needed even though the answer
    // is the single segment. The text is sent as given, without trimming.
    co_return co_await detail::send<Segment>(
        m_core, request("PATCH", detail::segments(u"recordings"_s, recordingId, u"segments"_s, segmentId), body));
}

QCoro::Task<Speaker> APIClient::renameSpeaker(
    QString recordingId, QString speakerId, std::optional<QString> displayName)
{
    // A name of blanks means no name: the service then shows the speaker's label.
    std::optional<QString> name;
    // With "  Ana " the trimmed text is "Ana" and name is set; with "   " the trimmed text is
    // empty and name stays unset, exactly as if no displayName had been passed.
    if (displayName) {
        QString trimmed = displayName->trimmed();
        if (!trimmed.isEmpty())
            name = std::move(trimmed);
    }
    // Writes name and not displayName: using the parameter here would send the untrimmed text and
    // lose the handling of blanks.
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"display_name", name).take(); });
    co_return co_await detail::send<Speaker>(
        m_core, request("PATCH", detail::segments(u"recordings"_s, recordingId, u"speakers"_s, speakerId), body));
}

QCoro::Task<QList<TranscriptHighlight>> APIClient::listHighlights(QString recordingId)
{
    co_return co_await detail::send<QList<TranscriptHighlight>>(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"highlights"_s)));
}

QCoro::Task<TranscriptHighlight> APIClient::createHighlight(QString recordingId, double startTime, double endTime,
    QString text, std::optional<QString> note, std::optional<QString> color)
{
    // The two times are not compared or limited here, so keeping start before end is the caller's
    // part. Note and color are both optional strings, and naming the keys keeps them apart
    // whatever the order of the set calls.
    const QByteArray body = detail::encodeObject([&] {
        return json::Writer()
            .set(u"start_time", startTime)
            .set(u"end_time", endTime)
            .set(u"text", text)
            .set(u"note", note)
            .set(u"color", color)
            .take();
    });
    co_return co_await detail::send<TranscriptHighlight>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"highlights"_s), body));
}

QCoro::Task<void> APIClient::deleteHighlight(QString recordingId, QString highlightId)
{
    // The path goes through the recording, so a highlight id has to be paired with the recording
    // it was listed under.
    co_await detail::fetchNothing(
        m_core, request("DELETE", detail::segments(u"recordings"_s, recordingId, u"highlights"_s, highlightId)));
}

// ---- settings ------------------------------------------------------------------

QCoro::Task<QList<VocabularyWord>> APIClient::listVocabulary()
{
    co_return co_await detail::send<QList<VocabularyWord>>(
        m_core, request("GET", detail::segments(u"settings"_s, u"vocabulary"_s)));
}

QCoro::Task<VocabularyWord> APIClient::addVocabularyWord(QString word)
{
    // The word goes out exactly as given; unlike renameSpeaker, this neither trims it nor treats
    // blanks as missing.
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"word", word).take(); });
    co_return co_await detail::send<VocabularyWord>(
        m_core, request("POST", detail::segments(u"settings"_s, u"vocabulary"_s), body));
}

QCoro::Task<void> APIClient::deleteVocabularyWord(QString wordId)
{
    // Takes the id of the entry and not the word itself, so a caller needs the entry from
    // listVocabulary or addVocabularyWord first.
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"settings"_s, u"vocabulary"_s, wordId)));
}

QCoro::Task<QList<UserIntegration>> APIClient::listIntegrations()
{
    co_return co_await detail::send<QList<UserIntegration>>(
        m_core, request("GET", detail::segments(u"settings"_s, u"integrations"_s)));
}

namespace {
// Builds the call for one kind of integration. The save and delete methods below share it, so a
// pair differs in method and body but cannot drift apart in the leading path. Deletions leave the
// body at its default, nullopt. For example, "PUT" with "slack" gives the segments settings,
// integrations, slack.
detail::Call integration(QByteArray method, const QString &kind, std::optional<QByteArray> body = std::nullopt)
{
    return request(std::move(method), detail::segments(u"settings"_s, u"integrations"_s, kind), std::move(body));
}
} // namespace

QCoro::Task<UserIntegration> APIClient::saveSlackIntegration(QString webhookURL, bool enabled)
{
    const QByteArray body = detail::encodeObject(
        [&] { return json::Writer().set(u"webhook_url", webhookURL).set(u"enabled", enabled).take(); });
    // The kind text must be the same as in deleteSlackIntegration, or a deletion would address a
    // different entry from the one saved here. The other pairs below follow the same rule.
    co_return co_await detail::send<UserIntegration>(m_core, integration("PUT", u"slack"_s, body));
}

QCoro::Task<void> APIClient::deleteSlackIntegration()
{
    co_await detail::fetchNothing(m_core, integration("DELETE", u"slack"_s));
}

QCoro::Task<UserIntegration> APIClient::saveNotionIntegration(QString token, QString databaseId, bool enabled)
{
    const QByteArray body = detail::encodeObject([&] {
        // Token and database id are both strings, so the key beside each value is what keeps them
        // apart. The enabled flag is written on every save, so a caller that changes just the
        // token must still pass the current state.
        return json::Writer().set(u"token", token).set(u"database_id", databaseId).set(u"enabled", enabled).take();
    });
    co_return co_await detail::send<UserIntegration>(m_core, integration("PUT", u"notion"_s, body));
}

QCoro::Task<void> APIClient::deleteNotionIntegration()
{
    co_await detail::fetchNothing(m_core, integration("DELETE", u"notion"_s));
}

QCoro::Task<UserIntegration> APIClient::saveWebhookIntegration(QString url, std::optional<QString> secret, bool enabled)
{
    // An empty secret counts as none: "" becomes nullopt, while " " is kept because nothing is
    // trimmed. The presence test has to come first, since reading through an empty optional is
    // undefined behaviour.
    if (secret && secret->isEmpty())
        secret.reset();
    const QByteArray body = detail::encodeObject(
        [&] { return json::Writer().set(u"url", url).set(u"secret", secret).set(u"enabled", enabled).take(); });
    co_return co_await detail::send<UserIntegration>(m_core, integration("PUT", u"webhook"_s, body));
}

QCoro::Task<void> APIClient::deleteWebhookIntegration()
{
    co_await detail::fetchNothing(m_core, integration("DELETE", u"webhook"_s));
}

QCoro::Task<UserIntegration> APIClient::saveHubSpotIntegration(QString accessToken, bool enabled)
{
    // Both values are sent each time, so switching the integration off through this method still
    // needs the access token.
    const QByteArray body = detail::encodeObject(
        [&] { return json::Writer().set(u"access_token", accessToken).set(u"enabled", enabled).take(); });
    co_return co_await detail::send<UserIntegration>(m_core, integration("PUT", u"hubspot"_s, body));
}

QCoro::Task<void> APIClient::deleteHubSpotIntegration()
{
    co_await detail::fetchNothing(m_core, integration("DELETE", u"hubspot"_s));
}

QCoro::Task<CalendarStatus> APIClient::getCalendarStatus()
{
    co_return co_await detail::send<CalendarStatus>(
        m_core, request("GET", detail::segments(u"calendar"_s, u"status"_s)));
}

QCoro::Task<CalendarConnectUrl> APIClient::getCalendarConnectURL()
{
    // Fetches the address and returns it; opening it for the user is left to the caller.
    co_return co_await detail::send<CalendarConnectUrl>(
        m_core, request("GET", detail::segments(u"calendar"_s, u"connect"_s)));
}

QCoro::Task<void> APIClient::disconnectCalendar()
{
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"calendar"_s, u"disconnect"_s)));
}

QCoro::Task<QList<UpcomingMeeting>> APIClient::listUpcomingMeetings()
{
    co_return co_await detail::send<QList<UpcomingMeeting>>(
        m_core, request("GET", detail::segments(u"calendar"_s, u"upcoming"_s)));
}

// ---- questions over all recordings -------------------------------------------------

QCoro::Task<AskResponse> APIClient::askMemory(QString question)
{
    // AskRequest is also the body of askRecording. The path alone makes this question range over
    // the whole memory and not over one recording.
    const QByteArray body = detail::encodeBody(AskRequest {question});
    co_return co_await detail::send<AskResponse>(
        m_core, request("POST", detail::segments(u"memory"_s, u"ask"_s), body));
}

QCoro::Task<QList<AskThread>> APIClient::listAskThreads()
{
    co_return co_await detail::send<QList<AskThread>>(
        m_core, request("GET", detail::segments(u"memory"_s, u"threads"_s)));
}

QCoro::Task<AskThread> APIClient::createAskThread(std::optional<QString> orgId)
{
    // An absent orgId still goes into the struct, so the request always has a body, even for a
    // thread without an organisation.
    const QByteArray body = detail::encodeBody(AskThreadCreate {orgId});
    co_return co_await detail::send<AskThread>(
        m_core, request("POST", detail::segments(u"memory"_s, u"threads"_s), body));
}

QCoro::Task<AskThreadDetail> APIClient::getAskThread(QString threadId)
{
    // Decodes to AskThreadDetail, whereas listing, creating and renaming yield the plain
    // AskThread, so a caller that needs the detail has to make this call.
    co_return co_await detail::send<AskThreadDetail>(
        m_core, request("GET", detail::segments(u"memory"_s, u"threads"_s, threadId)));
}

QCoro::Task<AskThread> APIClient::renameAskThread(QString threadId, QString title)
{
    const QByteArray body = detail::encodeBody(AskThreadRename {title});
    co_return co_await detail::send<AskThread>(
        m_core, request("PATCH", detail::segments(u"memory"_s, u"threads"_s, threadId), body));
}

QCoro::Task<void> APIClient::deleteAskThread(QString threadId)
{
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"memory"_s, u"threads"_s, threadId)));
}

QCoro::Task<AskThreadMessageResponse> APIClient::sendAskThreadMessage(QString threadId, QString question)
{
    // The thread must exist already: its id is part of the path, and this method does not create
    // one. Use createAskThread first and pass on the id it brings.
    const QByteArray body = detail::encodeBody(AskThreadMessageCreate {question});
    co_return co_await detail::send<AskThreadMessageResponse>(
        m_core, request("POST", detail::segments(u"memory"_s, u"threads"_s, threadId, u"messages"_s), body));
}

// ---- folders, comments, templates ------------------------------------------------

QCoro::Task<QList<FolderOut>> APIClient::listFolders()
{
    co_return co_await detail::send<QList<FolderOut>>(m_core, request("GET", detail::segments(u"folders"_s)));
}

QCoro::Task<FolderOut> APIClient::createFolder(QString name, std::optional<QString> color)
{
    const QByteArray body
        = detail::encodeObject([&] { return json::Writer().set(u"name", name).set(u"color", color).take(); });
    co_return co_await detail::send<FolderOut>(m_core, request("POST", detail::segments(u"folders"_s), body));
}

QCoro::Task<void> APIClient::deleteFolder(QString folderId)
{
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"folders"_s, folderId)));
}

QCoro::Task<FolderOut> APIClient::updateFolder(QString folderId, QString name)
{
    // The body holds the name and nothing else, so a color given to createFolder cannot be changed
    // through this method.
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"name", name).take(); });
    co_return co_await detail::send<FolderOut>(
        m_core, request("PATCH", detail::segments(u"folders"_s, folderId), body));
}

QCoro::Task<Recording> APIClient::moveRecordingToFolder(QString recordingId, std::optional<QString> folderId)
{
    // Moving is an edit of the recording itself: the path and method are those of updateRecording,
    // but the body is written by hand with folder_id as its one field. A missing folderId is
    // handed to the writer as an empty optional.
    const QByteArray body = detail::encodeObject([&] { return json::Writer().set(u"folder_id", folderId).take(); });
    co_return co_await detail::send<Recording>(
        m_core, request("PATCH", detail::segments(u"recordings"_s, recordingId), body));
}

QCoro::Task<QList<RecordingComment>> APIClient::listComments(QString recordingId)
{
    co_return co_await detail::send<QList<RecordingComment>>(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"comments"_s)));
}

QCoro::Task<RecordingComment> APIClient::addComment(QString recordingId, QString text)
{
    // The comment text is not checked for being empty before it is sent.
    const QByteArray body = detail::encodeBody(CommentCreate {text});
    co_return co_await detail::send<RecordingComment>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"comments"_s), body));
}

QCoro::Task<void> APIClient::deleteComment(QString recordingId, QString commentId)
{
    co_await detail::fetchNothing(
        m_core, request("DELETE", detail::segments(u"recordings"_s, recordingId, u"comments"_s, commentId)));
}

// Makes the same request as fetchTemplates but decodes the answer as TemplateOut. A change to the
// path has to be made in both, and the answer has to satisfy both types.
QCoro::Task<QList<TemplateOut>> APIClient::listTemplates()
{
    co_return co_await detail::send<QList<TemplateOut>>(m_core, request("GET", detail::segments(u"templates"_s)));
}

// The counterpart of listTemplates for callers that need Template values; each call sends its own
// request, and no result is shared between the two.
QCoro::Task<QList<Template>> APIClient::fetchTemplates()
{
    co_return co_await detail::send<QList<Template>>(m_core, request("GET", detail::segments(u"templates"_s)));
}

QCoro::Task<TemplateGenerateResponse> APIClient::generateFromTemplate(QString recordingId, QString templateId)
{
    // The recording id comes before the template id. Both are QString, so a swap would compile and
    // address the wrong things. The request has no body because the path already says what to
    // generate.
    co_return co_await detail::send<TemplateGenerateResponse>(m_core,
        request("POST", detail::segments(u"recordings"_s, recordingId, u"templates"_s, templateId, u"generate"_s)));
}

// ---- direct messages, live token, diagnostics, privacy -------------------------------

QCoro::Task<QList<DmThread>> APIClient::listDmThreads()
{
    co_return co_await detail::send<QList<DmThread>>(m_core, request("GET", detail::segments(u"dms"_s)));
}

QCoro::Task<DmThread> APIClient::createDmThread(QString orgId, QString participantId)
{
    // Filled by position with two strings: the organisation first, then the participant.
    const QByteArray body = detail::encodeBody(DmThreadCreate {orgId, participantId});
    co_return co_await detail::send<DmThread>(m_core, request("POST", detail::segments(u"dms"_s), body));
}

QCoro::Task<QList<DmMessage>> APIClient::listDmMessages(QString threadId)
{
    co_return co_await detail::send<QList<DmMessage>>(
        m_core, request("GET", detail::segments(u"dms"_s, threadId, u"messages"_s)));
}

QCoro::Task<DmMessage> APIClient::sendDmMessage(QString threadId, QString text, std::optional<QString> recordingRefId)
{
    // recordingRefId stays optional up to the encoder, so a message can be sent with or without a
    // reference to a recording.
    const QByteArray body = detail::encodeBody(DmMessageCreate {text, recordingRefId});
    co_return co_await detail::send<DmMessage>(
        m_core, request("POST", detail::segments(u"dms"_s, threadId, u"messages"_s), body));
}

namespace {
// Gives send a type with a fromJson to decode into. It stays private to this file because
// fetchStreamToken passes on just the string inside.
struct StreamTokenResponse
{
    QString token;
    static StreamTokenResponse fromJson(const json::Object &o) { return {o.required<QString>(u"token")}; }
};
} // namespace

QCoro::Task<QString> APIClient::fetchStreamToken(std::optional<double> timeoutSeconds)
{
    // The call is kept in a variable so that the time-out can be set on it before sending. It is
    // moved into send afterwards and must not be used again.
    detail::Call call = request("GET", detail::segments(u"auth"_s, u"ws-token"_s));
    call.timeoutSeconds = timeoutSeconds;
    const auto answer = co_await detail::send<StreamTokenResponse>(m_core, std::move(call));
    co_return answer.token;
}

QCoro::Task<void> APIClient::sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics)
{
    // Diagnostics are a courtesy to the service: no failure reaches the caller.
    try {
        // Encoding happens inside the try as well, so a map that cannot be encoded is dropped as
        // quietly as a failed request. An exception not derived from std::exception would still
        // get out.
        const QByteArray body = detail::encodeObject([&] { return json::encode(diagnostics).toObject(); });
        // The returned bytes are ignored. Since failures are swallowed too, the caller cannot tell
        // a delivered report from a lost one and must not rely on it.
        co_await detail::fetch(
            m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"client-diag"_s), body));
    } catch (const std::exception &) { }
}

QCoro::Task<PrivacySettings> APIClient::getPrivacySettings()
{
    co_return co_await detail::send<PrivacySettings>(
        m_core, request("GET", detail::segments(u"settings"_s, u"privacy"_s)));
}

QCoro::Task<PrivacySettings> APIClient::updatePrivacySettings(PrivacyUpdate update)
{
    // Which settings are written is decided by the encoding of PrivacyUpdate. The answer is a
    // PrivacySettings like that of getPrivacySettings, so a caller can show it without asking
    // again.
    const QByteArray body = detail::encodeBody(update);
    co_return co_await detail::send<PrivacySettings>(
        m_core, request("PATCH", detail::segments(u"settings"_s, u"privacy"_s), body));
}

} // namespace quilletkit
