#include "APIClient.h"

#include <quilletkit/Json.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroNetworkReply>

#include <cmath>
#include <memory>

namespace quillet {

namespace json = quilletkit::json;

namespace {

constexpr int kDefaultTimeoutMs = 60 * 1000;

// The token travels in every request, so the service must be reached over TLS;
// plain http is kept for a service on this machine (tests, the demo service).
bool isAllowedOrigin(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("https"))
        return true;
    if (scheme != QLatin1StringView("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1StringView("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QByteArray encodeQueryPart(const QString &text)
{
    // Everything but unreserved characters is escaped, so "+" travels as %2B
    // and is never read back as a space.
    return QUrl::toPercentEncoding(text);
}

// Fixed path text and already-encoded segments, joined.
template<typename... Parts>
QString joinPath(const Parts &...parts)
{
    QString path;
    ((path += QStringView(parts)), ...);
    return path;
}

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

APIClient::APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager *session, QObject *parent)
    : QObject(parent), m_baseURL(std::move(baseURL)), m_token(std::move(token)), m_session(session)
{
}

APIClient::~APIClient() = default;

void APIClient::setToken(std::optional<QString> token)
{
    m_token = std::move(token);
}

void APIClient::setBaseURL(QUrl baseURL)
{
    m_baseURL = std::move(baseURL);
}

QString APIClient::segment(const QString &identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1StringView(".") || identifier == QLatin1StringView(".."))
        throw APIError::badURL();
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

APIClient::Prepared APIClient::makeRequest(const QString &path, QByteArray method, const QueryItems &query,
                                           bool authorized, std::optional<double> timeout) const
{
    if (!isAllowedOrigin(m_baseURL) || !path.startsWith(QLatin1Char('/')))
        throw APIError::badURL();
    QString basePath = m_baseURL.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);

    QUrl url = m_baseURL;
    url.setPath(basePath + path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!query.isEmpty()) {
        QByteArray text;
        for (const auto &[name, value] : query) {
            if (!text.isEmpty())
                text += '&';
            text += encodeQueryPart(name) + '=' + encodeQueryPart(value);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw APIError::badURL();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (authorized && m_token)
        request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    int timeoutMs = kDefaultTimeoutMs;
    if (timeout && std::isfinite(*timeout) && *timeout > 0)
        timeoutMs = int(std::min(std::ceil(*timeout * 1000.0), double(INT_MAX)));
    request.setTransferTimeout(timeoutMs);
    return Prepared{std::move(request), std::move(method), std::nullopt};
}

QByteArray APIClient::encodeBody(const QJsonValue &body)
{
    return json::serialize(body);
}

QCoro::Task<QByteArray> APIClient::send(QPointer<QNetworkAccessManager> session, Prepared prepared,
                                        std::unique_ptr<QIODevice> upload)
{
    if (!session)
        throw APIError::network();
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (upload) {
        reply.reset(session->sendCustomRequest(prepared.request, prepared.method, upload.get()));
        // The transport reads the device until the reply ends, so the reply owns it.
        upload.release()->setParent(reply.get());
    } else if (prepared.body) {
        reply.reset(session->sendCustomRequest(prepared.request, prepared.method, *prepared.body));
    } else {
        reply.reset(session->sendCustomRequest(prepared.request, prepared.method));
    }
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));

    // The status decides. A transport error without a status, or one that cut
    // the answer short after the status arrived, is a network failure; a
    // refused redirect keeps its 3xx status and is mapped like any other.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed = error != QNetworkReply::NoError && int(error) < 200
                                 && error != QNetworkReply::InsecureRedirectError
                                 && error != QNetworkReply::TooManyRedirectsError;
    if (!status.isValid() || transportFailed)
        throw APIError::network();
    const int code = status.toInt();
    const QByteArray body = reply->readAll();
    if (code < 200 || code > 299)
        throw APIError(code, body);
    co_return body;
}

template<typename T>
T APIClient::decode(const QByteArray &bytes)
{
    if constexpr (std::is_same_v<T, EmptyResponse>) {
        return EmptyResponse{};
    } else {
        try {
            return json::decodeBytes<T>(bytes);
        } catch (const json::DecodeError &) {
            throw APIError::decoding();
        }
    }
}

template<typename T>
QCoro::Task<T> APIClient::sendAndDecode(QPointer<QNetworkAccessManager> session, Prepared prepared)
{
    const QByteArray bytes = co_await send(std::move(session), std::move(prepared));
    co_return decode<T>(bytes);
}

template<typename T>
QCoro::Task<T> APIClient::get(QString path, QueryItems query, std::optional<double> timeout)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "GET", query, true, timeout));
}

template<typename T>
QCoro::Task<T> APIClient::post(QString path, QJsonValue body, bool authorized, std::optional<double> timeout)
{
    Prepared prepared = makeRequest(path, "POST", {}, authorized, timeout);
    prepared.request.setRawHeader("Content-Type", "application/json");
    prepared.body = encodeBody(body);
    co_return co_await sendAndDecode<T>(m_session, std::move(prepared));
}

