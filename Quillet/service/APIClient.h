#pragma once

#include "service/APIError.h"
#include "service/AccountRecords.h"
#include "service/DownloadFile.h"
#include "service/HttpTransfer.h"
#include "service/AskRecords.h"
#include "service/EmptyResponse.h"
#include "service/MessageRecords.h"
#include "service/RecordingRecords.h"
#include "service/SettingsRecords.h"
#include "service/SummaryRecords.h"
#include "service/TemplateRecords.h"
#include "service/TranscriptRecords.h"
#include "service/WorkspaceRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillet {

/// The client of the service's REST/JSON interface. Each operation sends one
/// request and returns the decoded answer, or throws APIError. A request body
/// holding a non-finite number throws quilletkit::json::EncodeError instead,
/// before anything is sent. The client keeps no cache and retries nothing.
///
/// Identifiers become one percent-encoded path segment each; an empty, "." or
/// ".." identifier, or a base URL that is not https (plain http only for
/// loopback hosts), fails with "BAD_URL" before sending. Every request,
/// download and upload is one HttpTransfer, under the same rules of time,
/// heads, bounds, redirects (only within the same origin, so the token never
/// reaches another host) and route.
class APIClient : public QObject
{
    Q_OBJECT

public:
    using QueryItems = QList<QPair<QString, QString>>;

    /// `session` is the process-wide network access manager, whose proxy
    /// decision every request of this client follows.
    APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager *session, QObject *parent = nullptr);
    ~APIClient() override;

    [[nodiscard]] QUrl baseURL() const { return m_baseURL; }
    /// Replaces the bearer token for requests built afterwards; none clears it.
    void setToken(std::optional<QString> token);
    [[nodiscard]] bool hasToken() const { return m_token.has_value(); }
    void setBaseURL(QUrl baseURL);
    /// Authorities trusted besides the system's, for a service with a private
    /// certificate (a test server). Certificates are always verified.
    void setExtraCaCertificates(QList<QSslCertificate> certificates);
    /// The time-out of every request that names none (60 s), an upload's
    /// too: how long a transfer may go without a byte moving, and the span
    /// over which it must move leastBytesPerTimeout; and how long an upload,
    /// once its whole body is out, waits for the service's answer (5 minutes).
    /// Tests shorten them.
    void setTransferLimits(std::chrono::milliseconds timeout, std::chrono::milliseconds uploadAnswerWait);
    /// The network access manager whose proxy decision requests follow (may be null once it is gone).
    [[nodiscard]] QNetworkAccessManager *session() const;

Q_SIGNALS:
    /// The service refused the token this client holds (401 or "AUTH_REQUIRED")
    /// on a request that carried it. Emitted before the request's error is thrown.
    void authenticationRejected();

