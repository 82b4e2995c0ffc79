#include "service/ClientCore.h"

#include "quilletkit/BoundedReply.h"
#include "quilletkit/NetworkInformation.h"

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <climits>
#include <cmath>

namespace quilletkit::detail {

namespace {
constexpr double kDefaultTimeoutSeconds = 60.0;
// The system bus answers the network information's load in milliseconds; one
// that has not answered by then tells nothing a failure could wait for.
constexpr std::chrono::milliseconds kLoadWait {5000};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The bearer token must never travel in the clear to another machine.
void checkSecure(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return;
    throw APIError::transport(QStringLiteral("The service address must use https."));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

int timeoutMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        throw APIError::transport(QStringLiteral("The time-out must be a positive number of seconds."));
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// Connection-level failures, as opposed to an HTTP answer the reply also flags.
bool isTransferFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || (error >= QNetworkReply::ProxyConnectionRefusedError && error < QNetworkReply::ContentAccessDenied);
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

bool isChange(const QByteArray &method)
{
    return method != "GET" && method != "HEAD";
}

// The body of a request that changes something. The network stack sends a
// request again by itself when its connection closes before any answer, and
// rewinds the body to do so; this one rewinds only for the service's own
// redirect that asks for the body again (307, 308, one hop), so otherwise
// the stack gives up (ContentReSendError) and the change is never made twice
// where only its answer was lost.
class OnceBody : public QIODevice
{
public:
    explicit OnceBody(std::unique_ptr<QIODevice> source)
        : m_source(std::move(source))
    {
        open(QIODevice::ReadOnly);
    }
    // The reply whose answer says whether a rewind is asked for; the body is its child.
    void answeredBy(QNetworkReply *reply) { m_reply = reply; }
    [[nodiscard]] qint64 size() const override { return m_source->size(); }
    bool reset() override
    {
        if (!m_reply || (m_rewound && m_readSinceRewind))
            return false;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 307 && status != 308)
            return false;
        // The stack may rewind twice for one redirect; once the body went
        // out again, no more.
        m_rewound = true;
        m_readSinceRewind = false;
        return m_source->reset() && QIODevice::seek(0);
    }
    bool seek(qint64 position) override { return position == pos() || (position == 0 && reset()); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = m_source->read(data, maxSize);
        m_readSinceRewind = m_readSinceRewind || got > 0;
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> m_source;
    QPointer<QNetworkReply> m_reply;
    bool m_rewound = false;
    bool m_readSinceRewind = false;
};
} // namespace

bool meansOffline(QNetworkReply::NetworkError error, bool networkDown)
{
    if (networkDown)
        return true;
    switch (error) {
    // The connection went away during the transfer.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    // A refused connection, an unknown host or a time-out with the network up
    // is the service's or the address's failure, not the machine's.
    default:
        return false;
    }
}

bool systemNetworkDown()
{
    // Answered from what was loaded on the network information's own thread:
    // until it has loaded, and where no backend loads (no network manager on
    // the bus), nothing is known and the error alone decides.
    return networkInformation()->reachability() == QNetworkInformation::Reachability::Disconnected;
}

QCoro::Task<bool> systemNetworkKnownDown()
{
    NetworkInformation *information = networkInformation();
    if (!information->hasLoaded()) {
        QTimer wake;
        wake.setSingleShot(true);
        // Told on the loader's thread, heard on this one.
        QObject::connect(information, &NetworkInformation::loaded, &wake, [&wake] { wake.start(0); });
        if (!information->hasLoaded()) {
            wake.start(kLoadWait);
            co_await wake;
        }
    }
    co_return systemNetworkDown();
}

void checkPath(const QStringList &segments)
{
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw APIError::transport(QStringLiteral("The request names an empty or invalid identifier."));
    }
}

QUrl joinURL(const QUrl &base, const QStringList &segments, const APIClient::QueryItems &query)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString &segment : segments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    url.setPath(path + encoded.join(u'/'), QUrl::TolerantMode);
    url.setFragment(QString());
    url.setQuery(QString());
    if (!query.isEmpty()) {
        // Every reserved character is encoded, "+" included, so no server reads a plus as a space.
        QStringList pairs;
        pairs.reserve(query.size());
        for (const auto &[name, value] : query)
            pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
        url.setQuery(pairs.join(u'&'), QUrl::TolerantMode);
    }
    return url;
}

void checkSendable(const ClientCore &core, const Call &call)
{
    checkPath(call.path);
    checkSecure(joinURL(core.baseURL, call.path, call.query));
    timeoutMilliseconds(call.timeoutSeconds.value_or(kDefaultTimeoutSeconds));
}

