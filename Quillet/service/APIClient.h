#pragma once

#include "APIError.h"
#include "EmptyResponse.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace quillet {

/// The client of the service's REST/JSON interface. Each operation sends one
/// request and returns the decoded answer, or throws APIError. A request body
/// holding a non-finite number throws quilletkit::json::EncodeError instead,
/// before anything is sent. The client keeps no cache and retries nothing.
///
/// Identifiers become one percent-encoded path segment each; an empty, "." or
/// ".." identifier, or a base URL that is not https (plain http only for
/// loopback hosts), fails with "BAD_URL" before sending. Redirects are only
/// followed within the same origin, so the token never reaches another host.
class APIClient : public QObject
{
    Q_OBJECT

public:
    using QueryItems = QList<QPair<QString, QString>>;

    /// `session` is the process-wide network access manager; it must outlive
    /// the requests made through this client.
    APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager *session,
              QObject *parent = nullptr);
    ~APIClient() override;

    [[nodiscard]] QUrl baseURL() const { return m_baseURL; }
    /// Replaces the bearer token for requests built afterwards; none clears it.
    void setToken(std::optional<QString> token);
    [[nodiscard]] bool hasToken() const { return m_token.has_value(); }
    void setBaseURL(QUrl baseURL);

    // ---- sign-in and account -------------------------------------------------
    QCoro::Task<void> deleteAccount();
    /// The account's data export, as raw bytes (possibly empty).
    QCoro::Task<QByteArray> exportAccountData();
    /// A short-lived token for the live-audio socket; `timeout` in seconds.
    QCoro::Task<QString> fetchStreamToken(std::optional<double> timeout = std::nullopt);

    // ---- recordings ------------------------------------------------------------
    QCoro::Task<void> deleteRecording(QString recordingId);
    QCoro::Task<QByteArray> downloadRecordingCalendar(QString recordingId);
    QCoro::Task<void> revokeShareLink(QString recordingId);
    QCoro::Task<void> deleteFolder(QString folderId);
    QCoro::Task<void> deleteComment(QString recordingId, QString commentId);
    /// Sends the live client's diagnostics; never fails (failures are dropped).
    QCoro::Task<void> sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics);
    /// The recording exported in `format` ("pdf", "docx", "md"; empty: the service's default).
    QCoro::Task<QByteArray> exportRecording(QString recordingId, QString format);
    QCoro::Task<QByteArray> downloadRecordingAudio(QString recordingId);

    // ---- transcript and summary ------------------------------------------------
    QCoro::Task<void> deleteHighlight(QString recordingId, QString highlightId);
    QCoro::Task<void> deleteActionItem(QString recordingId, QString actionItemId);

    // ---- ask, templates, messages ------------------------------------------------
    QCoro::Task<void> deleteAskThread(QString threadId);

    // ---- workspaces and settings -------------------------------------------------
    QCoro::Task<void> revokeOrgInvite(QString orgId, QString inviteId);
    QCoro::Task<void> removeOrgMember(QString orgId, QString userId);
    QCoro::Task<void> deleteVocabularyWord(QString wordId);
    QCoro::Task<void> deleteSlackIntegration();
    QCoro::Task<void> deleteNotionIntegration();
    QCoro::Task<void> deleteWebhookIntegration();
    QCoro::Task<void> deleteHubSpotIntegration();
    QCoro::Task<void> disconnectCalendar();

    /// One identifier as one percent-encoded path segment; throws "BAD_URL"
    /// for an empty, "." or ".." identifier.
    [[nodiscard]] static QString segment(const QString &identifier);

private:
    struct Prepared
    {
        QNetworkRequest request;
        QByteArray method;
        std::optional<QByteArray> body;
    };

    [[nodiscard]] Prepared makeRequest(const QString &path, QByteArray method, const QueryItems &query = {},
                                       bool authorized = true, std::optional<double> timeout = std::nullopt) const;
    static QByteArray encodeBody(const QJsonValue &body);

    template<typename T>
    QCoro::Task<T> get(QString path, QueryItems query = {}, std::optional<double> timeout = std::nullopt);
    template<typename T>
    QCoro::Task<T> post(QString path, QJsonValue body, bool authorized = true,
                        std::optional<double> timeout = std::nullopt);
    template<typename T>
    QCoro::Task<T> postEmpty(QString path);
    template<typename T>
    QCoro::Task<T> patch(QString path, QJsonValue body);
    template<typename T>
    QCoro::Task<T> put(QString path, QJsonValue body);
    QCoro::Task<void> deletePath(QString path);
    QCoro::Task<QByteArray> sendRaw(Prepared prepared);

    template<typename T>
    static QCoro::Task<T> sendAndDecode(QPointer<QNetworkAccessManager> session, Prepared prepared);
    static QCoro::Task<QByteArray> send(QPointer<QNetworkAccessManager> session, Prepared prepared,
                                        std::unique_ptr<QIODevice> upload = {});
    template<typename T>
    static T decode(const QByteArray &bytes);

    QUrl m_baseURL;
    std::optional<QString> m_token;
    QPointer<QNetworkAccessManager> m_session;
};

} // namespace quillet
