#pragma once

// A self-contained client of the service's REST interface for other programs.
// It asks its token provider for the bearer token before every request, keeps
// no cache, queue or sign-in state, and reports every failure as APIError.
// Operations are coroutines; several may run at once and finish in any order.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "quilletkit/WireVocabulary.h"
#include "quilletkit/models/Account.h"
#include "quilletkit/models/Ask.h"
#include "quilletkit/models/Collaboration.h"
#include "quilletkit/models/Privacy.h"
#include "quilletkit/models/Recording.h"
#include "quilletkit/models/Transcript.h"
#include "quilletkit/models/Workspace.h"
#include "quilletkit/service/APIError.h"

class QNetworkAccessManager;

namespace quilletkit {

namespace detail {
struct ClientCore;
}

class APIClient
{
public:
    /// Yields the bearer token, or none for an unauthenticated request. Asked
    /// once for every request; may run for several requests at once.
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    /// Query items, sent in this order.
    using QueryItems = QList<QPair<QString, QString>>;

    /// The answer of an e-mail change.
    struct EmailChangeResult
    {
        bool ok = false;
        QString pendingEmail;
        static EmailChangeResult fromJson(const json::Object &o);
    };

    /// The answer of a request for a verification e-mail.
    struct VerificationRequestResult
    {
        bool ok = false;
        std::optional<bool> alreadyVerified;
        static VerificationRequestResult fromJson(const json::Object &o);
    };

    /// `baseURL` is https (plain http only on loopback); `session` carries every
    /// transfer and must outlive the requests. Makes no request.
    APIClient(QUrl baseURL, TokenProvider tokenProvider, QNetworkAccessManager *session);
    ~APIClient();
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    [[nodiscard]] QUrl baseURL() const;
    /// Requests built from now on use `url`; those already built keep theirs.
    void setBaseURL(QUrl url);

    // Sign-in and account
    QCoro::Task<TokenResponse> signUp(QString email, QString password, std::optional<QString> name = std::nullopt);
    QCoro::Task<LoginResult> logIn(QString email, QString password);
    QCoro::Task<TokenResponse> verifyMfa(QString mfaToken, QString code);
    QCoro::Task<TokenResponse> signInWithApple(QString identityToken, std::optional<QString> name = std::nullopt);
    QCoro::Task<TokenResponse> signInWithGoogle(QString idToken, std::optional<QString> name = std::nullopt);
    QCoro::Task<User> fetchCurrentUser();
    QCoro::Task<void> deleteAccount();
    QCoro::Task<User> changePassword(std::optional<QString> currentPassword, QString newPassword);
    QCoro::Task<EmailChangeResult> changeEmail(QString email, std::optional<QString> password = std::nullopt);
    QCoro::Task<User> cancelPendingEmailChange();
    QCoro::Task<VerificationRequestResult> requestEmailVerification();
    /// The raw bytes of the account's data. Files (this one, the exports and
    /// the audio) are handed over in memory and so weigh at most 256 MiB; a
    /// larger one fails with the decoding case unread.
    QCoro::Task<QByteArray> exportAccountData();

    // Recordings
    QCoro::Task<Recording> createRecording(RecordingCreate body, std::optional<double> timeoutSeconds = std::nullopt);
    QCoro::Task<RecordingListResponse> listRecordings(
        std::optional<QString> search, std::optional<UseCaseType> useCase, qint64 limit, qint64 offset);
    QCoro::Task<Recording> getRecording(QString recordingId);
    QCoro::Task<Recording> updateRecording(QString recordingId, RecordingUpdate body);
    QCoro::Task<void> deleteRecording(QString recordingId);
    /// Streams the audio from a private temporary multipart file, removed afterwards.
    /// Without `mimeType` the file name's extension decides it.
    QCoro::Task<Recording> uploadRecordingAudio(
        QString recordingId, QUrl audioFile, double durationSeconds, std::optional<QString> mimeType = std::nullopt);
    QCoro::Task<Recording> processRecording(QString recordingId);
    QCoro::Task<QByteArray> downloadRecordingCalendar(QString recordingId);
    QCoro::Task<EmailSummaryResponse> emailSummary(QString recordingId);

    // Workspaces and sharing
    QCoro::Task<QList<OrgSummary>> listOrgs();
    /// Without `orgId` the recording stops being shared.
    QCoro::Task<Recording> shareRecordingWithOrg(QString recordingId, std::optional<QString> orgId);
    QCoro::Task<OrgSummary> createOrg(QString name);
    QCoro::Task<OrgDetail> getOrg(QString orgId);
    QCoro::Task<OrgAnalytics> getOrgAnalytics(QString orgId);
    QCoro::Task<OrgInvite> inviteToOrg(QString orgId, QString email, QString role);
    QCoro::Task<void> revokeOrgInvite(QString orgId, QString inviteId);
    QCoro::Task<void> removeOrgMember(QString orgId, QString userId);

    // Transcript and summary editing
    QCoro::Task<Recording> regenerateSummary(QString recordingId);
    QCoro::Task<Segment> updateSegmentText(QString recordingId, QString segmentId, QString text);
    /// A name that is empty after trimming white space clears the display name.
    QCoro::Task<Speaker> renameSpeaker(QString recordingId, QString speakerId, std::optional<QString> displayName);
    QCoro::Task<QList<TranscriptHighlight>> listHighlights(QString recordingId);
    QCoro::Task<TranscriptHighlight> createHighlight(QString recordingId, double startTime, double endTime,
        QString text, std::optional<QString> note = std::nullopt, std::optional<QString> color = std::nullopt);
    QCoro::Task<void> deleteHighlight(QString recordingId, QString highlightId);