QCoro::Task<Answer> perform(std::shared_ptr<ClientCore> core, Call call)
{
    checkSendable(*core, call);
    const QUrl url = joinURL(core->baseURL, call.path, call.query);
    const int timeout = timeoutMilliseconds(call.timeoutSeconds.value_or(kDefaultTimeoutSeconds));

    QNetworkRequest request(url);
    request.setTransferTimeout(timeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader(
        "Content-Type", call.uploadFile.isEmpty() ? QByteArrayLiteral("application/json") : call.uploadContentType);
    request.setRawHeader("Accept", "application/json");

    // The URL above is fixed before this suspension: a base URL changed while
    // the provider runs applies to the next request only.
    const APIClient::TokenProvider provider = core->tokenProvider;
    std::optional<QString> token;
    if (provider)
        token = co_await provider();
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkAccessManager *session = core->session;
    if (!session)
        throw APIError::transport(QStringLiteral("The network session is gone."));

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (!call.uploadFile.isEmpty() || isChange(call.method)) {
        std::unique_ptr<QIODevice> source;
        if (!call.uploadFile.isEmpty()) {
            auto file = std::make_unique<QFile>(call.uploadFile);
            if (!file->open(QIODevice::ReadOnly))
                throw APIError::transport(QStringLiteral("Couldn't prepare the upload."));
            source = std::move(file);
        } else {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(call.body.value_or(QByteArray()));
            buffer->open(QIODevice::ReadOnly);
            source = std::move(buffer);
        }
        auto *body = new OnceBody(std::move(source));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply.reset(session->sendCustomRequest(request, call.method, body));
        body->setParent(reply.get());
        body->answeredBy(reply.get());
    } else if (call.body) {
        reply.reset(session->sendCustomRequest(request, call.method, *call.body));
    } else {
        reply.reset(session->sendCustomRequest(request, call.method));
    }

    // Follow redirects within the same origin only, so the token never reaches another host.
    auto refusedRedirect = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // Answers are read as they arrive and bounded: a success beyond its limit
    // is refused unread, and only the start of a failed answer's body is kept.
    const auto received = readBounded(
        raw, call.maxAnswerBytes, maxErrorBodyBytes, call.answerUnread ? SuccessBody::Dropped : SuccessBody::InMemory);
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, url, refusedRedirect](const QUrl &target) {
        if (sameOrigin(url, target)) {
            Q_EMIT raw->redirectAllowed();
        } else {
            *refusedRedirect = true;
            raw->abort();
        }
    });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    if (received->tooLarge)
        throw APIError::decoding(QStringLiteral("the answer is larger than any the client reads"));

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QNetworkReply::NetworkError error = raw->error();
    // A change whose connection closed before any answer, which the stack
    // could not send again: the connection was lost, as for any other request.
    if (error == QNetworkReply::ContentReSendError && !statusAttribute.isValid())
        error = QNetworkReply::RemoteHostClosedError;
    if (*refusedRedirect) {
        if (statusAttribute.isValid())
            co_return Answer {QByteArray(), statusAttribute.toInt()};
        throw APIError::transport(QStringLiteral("The service redirected to another address."));
    }
    // The start of a failed answer, cut short on purpose, is that answer.
    if (received->cut && statusAttribute.isValid())
        co_return Answer {std::move(received->body), statusAttribute.toInt()};
    if (isTransferFailure(error)) {
        if (meansOffline(error, co_await systemNetworkKnownDown()))
            throw APIError::offline();
        if (error == QNetworkReply::OperationCanceledError)
            throw APIError::transport(QStringLiteral("The request timed out."));
        throw APIError::transport(raw->errorString());
    }
    if (!statusAttribute.isValid()) {
        if (error != QNetworkReply::NoError)
            throw APIError::transport(raw->errorString());
        co_return Answer {std::move(received->body) + raw->read(maxErrorBodyBytes), std::nullopt};
    }
    const int status = statusAttribute.toInt();
    // A success status with a body that could not be read whole (broken
    // compression, say) is no success: the caller would take a damaged body.
    if (error != QNetworkReply::NoError && status >= 200 && status <= 299)
        throw APIError::transport(raw->errorString());
    const bool success = status >= 200 && status <= 299;
    if (success && call.answerUnread)
        co_return Answer {QByteArray(), status};
    const qint64 limit = success ? call.maxAnswerBytes : maxErrorBodyBytes;
    appendAvailable(raw, received->body, limit + 1);
    if (received->body.size() > limit) {
        if (success)
            throw APIError::decoding(QStringLiteral("the answer is larger than any the client reads"));
        received->body.truncate(limit);
    }
    // Nor is a success that ended before the length it announced.
    if (success && !arrivedWhole(raw, url, received->body.size()))
        throw APIError::transport(QStringLiteral("The answer ended before all of it arrived."));
    co_return Answer {std::move(received->body), status};
}

QCoro::Task<QByteArray> fetch(std::shared_ptr<ClientCore> core, Call call)
{
    Answer answer = co_await perform(std::move(core), std::move(call));
    validate(answer.body, answer.status);
    co_return answer.body;
}

QCoro::Task<QByteArray> fetchFile(std::shared_ptr<ClientCore> core, Call call)
{
    call.maxAnswerBytes = maxFileBytes;
    co_return co_await fetch(std::move(core), std::move(call));
}

QCoro::Task<void> fetchNothing(std::shared_ptr<ClientCore> core, Call call)
{
    call.answerUnread = true;
    co_await fetch(std::move(core), std::move(call));
}

QByteArray encodeObject(const std::function<QJsonObject()> &build)
{
    try {
        return json::serialize(build());
    } catch (const json::EncodeError &e) {
        const QString where = e.path().isEmpty() ? QStringLiteral("a value") : e.path();
        throw APIError::decoding(
            QStringLiteral("Failed to encode request: ") + where + QStringLiteral(" is not a finite number"));
    }
}

} // namespace quilletkit::detail