template<typename T>
QCoro::Task<T> APIClient::postEmpty(QString path)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "POST"));
}

template<typename T>
QCoro::Task<T> APIClient::patch(QString path, QJsonValue body)
{
    Prepared prepared = makeRequest(path, "PATCH");
    prepared.request.setRawHeader("Content-Type", "application/json");
    prepared.body = encodeBody(body);
    co_return co_await sendAndDecode<T>(m_session, std::move(prepared));
}

template<typename T>
QCoro::Task<T> APIClient::put(QString path, QJsonValue body)
{
    Prepared prepared = makeRequest(path, "PUT");
    prepared.request.setRawHeader("Content-Type", "application/json");
    prepared.body = encodeBody(body);
    co_return co_await sendAndDecode<T>(m_session, std::move(prepared));
}

QCoro::Task<void> APIClient::deletePath(QString path)
{
    co_await send(m_session, makeRequest(path, "DELETE"));
}

QCoro::Task<QByteArray> APIClient::sendRaw(Prepared prepared)
{
    co_return co_await send(m_session, std::move(prepared));
}

// ---- sign-in and account ------------------------------------------------------

namespace {

struct StreamTokenResponse
{
    QString token;
    static StreamTokenResponse fromJson(const json::Object &o) { return {o.required<QString>(u"token")}; }
};

} // namespace

QCoro::Task<void> APIClient::deleteAccount()
{
    co_await deletePath(QStringLiteral("/account"));
}

QCoro::Task<QByteArray> APIClient::exportAccountData()
{
    co_return co_await sendRaw(makeRequest(QStringLiteral("/account/export"), "POST"));
}

QCoro::Task<QString> APIClient::fetchStreamToken(std::optional<double> timeout)
{
    const auto answer = co_await get<StreamTokenResponse>(QStringLiteral("/auth/ws-token"), {}, timeout);
    co_return answer.token;
}

// ---- recordings -------------------------------------------------------------------

QCoro::Task<void> APIClient::deleteRecording(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId)));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingCalendar(QString recordingId)
{
    co_return co_await sendRaw(makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/calendar.ics"), "GET"));
}

QCoro::Task<void> APIClient::revokeShareLink(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/share-link"));
}

QCoro::Task<void> APIClient::deleteFolder(QString folderId)
{
    co_await deletePath(joinPath(u"/folders/", segment(folderId)));
}

QCoro::Task<void> APIClient::deleteComment(QString recordingId, QString commentId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/comments/", segment(commentId)));
}

QCoro::Task<void> APIClient::sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics)
{
    // Diagnostics are best effort: the live recording must not notice a failure.
    try {
        co_await post<std::optional<EmptyResponse>>(joinPath(u"/recordings/", segment(recordingId), u"/client-diag"),
                                                     json::encode(diagnostics));
    } catch (const APIError &) {
    }
}

QCoro::Task<QByteArray> APIClient::exportRecording(QString recordingId, QString format)
{
    QueryItems query;
    if (!format.isEmpty())
        query.append({QStringLiteral("format"), format});
    co_return co_await sendRaw(makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/export"), "GET", query));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingAudio(QString recordingId)
{
    co_return co_await sendRaw(makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/audio-download"), "GET"));
}

// ---- transcript and summary -----------------------------------------------------

QCoro::Task<void> APIClient::deleteHighlight(QString recordingId, QString highlightId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/highlights/", segment(highlightId)));
}

QCoro::Task<void> APIClient::deleteActionItem(QString recordingId, QString actionItemId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/action-items/", segment(actionItemId)));
}

// ---- ask, templates, messages ---------------------------------------------------

QCoro::Task<void> APIClient::deleteAskThread(QString threadId)
{
    co_await deletePath(joinPath(u"/memory/threads/", segment(threadId)));
}

// ---- workspaces and settings ----------------------------------------------------

QCoro::Task<void> APIClient::revokeOrgInvite(QString orgId, QString inviteId)
{
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/invites/", segment(inviteId)));
}

QCoro::Task<void> APIClient::removeOrgMember(QString orgId, QString userId)
{
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/members/", segment(userId)));
}

QCoro::Task<void> APIClient::deleteVocabularyWord(QString wordId)
{
    co_await deletePath(joinPath(u"/settings/vocabulary/", segment(wordId)));
}

QCoro::Task<void> APIClient::deleteSlackIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/slack"));
}

QCoro::Task<void> APIClient::deleteNotionIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/notion"));
}

QCoro::Task<void> APIClient::deleteWebhookIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/webhook"));
}

QCoro::Task<void> APIClient::deleteHubSpotIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/hubspot"));
}

QCoro::Task<void> APIClient::disconnectCalendar()
{
    co_await deletePath(QStringLiteral("/calendar/disconnect"));
}

} // namespace quillet