public:
    // ---- sign-in and account (the sign-in operations never send the token) ------
    QCoro::Task<TokenResponse> signUp(QString email, QString password, std::optional<QString> name = std::nullopt);
    /// A finished sign-in, or the token for the second-factor step.
    QCoro::Task<LoginResult> logIn(QString email, QString password);
    QCoro::Task<TokenResponse> verifyMfa(QString mfaToken, QString code);
    QCoro::Task<TokenResponse> signInWithApple(QString identityToken, std::optional<QString> name = std::nullopt);
    QCoro::Task<TokenResponse> signInWithGoogle(QString idToken, std::optional<QString> name = std::nullopt);
    QCoro::Task<TokenResponse> exchangeAppleNativeHandoff(QString handoff);
    QCoro::Task<User> fetchCurrentUser();
    /// Without a current password this sets a first password. A 401 to a
    /// current password (here and in changeEmail) ends the session only when
    /// the service refuses the token as well; while the session holds, a
    /// refusal without a sentence says the password is incorrect.
    QCoro::Task<User> changePassword(std::optional<QString> currentPassword, QString newPassword);
    QCoro::Task<EmailChangeResult> changeEmail(QString email, std::optional<QString> password = std::nullopt);
    QCoro::Task<User> cancelPendingEmailChange();
    QCoro::Task<VerificationRequestResult> requestEmailVerification();
    QCoro::Task<void> deleteAccount();
    /// The account's data export, unchanged (possibly empty), in a file of
    /// the scratch folder (see DownloadFile); files the service sends are
    /// never held in memory.
    QCoro::Task<std::shared_ptr<DownloadFile>> exportAccountData();
    /// A short-lived token for the live-audio socket; `timeout` in seconds.
    QCoro::Task<QString> fetchStreamToken(std::optional<double> timeout = std::nullopt);

    // ---- recordings -------------------------------------------------------------
    QCoro::Task<Recording> createRecording(CreateRecordingBody body, std::optional<double> timeout = std::nullopt);
    /// One page of the library; an empty search or use case is not sent.
    QCoro::Task<RecordingList> listRecordings(
        std::optional<QString> search, std::optional<QString> useCase, int limit, int offset);
    QCoro::Task<Recording> getRecording(QString recordingId);
    QCoro::Task<Recording> updateRecording(
        QString recordingId, std::optional<QString> title, std::optional<QString> useCase = std::nullopt);
    QCoro::Task<Recording> processRecording(QString recordingId);
    QCoro::Task<ProcessingStatus> getProcessingStatus(
        QString recordingId, std::optional<double> timeout = std::nullopt);
    QCoro::Task<AudioURLResponse> getAudioURL(QString recordingId);
    /// Bytes of the upload's body sent so far, and its whole size; called a few times a second.
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;
    /// Uploads an audio file as multipart/form-data, read from where it lies
    /// (nothing is written anywhere). A local file failure, including a file
    /// that changes or goes while it is sent, is reported as "NETWORK_ERROR";
    /// a non-finite duration throws quilletkit::json::EncodeError before
    /// anything is sent.
    QCoro::Task<Recording> uploadRecordingAudio(
        QString recordingId, QString audioFilePath, double durationSeconds, UploadProgress progress = {});
    QCoro::Task<void> deleteRecording(QString recordingId);
    /// The recording's reminders as a calendar file, read as any answer (at most maxAnswerBytes).
    QCoro::Task<QByteArray> downloadRecordingCalendar(QString recordingId);
    /// Sends the live client's diagnostics; never fails (failures are dropped).
    QCoro::Task<void> sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics);
    /// The recording exported in `format` ("pdf", "docx", "md"; empty: the
    /// service's default), in a file as for exportAccountData().
    QCoro::Task<std::shared_ptr<DownloadFile>> exportRecording(QString recordingId, QString format);
    /// The recording's audio, in a file as for exportAccountData().
    QCoro::Task<std::shared_ptr<DownloadFile>> downloadRecordingAudio(QString recordingId);

    // ---- share links ------------------------------------------------------------
    QCoro::Task<ShareLinkResponse> createShareLink(QString recordingId);
    QCoro::Task<void> revokeShareLink(QString recordingId);

    // ---- folders ----------------------------------------------------------------
    QCoro::Task<QList<FolderOut>> listFolders();
    QCoro::Task<FolderOut> createFolder(QString name, std::optional<QString> color = std::nullopt);
    QCoro::Task<FolderOut> updateFolder(QString folderId, QString name);
    /// No folder id takes the recording out of its folder.
    QCoro::Task<Recording> moveRecordingToFolder(QString recordingId, std::optional<QString> folderId);
    QCoro::Task<void> deleteFolder(QString folderId);

    // ---- comments ---------------------------------------------------------------
    QCoro::Task<QList<RecordingComment>> listComments(QString recordingId);
    QCoro::Task<RecordingComment> addComment(QString recordingId, QString text);
    QCoro::Task<void> deleteComment(QString recordingId, QString commentId);

    // ---- transcript -------------------------------------------------------------
    QCoro::Task<TranscriptResponse> getTranscript(QString recordingId);
    /// The name is trimmed; a blank or absent name resets the speaker's label.
    QCoro::Task<Speaker> renameSpeaker(QString recordingId, QString speakerId, std::optional<QString> displayName);
    QCoro::Task<Segment> updateSegmentText(QString recordingId, QString segmentId, QString text);

    // ---- summary ----------------------------------------------------------------
    QCoro::Task<SummaryResponse> getSummary(QString recordingId);
    QCoro::Task<EmailSummaryResponse> emailSummary(QString recordingId);
    QCoro::Task<Recording> regenerateSummary(QString recordingId);

    // ---- highlights -------------------------------------------------------------
    QCoro::Task<QList<TranscriptHighlight>> listHighlights(QString recordingId);
    QCoro::Task<TranscriptHighlight> createHighlight(QString recordingId, double startTime, double endTime,
        QString text, std::optional<QString> note = std::nullopt, std::optional<QString> color = std::nullopt);
    QCoro::Task<void> deleteHighlight(QString recordingId, QString highlightId);

    // ---- action items -----------------------------------------------------------
    QCoro::Task<ActionItem> updateActionItem(QString recordingId, QString actionItemId, bool done);
    QCoro::Task<ActionItem> createActionItem(
        QString recordingId, QString text, std::optional<QString> owner = std::nullopt);
    QCoro::Task<void> deleteActionItem(QString recordingId, QString actionItemId);

    // ---- ask --------------------------------------------------------------------
    QCoro::Task<AskResponse> askRecording(QString recordingId, QString question);
    QCoro::Task<AskResponse> askMemory(QString question);
    QCoro::Task<QList<AskThread>> listAskThreads();
    QCoro::Task<AskThread> createAskThread(std::optional<QString> orgId = std::nullopt);
    QCoro::Task<AskThreadDetail> getAskThread(QString threadId);
    QCoro::Task<AskThread> renameAskThread(QString threadId, QString title);
    QCoro::Task<AskThreadMessageResponse> sendAskThreadMessage(QString threadId, QString question);
    QCoro::Task<void> deleteAskThread(QString threadId);

    // ---- templates --------------------------------------------------------------
    QCoro::Task<QList<TemplateOut>> listTemplates();
    QCoro::Task<TemplateGenerateResponse> generateFromTemplate(QString recordingId, QString templateId);

    // ---- messages ---------------------------------------------------------------
    QCoro::Task<QList<DmThread>> listDmThreads();
    QCoro::Task<DmThread> createDmThread(QString orgId, QString participantId);
    QCoro::Task<QList<DmMessage>> listDmMessages(QString threadId);
    QCoro::Task<DmMessage> sendDmMessage(
        QString threadId, QString text, std::optional<QString> recordingRefId = std::nullopt);

    // ---- workspaces -------------------------------------------------------------
    QCoro::Task<QList<OrgSummary>> listOrgs();
    QCoro::Task<OrgSummary> createOrg(QString name);
    QCoro::Task<OrgDetail> getOrg(QString orgId);
    QCoro::Task<OrgInvite> inviteToOrg(QString orgId, QString email, QString role);
    QCoro::Task<OrgAnalytics> getOrgAnalytics(QString orgId);
    /// Shares with a workspace, or with none stops sharing.
    QCoro::Task<Recording> shareRecordingWithOrg(QString recordingId, std::optional<QString> orgId);
    QCoro::Task<void> revokeOrgInvite(QString orgId, QString inviteId);
    QCoro::Task<void> removeOrgMember(QString orgId, QString userId);

    // ---- privacy ----------------------------------------------------------------
    QCoro::Task<PrivacySettings> getPrivacySettings();
    QCoro::Task<PrivacySettings> updatePrivacySettings(PrivacyUpdate update);

    // ---- vocabulary -------------------------------------------------------------
    QCoro::Task<QList<VocabularyWord>> listVocabulary();
    QCoro::Task<VocabularyWord> addVocabularyWord(QString word);
    QCoro::Task<void> deleteVocabularyWord(QString wordId);

    // ---- integrations -----------------------------------------------------------
    QCoro::Task<QList<UserIntegration>> listIntegrations();
    QCoro::Task<UserIntegration> saveSlackIntegration(QString webhookUrl, bool enabled);
    QCoro::Task<UserIntegration> saveNotionIntegration(QString token, QString databaseId, bool enabled);
    /// An absent or empty secret is left out.
    QCoro::Task<UserIntegration> saveWebhookIntegration(QString url, std::optional<QString> secret, bool enabled);
    QCoro::Task<UserIntegration> saveHubSpotIntegration(QString accessToken, bool enabled);
    QCoro::Task<void> deleteSlackIntegration();
    QCoro::Task<void> deleteNotionIntegration();
    QCoro::Task<void> deleteWebhookIntegration();
    QCoro::Task<void> deleteHubSpotIntegration();

    // ---- calendar ---------------------------------------------------------------
    QCoro::Task<CalendarStatus> getCalendarStatus();
    QCoro::Task<CalendarConnectUrl> getCalendarConnectURL();
    QCoro::Task<QList<UpcomingMeeting>> listUpcomingMeetings();
    QCoro::Task<void> disconnectCalendar();

    /// The sentence of a password refused while the session holds, for a
    /// service that refuses it without one of its own.
    [[nodiscard]] static QString wrongPasswordMessage() { return QStringLiteral("The current password is incorrect."); }

    /// One identifier as one percent-encoded path segment; throws "BAD_URL"
    /// for an empty, "." or ".." identifier.
    [[nodiscard]] static QString segment(const QString &identifier);

    /// The largest answer decoded as JSON; a longer one fails with "ANSWER_TOO_LARGE" unread.
    /// The longest real answers, a twelve-hour transcript or a conversation of
    /// 50,000 messages, take about 15 MB; this leaves them twice that room.
    static constexpr qint64 maxAnswerBytes = 32 * 1024 * 1024;
    /// How much of a failed answer's body is read for its message.
    static constexpr qint64 maxErrorBodyBytes = 64 * 1024;
    /// A request's time-out (60 s unless the operation takes another) ends a
    /// silence; a transfer that moves fewer bytes than this, either way, over
    /// any stretch as long as the time-out fails as well ("NETWORK_ERROR"), so
    /// a trickle ends while a slow but steady answer of any length finishes.
    static constexpr qint64 leastBytesPerTimeout = HttpTransfer::leastBytesPerTimeout;
    /// Once an upload's body is out, the service stores and checks the
    /// recording before it answers, which for a long one can take far longer
    /// than any pause of a running transfer. Past this the connection is
    /// taken for lost; a retry then asks the service first whether the audio
    /// arrived.
    static constexpr std::chrono::milliseconds uploadAnswerWait {5 * 60 * 1000};