    // Settings: vocabulary, integrations, calendar
    QCoro::Task<QList<VocabularyWord>> listVocabulary();
    QCoro::Task<VocabularyWord> addVocabularyWord(QString word);
    QCoro::Task<void> deleteVocabularyWord(QString wordId);
    QCoro::Task<QList<UserIntegration>> listIntegrations();
    QCoro::Task<UserIntegration> saveSlackIntegration(QString webhookURL, bool enabled);
    QCoro::Task<void> deleteSlackIntegration();
    QCoro::Task<UserIntegration> saveNotionIntegration(QString token, QString databaseId, bool enabled);
    QCoro::Task<void> deleteNotionIntegration();
    /// An empty secret is not sent.
    QCoro::Task<UserIntegration> saveWebhookIntegration(QString url, std::optional<QString> secret, bool enabled);
    QCoro::Task<void> deleteWebhookIntegration();
    QCoro::Task<UserIntegration> saveHubSpotIntegration(QString accessToken, bool enabled);
    QCoro::Task<void> deleteHubSpotIntegration();
    QCoro::Task<CalendarStatus> getCalendarStatus();
    QCoro::Task<CalendarConnectUrl> getCalendarConnectURL();
    QCoro::Task<void> disconnectCalendar();
    QCoro::Task<QList<UpcomingMeeting>> listUpcomingMeetings();

    // Recording content
    /// The document in `format` ("pdf", "docx", "md"); an empty format sends no query.
    QCoro::Task<QByteArray> exportRecording(QString recordingId, QString format);
    QCoro::Task<QByteArray> downloadRecordingAudio(QString recordingId);
    QCoro::Task<RecordingStatusResponse> getProcessingStatus(
        QString recordingId, std::optional<double> timeoutSeconds = std::nullopt);
    QCoro::Task<TranscriptResponse> getTranscript(QString recordingId);
    QCoro::Task<SummaryResponse> getSummary(QString recordingId);
    /// The playback address, resolved against the base URL when relative.
    QCoro::Task<QUrl> getAudioURL(QString recordingId);
    QCoro::Task<AskResponse> askRecording(QString recordingId, QString question);
    QCoro::Task<ActionItem> updateActionItem(QString recordingId, QString actionItemId, bool done);
    QCoro::Task<ActionItem> createActionItem(
        QString recordingId, QString text, std::optional<QString> owner = std::nullopt);
    QCoro::Task<void> deleteActionItem(QString recordingId, QString actionItemId);
    QCoro::Task<ShareLinkResponse> createShareLink(QString recordingId);
    QCoro::Task<void> revokeShareLink(QString recordingId);

    // Questions over all recordings
    QCoro::Task<AskResponse> askMemory(QString question);
    QCoro::Task<QList<AskThread>> listAskThreads();
    QCoro::Task<AskThread> createAskThread(std::optional<QString> orgId = std::nullopt);
    QCoro::Task<AskThreadDetail> getAskThread(QString threadId);
    QCoro::Task<AskThread> renameAskThread(QString threadId, QString title);
    QCoro::Task<void> deleteAskThread(QString threadId);
    QCoro::Task<AskThreadMessageResponse> sendAskThreadMessage(QString threadId, QString question);

    // Folders, comments, templates
    QCoro::Task<QList<FolderOut>> listFolders();
    QCoro::Task<FolderOut> createFolder(QString name, std::optional<QString> color = std::nullopt);
    QCoro::Task<void> deleteFolder(QString folderId);
    QCoro::Task<FolderOut> updateFolder(QString folderId, QString name);
    /// Without `folderId` the recording leaves its folder.
    QCoro::Task<Recording> moveRecordingToFolder(QString recordingId, std::optional<QString> folderId);
    QCoro::Task<QList<RecordingComment>> listComments(QString recordingId);
    QCoro::Task<RecordingComment> addComment(QString recordingId, QString text);
    QCoro::Task<void> deleteComment(QString recordingId, QString commentId);
    QCoro::Task<QList<TemplateOut>> listTemplates();
    QCoro::Task<QList<Template>> fetchTemplates();
    QCoro::Task<TemplateGenerateResponse> generateFromTemplate(QString recordingId, QString templateId);

    // Direct messages, live token, diagnostics, privacy
    QCoro::Task<QList<DmThread>> listDmThreads();
    QCoro::Task<DmThread> createDmThread(QString orgId, QString participantId);
    QCoro::Task<QList<DmMessage>> listDmMessages(QString threadId);
    QCoro::Task<DmMessage> sendDmMessage(
        QString threadId, QString text, std::optional<QString> recordingRefId = std::nullopt);
    /// The token for the live-transcription socket.
    QCoro::Task<QString> fetchStreamToken(std::optional<double> timeoutSeconds = std::nullopt);
    /// Best effort: never throws; every failure is dropped.
    QCoro::Task<void> sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics);
    QCoro::Task<PrivacySettings> getPrivacySettings();
    QCoro::Task<PrivacySettings> updatePrivacySettings(PrivacyUpdate update);

private:
    std::shared_ptr<detail::ClientCore> m_core;
};

} // namespace quilletkit
