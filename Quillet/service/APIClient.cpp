#include "service/APIClient.h"

#include <quilletkit/Json.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace json = quilletkit::json;

namespace {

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

} // namespace

APIClient::APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager *session, QObject *parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_token(std::move(token))
    , m_session(session)
{ }

APIClient::~APIClient() = default;

QNetworkAccessManager *APIClient::session() const
{
    return m_session;
}

void APIClient::setToken(std::optional<QString> token)
{
    m_token = std::move(token);
}

void APIClient::setExtraCaCertificates(QList<QSslCertificate> certificates)
{
    m_extraAuthorities = HttpTransfer::caBundle(certificates);
}

void APIClient::setTransferLimits(std::chrono::milliseconds timeout, std::chrono::milliseconds uploadAnswerWait)
{
    m_timeout = timeout;
    m_uploadAnswerWait = uploadAnswerWait;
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

    HttpTransfer::Request request;
    request.url = url;
    request.method = std::move(method);
    request.setHeader("Accept", "application/json");
    if (authorized && m_token)
        request.setHeader("Authorization", "Bearer " + m_token->toUtf8());
    request.timeout = m_timeout;
    if (timeout && std::isfinite(*timeout) && *timeout > 0)
        request.timeout = std::chrono::milliseconds(qint64(std::min(std::ceil(*timeout * 1000.0), double(INT_MAX))));
    request.maxAnswerBytes = maxAnswerBytes;
    request.maxErrorBodyBytes = maxErrorBodyBytes;
    request.extraAuthorities = m_extraAuthorities;
    // The request only keeps a way back to tell the client its token was refused.
    return Prepared {std::move(request), const_cast<APIClient *>(this)};
}

void APIClient::noteRefused(const HttpTransfer::Request &request, const APIError &error)
{
    // A refusal of a token already replaced (a sign-in meanwhile) says nothing
    // about the one held now; a request sent without the token says nothing at all.
    if (!error.isAuthRequired() || !m_token || !request.hasHeader("Authorization"))
        return;
    if (request.header("Authorization") != "Bearer " + m_token->toUtf8())
        return;
    Q_EMIT authenticationRejected();
}

APIClient::Prepared APIClient::jsonRequest(const QString &path, QByteArray method, const QJsonValue &body,
    bool authorized, std::optional<double> timeout) const
{
    Prepared prepared = makeRequest(path, std::move(method), {}, authorized, timeout);
    prepared.request.setHeader("Content-Type", "application/json");
    prepared.request.body = json::serialize(body);
    return prepared;
}

QCoro::Task<void> APIClient::deletePath(QString path)
{
    Prepared prepared = makeRequest(path, "DELETE");
    prepared.request.answerUnread = true;
    co_await send(m_session, std::move(prepared));
}

} // namespace quillet