private:
    struct Prepared
    {
        HttpTransfer::Request request;
        /// Told when the service refuses the request's token.
        QPointer<APIClient> client;
        /// The request also carries a password the service checks: its 401
        /// may refuse the password rather than the token.
        bool checksPassword = false;
    };
    /// Announces a refusal of `request`'s token when it is still the token held.
    void noteRefused(const HttpTransfer::Request &request, const APIError &error);

    [[nodiscard]] Prepared makeRequest(const QString &path, QByteArray method, const QueryItems &query = {},
        bool authorized = true, std::optional<double> timeout = std::nullopt) const;
    [[nodiscard]] Prepared jsonRequest(const QString &path, QByteArray method, const QJsonValue &body,
        bool authorized = true, std::optional<double> timeout = std::nullopt) const;

    // The verbs: each sends one request and decodes its answer as a T (see
    // service/AnswerDecoding.h for where a decode runs).
    template <typename T>
    QCoro::Task<T> get(QString path, QueryItems query = {}, std::optional<double> timeout = std::nullopt);
    template <typename T>
    QCoro::Task<T> post(
        QString path, QJsonValue body, bool authorized = true, std::optional<double> timeout = std::nullopt);
    template <typename T> QCoro::Task<T> postEmpty(QString path);
    template <typename T> QCoro::Task<T> patch(QString path, QJsonValue body);
    template <typename T> QCoro::Task<T> put(QString path, QJsonValue body);
    QCoro::Task<void> deletePath(QString path);
    /// A file the service sends: its body goes into a new DownloadFile.
    QCoro::Task<std::shared_ptr<DownloadFile>> download(Prepared prepared);
    /// Sends a request that carries the account's password. A 401 answer is
    /// thrown as it came, but it tells of a refused token only when the
    /// service, asked who the token belongs to, refuses the token as well.
    template <typename T> QCoro::Task<T> sendWithPassword(Prepared prepared);

    template <typename T>
    static QCoro::Task<T> sendAndDecode(QPointer<QNetworkAccessManager> session, Prepared prepared);
    /// The body of a success answer, on the route `session` decides; with
    /// `into`, the body goes there instead (the result is then empty) and a
    /// failed write fails as "NETWORK_ERROR". A refusal by the service is
    /// thrown as its APIError (told to the client), a success past
    /// maxAnswerBytes as "ANSWER_TOO_LARGE", anything else as "NETWORK_ERROR".
    static QCoro::Task<QByteArray> send(QPointer<QNetworkAccessManager> session, Prepared prepared,
        std::shared_ptr<DownloadFile> into = {}, UploadProgress progress = {});

    QUrl m_baseURL;
    std::optional<QString> m_token;
    QPointer<QNetworkAccessManager> m_session;
    QByteArray m_extraAuthorities;
    std::chrono::milliseconds m_timeout = HttpTransfer::defaultTimeout;
    std::chrono::milliseconds m_uploadAnswerWait = uploadAnswerWait;
};

} // namespace quillet
