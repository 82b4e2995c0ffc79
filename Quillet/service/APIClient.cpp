#include "service/APIClient.h"

#include "service/AnswerDecoding.h"
#include "service/FileUpload.h"
#include "service/MultipartBody.h"

#include <quilletkit/BoundedReply.h>
#include <quilletkit/Json.h>
#include <quilletkit/MediaTypes.h>
#include <quilletkit/NumberText.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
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
template <typename... Parts> QString joinPath(const Parts &...parts)
{
    QString path;
    ((path += QStringView(parts)), ...);
    return path;
}

// Uploads leave through the proxy the network access manager would use for
// the same address, so they and every other request agree.
QNetworkProxy proxyFor(QNetworkAccessManager *session, const QUrl &url)
{
    if (session && session->proxy().type() != QNetworkProxy::DefaultProxy)
        return session->proxy();
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies = session && session->proxyFactory() ? session->proxyFactory()->queryProxy(query)
                                                                      : QNetworkProxyFactory::proxyForQuery(query);
    for (const QNetworkProxy &proxy : std::as_const(proxies)) {
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The head of an HTTP/1 answer says where its body ends: a length that is a
// plain decimal number, or chunks. A length in any other form (0x50, +5, 50,50,
// past 2^63) or none at all (a malformed line hides every header after it
// from the stack) leaves the end to wherever the connection closes, so a body
// cut short, or run on, would pass for the whole. HTTP/2 frames its bodies itself.
bool bodyIsFramed(QNetworkReply *reply, int status)
{
    if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return true;
    if (reply->hasRawHeader("Content-Length")) {
        const QByteArray length = reply->rawHeader("Content-Length");
        bool read = false;
        length.toLongLong(&read);
        return read && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    // No body at all, or chunks; a compressed body ends where its stream says
    // (the stack drops the length it has used to unpack it).
    return status == 204 || status == 304 || reply->hasRawHeader("Content-Encoding")
        || reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

// Ends a transfer that keeps moving, yet too slowly ever to finish: fewer than
// `least` bytes either way in any `window`. A silence is the transfer
// time-out's; this catches the trickle that never falls silent that long, and
// lets a slow but steady answer of any length through.
void endTrickles(QNetworkReply *reply, std::chrono::milliseconds window, qint64 least)
{
    constexpr int checksPerWindow = 6;
    struct Pace
    {
        qint64 sent = 0;
        qint64 received = 0;
        std::deque<qint64> moved {0}; // bytes moved at each check, the oldest first
    };
    auto pace = std::make_shared<Pace>();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [pace](qint64 sent, qint64) { pace->sent = sent; });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [pace](qint64 received, qint64) { pace->received = received; });
    auto *check = new QTimer(reply);
    check->setInterval(std::max(window / checksPerWindow, std::chrono::milliseconds(1)));
    QObject::connect(check, &QTimer::timeout, reply, [reply, pace, least] {
        pace->moved.push_back(pace->sent + pace->received);
        if (pace->moved.size() <= checksPerWindow)
            return;
        pace->moved.pop_front();
        if (pace->moved.back() - pace->moved.front() < least)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, check, &QTimer::stop);
    check->start();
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
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_token(std::move(token))
    , m_session(session)
    , m_uploadInactivity(FileUpload::kInactivityTimeoutMs)
    , m_uploadAnswerWait(FileUpload::kAnswerTimeoutMs)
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
    m_extraCaCertificates = std::move(certificates);
}

void APIClient::setUploadLimits(std::chrono::milliseconds inactivity, std::chrono::milliseconds answerWait)
{
    m_uploadInactivity = inactivity;
    m_uploadAnswerWait = answerWait;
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
    if (!m_extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    // The request only keeps a way back to tell the client its token was refused.
    return Prepared {std::move(request), std::move(method), std::nullopt, const_cast<APIClient *>(this)};
}

void APIClient::noteRefused(const QNetworkRequest &request, const APIError &error)
{
    // A refusal of a token already replaced (a sign-in meanwhile) says nothing
    // about the one held now; a request sent without the token says nothing at all.
    if (!error.isAuthRequired() || !m_token || !request.hasRawHeader("Authorization"))
        return;
    if (request.rawHeader("Authorization") != "Bearer " + m_token->toUtf8())
        return;
    Q_EMIT authenticationRejected();
}

QCoro::Task<QByteArray> APIClient::send(
    QPointer<QNetworkAccessManager> session, Prepared prepared, std::shared_ptr<DownloadFile> into)
{
    if (!session)
        throw APIError::network();
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (prepared.body) {
        reply.reset(session->sendCustomRequest(prepared.request, prepared.method, *prepared.body));
    } else {
        reply.reset(session->sendCustomRequest(prepared.request, prepared.method));
    }
    // Answers are read as they arrive and bounded: a success beyond its limit
    // is refused unread instead of decoded on the interface thread, and only
    // the start of a failed answer's body is kept for its message. A file's
    // body goes to its file instead, through a window of the reply's buffer.
    QNetworkReply *raw = reply.get();
    // The transfer time-out only notices a silence: a service that trickles
    // its answer would keep the request open for ever. Over each time-out's
    // length the transfer must also move a little; a long answer on a slow
    // link keeps moving, and finishes however long it takes.
    endTrickles(raw, std::chrono::milliseconds(prepared.request.transferTimeout()), leastBytesPerTimeout);
    if (into)
        raw->setReadBufferSize(DownloadFile::blockBytes);
    const auto received = quilletkit::readBounded(raw, maxAnswerBytes, maxErrorBodyBytes,
        into ? quilletkit::SuccessBody::LeftInReply : quilletkit::SuccessBody::InMemory);
    std::optional<QString> unwritten;
    if (into)
        unwritten = co_await into->receive(raw);
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    if (received->tooLarge)
        throw APIError::tooLarge();
    if (unwritten)
        throw APIError::network();

    // The status decides. A transport error without a status, or one that cut
    // the answer short after the status arrived, is a network failure; a
    // refused redirect keeps its 3xx status and is mapped like any other.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed
        = (error != QNetworkReply::NoError && int(error) < 200 && error != QNetworkReply::InsecureRedirectError
              && error != QNetworkReply::TooManyRedirectsError)
        || error == QNetworkReply::ProtocolFailure;
    // A refusal by the service; the client hears of it in case it refused the token.
    const auto refusal = [&prepared](int code, const QByteArray &body) {
        APIError failure(code, body);
        if (prepared.client && !prepared.checksPassword)
            prepared.client->noteRefused(prepared.request, failure);
        return failure;
    };
    // An interim head (102, 103) is never the answer, though the stack stops
    // at it and takes it for one: the real answer behind it is lost.
    const bool final = status.isValid() && status.toInt() >= 200;
    // A head that does not say where its body ends cannot be trusted with it,
    // nor with the start of a failed answer's message.
    if (final && !bodyIsFramed(raw, status.toInt()))
        throw APIError::network();
    if (final && received->cut)
        throw refusal(status.toInt(), received->body);
    if (!final || transportFailed)
        throw APIError::network();
    const int code = status.toInt();
    // A success whose body could not be read whole (broken compression, say)
    // is no success: the caller would take a damaged body.
    if (error != QNetworkReply::NoError && code >= 200 && code <= 299)
        throw APIError::network();
    if (code < 200 || code > 299) {
        received->body += reply->read(maxErrorBodyBytes + 1);
        throw refusal(code, received->body.left(maxErrorBodyBytes));
    }
    if (!into) {
        quilletkit::appendAvailable(raw, received->body, maxAnswerBytes + 1);
        if (received->body.size() > maxAnswerBytes)
            throw APIError::tooLarge();
    }
    // Nor is a success that ended before the length it announced: a
    // connection closed early can pass for the end of the answer.
    if (!quilletkit::arrivedWhole(raw, prepared.request.url(), into ? into->size() : received->body.size()))
        throw APIError::network();
    co_return into ? QByteArray() : std::move(received->body);
}

template <typename T> T APIClient::decode(const QByteArray &bytes)
{
    if constexpr (std::is_same_v<T, EmptyResponse>)
        return EmptyResponse {};
    else
        return decodeAnswerNow<T>(bytes);
}

QJsonValue APIClient::parseAnswer(const QByteArray &bytes)
{
    try {
        return json::parse(bytes);
    } catch (const json::DecodeError &) {
        throw APIError::decoding();
    }
}

QJsonValue APIClient::parseListAnswer(const QByteArray &bytes)
{
    const QJsonValue answer = parseAnswer(bytes);
    // Every item decoded, and later drawn, costs the interface thread time:
    // a count past any real conversation or history is refused before any
    // item is read.
    const auto tooLong = [](const QJsonValue &v) { return v.isArray() && v.toArray().size() > maxListItems; };
    if (tooLong(answer))
        throw APIError::tooLarge();
    if (answer.isObject()) {
        const QJsonObject members = answer.toObject();
        if (std::any_of(members.begin(), members.end(), tooLong))
            throw APIError::tooLarge();
    }
    return answer;
}

template <typename T> T APIClient::decodeValue(const QJsonValue &answer)
{
    try {
        return json::decode<T>(answer);
    } catch (const json::DecodeError &) {
        throw APIError::decoding();
    }
}

template <typename T> QCoro::Task<T> APIClient::getUnpaged(QString path)
{
    // The service offers these lists in no pages, so a long conversation or
    // Ask history comes whole: it is decoded off the interface thread, and the
    // heap it leaves behind goes back to the system.
    QByteArray bytes = co_await send(m_session, makeRequest(path, "GET"));
    const auto decodeList = [](const QByteArray &answer) { return decodeValue<T>(parseListAnswer(answer)); };
    co_return co_await decodeAnswerWith<T>(std::move(bytes), decodeList);
}

template <typename T>
QCoro::Task<T> APIClient::sendAndDecode(QPointer<QNetworkAccessManager> session, Prepared prepared)
{
    QByteArray bytes = co_await send(std::move(session), std::move(prepared));
    if constexpr (std::is_same_v<T, EmptyResponse>)
        co_return EmptyResponse {};
    else
        co_return co_await decodeAnswer<T>(std::move(bytes));
}

template <typename T> QCoro::Task<T> APIClient::get(QString path, QueryItems query, std::optional<double> timeout)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "GET", query, true, timeout));
}

APIClient::Prepared APIClient::jsonRequest(const QString &path, QByteArray method, const QJsonValue &body,
    bool authorized, std::optional<double> timeout) const
{
    Prepared prepared = makeRequest(path, std::move(method), {}, authorized, timeout);
    prepared.request.setRawHeader("Content-Type", "application/json");
    prepared.body = json::serialize(body);
    return prepared;
}

template <typename T>
QCoro::Task<T> APIClient::post(QString path, QJsonValue body, bool authorized, std::optional<double> timeout)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "POST", body, authorized, timeout));
}

template <typename T> QCoro::Task<T> APIClient::postEmpty(QString path)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "POST"));
}

template <typename T> QCoro::Task<T> APIClient::patch(QString path, QJsonValue body)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "PATCH", body));
}

template <typename T> QCoro::Task<T> APIClient::put(QString path, QJsonValue body)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "PUT", body));
}

QCoro::Task<void> APIClient::deletePath(QString path)
{
    co_await send(m_session, makeRequest(path, "DELETE"));
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::download(Prepared prepared)
{
    // Exports and audio are files, not answers to decode: their size is the
    // service's to say, so they go to the disk, never whole into memory.
    const QPointer<QNetworkAccessManager> session = m_session;
    // Over HTTP/1.1 the reply's bounded read buffer holds the service back
    // while a block is written; the stack does not do so for HTTP/2.
    prepared.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::shared_ptr<DownloadFile> file = co_await DownloadFile::create();
    if (!file)
        throw APIError::network();
    try {
        co_await send(session, std::move(prepared), file);
    } catch (...) {
        DownloadFile::discard(std::move(file));
        throw;
    }
    co_return file;
}

// Request bodies are built in a statement of their own, never inside the
// co_await expression: GCC 12 destroys aggregate temporaries of a co_await
// full-expression twice.

// ---- sign-in and account --------------------------------------------------------

QCoro::Task<TokenResponse> APIClient::signUp(QString email, QString password, std::optional<QString> name)
{
    const QJsonValue payload = json::encode(SignupBody {email, password, name});
    co_return co_await post<TokenResponse>(QStringLiteral("/auth/signup"), payload, false);
}

QCoro::Task<LoginResult> APIClient::logIn(QString email, QString password)
{
    const QJsonValue payload = json::encode(LoginBody {email, password});
    Prepared request = jsonRequest(QStringLiteral("/auth/login"), "POST", payload, false);
    const QByteArray bytes = co_await send(m_session, std::move(request));
    // One answer, read two ways: a second-factor request first, else a token.
    std::optional<MfaRequiredResponse> mfa;
    try {
        mfa = json::decodeBytes<MfaRequiredResponse>(bytes);
    } catch (const json::DecodeError &) { }
    if (mfa && mfa->mfaRequired)
        co_return LoginResult::mfaRequired(mfa->mfaToken);
    co_return LoginResult::success(decode<TokenResponse>(bytes));
}

QCoro::Task<TokenResponse> APIClient::verifyMfa(QString mfaToken, QString code)
{
    const QJsonValue payload = json::Writer().set(u"mfa_token", mfaToken).set(u"code", code).take();
    co_return co_await post<TokenResponse>(QStringLiteral("/auth/mfa/verify"), payload, false);
}

QCoro::Task<TokenResponse> APIClient::signInWithApple(QString identityToken, std::optional<QString> name)
{
    const QJsonValue payload = json::encode(AppleBody {identityToken, name});
    co_return co_await post<TokenResponse>(QStringLiteral("/auth/apple"), payload, false);
}

QCoro::Task<TokenResponse> APIClient::signInWithGoogle(QString idToken, std::optional<QString> name)
{
    const QJsonValue payload = json::encode(GoogleBody {idToken, name});
    co_return co_await post<TokenResponse>(QStringLiteral("/auth/google"), payload, false);
}

QCoro::Task<TokenResponse> APIClient::exchangeAppleNativeHandoff(QString handoff)
{
    const QJsonValue payload = json::encode(AppleNativeExchangeBody {handoff});
    co_return co_await post<TokenResponse>(QStringLiteral("/auth/apple/native/exchange"), payload, false);
}

QCoro::Task<User> APIClient::fetchCurrentUser()
{
    co_return co_await get<User>(QStringLiteral("/auth/me"));
}

template <typename T> QCoro::Task<T> APIClient::sendWithPassword(Prepared prepared)
{
    prepared.checksPassword = true;
    const bool carriedToken = prepared.request.hasRawHeader("Authorization");
    QPointer<APIClient> self(this);
    std::optional<APIError> refused;
    try {
        co_return co_await sendAndDecode<T>(m_session, std::move(prepared));
    } catch (const APIError &error) {
        if (!error.isAuthRequired() || !carriedToken)
            throw;
        refused = error;
    }
    // The service answers a wrong password with the same 401 as a token it no
    // longer accepts. Asking who the token belongs to tells them apart: a
    // refusal there reaches the session as any other refused request does,
    // and a wrong password leaves the session alone.
    bool sessionHolds = false;
    if (self) {
        try {
            co_await fetchCurrentUser();
            sessionHolds = true;
        } catch (const std::exception &) { }
    }
    // The session holds, so it was the password that was refused: a refusal
    // without a sentence of its own says so rather than asking to sign in.
    if (sessionHolds && refused->message() == APIError::defaultMessage(401))
        throw APIError(refused->code(), wrongPasswordMessage(), refused->httpStatus());
    throw *refused;
}

QCoro::Task<User> APIClient::changePassword(std::optional<QString> currentPassword, QString newPassword)
{
    const QJsonValue payload
        = json::Writer().set(u"current_password", currentPassword).set(u"new_password", newPassword).take();
    Prepared prepared = jsonRequest(QStringLiteral("/account/change-password"), "POST", payload);
    if (!currentPassword)
        co_return co_await sendAndDecode<User>(m_session, std::move(prepared));
    co_return co_await sendWithPassword<User>(std::move(prepared));
}

QCoro::Task<EmailChangeResult> APIClient::changeEmail(QString email, std::optional<QString> password)
{
    const QJsonValue payload = json::Writer().set(u"email", email).set(u"password", password).take();
    Prepared prepared = jsonRequest(QStringLiteral("/account/change-email"), "POST", payload);
    if (!password)
        co_return co_await sendAndDecode<EmailChangeResult>(m_session, std::move(prepared));
    co_return co_await sendWithPassword<EmailChangeResult>(std::move(prepared));
}

QCoro::Task<User> APIClient::cancelPendingEmailChange()
{
    co_return co_await sendAndDecode<User>(m_session, makeRequest(QStringLiteral("/account/pending-email"), "DELETE"));
}

QCoro::Task<VerificationRequestResult> APIClient::requestEmailVerification()
{
    co_return co_await postEmpty<VerificationRequestResult>(QStringLiteral("/auth/verify-email/request"));
}

QCoro::Task<void> APIClient::deleteAccount()
{
    co_await deletePath(QStringLiteral("/account"));
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::exportAccountData()
{
    co_return co_await download(makeRequest(QStringLiteral("/account/export"), "POST"));
}

namespace {

struct StreamTokenResponse
{
    QString token;
    static StreamTokenResponse fromJson(const json::Object &o) { return {o.required<QString>(u"token")}; }
};

} // namespace

QCoro::Task<QString> APIClient::fetchStreamToken(std::optional<double> timeout)
{
    const auto answer = co_await get<StreamTokenResponse>(QStringLiteral("/auth/ws-token"), QueryItems(), timeout);
    co_return answer.token;
}

// ---- recordings -----------------------------------------------------------------

QCoro::Task<Recording> APIClient::createRecording(CreateRecordingBody body, std::optional<double> timeout)
{
    const QJsonValue payload = json::encode(body);
    co_return co_await post<Recording>(QStringLiteral("/recordings"), payload, true, timeout);
}

QCoro::Task<RecordingList> APIClient::listRecordings(
    std::optional<QString> search, std::optional<QString> useCase, int limit, int offset)
{
    QueryItems query {
        {QStringLiteral("limit"), QString::number(limit)}, {QStringLiteral("offset"), QString::number(offset)}};
    if (search && !search->isEmpty())
        query.append({QStringLiteral("q"), *search});
    if (useCase && !useCase->isEmpty())
        query.append({QStringLiteral("use_case"), *useCase});
    QByteArray bytes = co_await send(m_session, makeRequest(QStringLiteral("/recordings"), "GET", query));
    const auto decodePage = [limit](const QByteArray &body) { return decodeRecordingPage(body, limit); };
    co_return co_await decodeAnswerWith<RecordingList>(std::move(bytes), decodePage);
}

RecordingList APIClient::decodeRecordingPage(const QByteArray &bytes, int limit)
{
    QJsonValue answer = parseAnswer(bytes);
    // A page holds what was asked for, whatever the service sent: the rest is
    // dropped before it is decoded.
    QJsonObject page = answer.toObject();
    const QJsonArray items = page.value(u"items").toArray();
    if (limit >= 0 && items.size() > limit) {
        QJsonArray asked;
        for (qsizetype i = 0; i < limit; ++i)
            asked.append(items.at(i));
        page.insert(u"items", asked);
        answer = page;
    }
    return decodeValue<RecordingList>(answer);
}

QCoro::Task<Recording> APIClient::getRecording(QString recordingId)
{
    co_return co_await get<Recording>(joinPath(u"/recordings/", segment(recordingId)));
}

QCoro::Task<Recording> APIClient::updateRecording(
    QString recordingId, std::optional<QString> title, std::optional<QString> useCase)
{
    const QJsonValue payload = json::encode(UpdateRecordingBody {title, useCase});
    co_return co_await patch<Recording>(joinPath(u"/recordings/", segment(recordingId)), payload);
}

QCoro::Task<Recording> APIClient::processRecording(QString recordingId)
{
    co_return co_await postEmpty<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/process"));
}

QCoro::Task<ProcessingStatus> APIClient::getProcessingStatus(QString recordingId, std::optional<double> timeout)
{
    co_return co_await get<ProcessingStatus>(
        joinPath(u"/recordings/", segment(recordingId), u"/status"), QueryItems(), timeout);
}

QCoro::Task<AudioURLResponse> APIClient::getAudioURL(QString recordingId)
{
    co_return co_await get<AudioURLResponse>(joinPath(u"/recordings/", segment(recordingId), u"/audio-url"));
}

QCoro::Task<Recording> APIClient::uploadRecordingAudio(
    QString recordingId, QString audioFilePath, double durationSeconds, UploadProgress progress)
{
    if (!std::isfinite(durationSeconds))
        throw json::EncodeError(QStringLiteral("duration_seconds"));
    const QByteArray boundary = MultipartBody::makeBoundary();
    Prepared prepared = makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/upload"), "POST");
    prepared.request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);

    const QFileInfo audio(audioFilePath);
    const QByteArray head = MultipartBody::head(boundary, audio.fileName(), quilletkit::audioMimeType(audio.suffix()));
    const QByteArray tail = MultipartBody::tail(boundary, quilletkit::shortestDoubleText(durationSeconds));
    FileUpload::Request upload;
    upload.url = prepared.request.url();
    upload.method = prepared.method;
    const QList<QByteArray> names = prepared.request.rawHeaderList();
    for (const QByteArray &name : names)
        upload.headers.append({name, prepared.request.rawHeader(name)});
    // The audio goes from where it lies: a copy would cost a second pass over
    // a file that can be gigabytes, and disk the user may not have.
    upload.bodyHead = head;
    upload.bodyFile = audioFilePath;
    upload.bodyTail = tail;
    upload.inactivityTimeoutMs = int(m_uploadInactivity.count());
    upload.answerTimeoutMs = int(m_uploadAnswerWait.count());
    upload.proxy = proxyFor(m_session, upload.url);
    upload.extraCaCertificates = m_extraCaCertificates;
    const FileUpload::Result result = co_await FileUpload::send(std::move(upload), std::move(progress));
    if (result.outcome != FileUpload::Outcome::Answered)
        throw APIError::network();
    if (result.status < 200 || result.status > 299) {
        APIError failure(result.status, result.body);
        if (prepared.client)
            prepared.client->noteRefused(prepared.request, failure);
        throw failure;
    }
    // Up to 16 MiB: decoded as every other long answer is, off the interface thread.
    co_return co_await decodeAnswer<Recording>(result.body);
}

QCoro::Task<void> APIClient::deleteRecording(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId)));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingCalendar(QString recordingId)
{
    // A few lines of text: read as any other answer, within the same bound.
    co_return co_await send(
        m_session, makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/calendar.ics"), "GET"));
}

QCoro::Task<void> APIClient::sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics)
{
    // Diagnostics are best effort: the live recording must not notice a failure.
    try {
        co_await post<std::optional<EmptyResponse>>(
            joinPath(u"/recordings/", segment(recordingId), u"/client-diag"), json::encode(diagnostics));
    } catch (const APIError &) { }
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::exportRecording(QString recordingId, QString format)
{
    QueryItems query;
    if (!format.isEmpty())
        query.append({QStringLiteral("format"), format});
    co_return co_await download(makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/export"), "GET", query));
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::downloadRecordingAudio(QString recordingId)
{
    co_return co_await download(
        makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/audio-download"), "GET"));
}

// ---- share links ----------------------------------------------------------------

QCoro::Task<ShareLinkResponse> APIClient::createShareLink(QString recordingId)
{
    co_return co_await postEmpty<ShareLinkResponse>(joinPath(u"/recordings/", segment(recordingId), u"/share-link"));
}

QCoro::Task<void> APIClient::revokeShareLink(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/share-link"));
}

// ---- folders --------------------------------------------------------------------

QCoro::Task<QList<FolderOut>> APIClient::listFolders()
{
    co_return co_await getUnpaged<QList<FolderOut>>(QStringLiteral("/folders"));
}

QCoro::Task<FolderOut> APIClient::createFolder(QString name, std::optional<QString> color)
{
    const QJsonValue payload = json::encode(CreateFolderBody {name, color});
    co_return co_await post<FolderOut>(QStringLiteral("/folders"), payload);
}

QCoro::Task<FolderOut> APIClient::updateFolder(QString folderId, QString name)
{
    const QJsonValue payload = json::encode(UpdateFolderBody {name});
    co_return co_await patch<FolderOut>(joinPath(u"/folders/", segment(folderId)), payload);
}

QCoro::Task<Recording> APIClient::moveRecordingToFolder(QString recordingId, std::optional<QString> folderId)
{
    const QJsonValue payload = json::encode(MoveFolderBody {folderId});
    co_return co_await patch<Recording>(joinPath(u"/recordings/", segment(recordingId)), payload);
}

QCoro::Task<void> APIClient::deleteFolder(QString folderId)
{
    co_await deletePath(joinPath(u"/folders/", segment(folderId)));
}

// ---- comments -------------------------------------------------------------------

QCoro::Task<QList<RecordingComment>> APIClient::listComments(QString recordingId)
{
    co_return co_await getUnpaged<QList<RecordingComment>>(
        joinPath(u"/recordings/", segment(recordingId), u"/comments"));
}

QCoro::Task<RecordingComment> APIClient::addComment(QString recordingId, QString text)
{
    const QJsonValue payload = json::encode(CommentCreateBody {text});
    co_return co_await post<RecordingComment>(joinPath(u"/recordings/", segment(recordingId), u"/comments"), payload);
}

QCoro::Task<void> APIClient::deleteComment(QString recordingId, QString commentId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/comments/", segment(commentId)));
}

// ---- transcript -----------------------------------------------------------------

QCoro::Task<TranscriptResponse> APIClient::getTranscript(QString recordingId)
{
    co_return co_await get<TranscriptResponse>(joinPath(u"/recordings/", segment(recordingId), u"/transcript"));
}

QCoro::Task<Speaker> APIClient::renameSpeaker(
    QString recordingId, QString speakerId, std::optional<QString> displayName)
{
    std::optional<QString> name;
    if (displayName && !displayName->trimmed().isEmpty())
        name = displayName->trimmed();
    const QJsonValue payload = json::Writer().set(u"display_name", name).take();
    co_return co_await patch<Speaker>(
        joinPath(u"/recordings/", segment(recordingId), u"/speakers/", segment(speakerId)), payload);
}

QCoro::Task<Segment> APIClient::updateSegmentText(QString recordingId, QString segmentId, QString text)
{
    const QJsonValue payload = json::Writer().set(u"text", text).take();
    co_return co_await patch<Segment>(
        joinPath(u"/recordings/", segment(recordingId), u"/segments/", segment(segmentId)), payload);
}

// ---- summary --------------------------------------------------------------------

QCoro::Task<SummaryResponse> APIClient::getSummary(QString recordingId)
{
    co_return co_await get<SummaryResponse>(joinPath(u"/recordings/", segment(recordingId), u"/summary"));
}

QCoro::Task<EmailSummaryResponse> APIClient::emailSummary(QString recordingId)
{
    co_return co_await postEmpty<EmailSummaryResponse>(
        joinPath(u"/recordings/", segment(recordingId), u"/email-summary"));
}

QCoro::Task<Recording> APIClient::regenerateSummary(QString recordingId)
{
    co_return co_await postEmpty<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/regenerate-summary"));
}

// ---- highlights -----------------------------------------------------------------

QCoro::Task<QList<TranscriptHighlight>> APIClient::listHighlights(QString recordingId)
{
    co_return co_await getUnpaged<QList<TranscriptHighlight>>(
        joinPath(u"/recordings/", segment(recordingId), u"/highlights"));
}

QCoro::Task<TranscriptHighlight> APIClient::createHighlight(QString recordingId, double startTime, double endTime,
    QString text, std::optional<QString> note, std::optional<QString> color)
{
    const QJsonValue payload = json::Writer()
                                   .set(u"start_time", startTime)
                                   .set(u"end_time", endTime)
                                   .set(u"text", text)
                                   .set(u"note", note)
                                   .set(u"color", color)
                                   .take();
    co_return co_await post<TranscriptHighlight>(
        joinPath(u"/recordings/", segment(recordingId), u"/highlights"), payload);
}

QCoro::Task<void> APIClient::deleteHighlight(QString recordingId, QString highlightId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/highlights/", segment(highlightId)));
}

// ---- action items ---------------------------------------------------------------

QCoro::Task<ActionItem> APIClient::updateActionItem(QString recordingId, QString actionItemId, bool done)
{
    ActionItemUpdateBody body;
    body.done = done;
    const QJsonValue payload = json::encode(body);
    co_return co_await patch<ActionItem>(
        joinPath(u"/recordings/", segment(recordingId), u"/action-items/", segment(actionItemId)), payload);
}

QCoro::Task<ActionItem> APIClient::createActionItem(QString recordingId, QString text, std::optional<QString> owner)
{
    const QJsonValue payload = json::encode(ActionItemCreateBody {text, owner, std::nullopt});
    co_return co_await post<ActionItem>(joinPath(u"/recordings/", segment(recordingId), u"/action-items"), payload);
}

QCoro::Task<void> APIClient::deleteActionItem(QString recordingId, QString actionItemId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/action-items/", segment(actionItemId)));
}

// ---- ask ------------------------------------------------------------------------

QCoro::Task<AskResponse> APIClient::askRecording(QString recordingId, QString question)
{
    const QJsonValue payload = json::encode(AskBody {question});
    co_return co_await post<AskResponse>(joinPath(u"/recordings/", segment(recordingId), u"/ask"), payload);
}

QCoro::Task<AskResponse> APIClient::askMemory(QString question)
{
    const QJsonValue payload = json::encode(AskBody {question});
    co_return co_await post<AskResponse>(QStringLiteral("/memory/ask"), payload);
}

QCoro::Task<QList<AskThread>> APIClient::listAskThreads()
{
    co_return co_await getUnpaged<QList<AskThread>>(QStringLiteral("/memory/threads"));
}

QCoro::Task<AskThread> APIClient::createAskThread(std::optional<QString> orgId)
{
    const QJsonValue payload = json::encode(AskThreadCreateBody {orgId});
    co_return co_await post<AskThread>(QStringLiteral("/memory/threads"), payload);
}

QCoro::Task<AskThreadDetail> APIClient::getAskThread(QString threadId)
{
    co_return co_await getUnpaged<AskThreadDetail>(joinPath(u"/memory/threads/", segment(threadId)));
}

QCoro::Task<AskThread> APIClient::renameAskThread(QString threadId, QString title)
{
    const QJsonValue payload = json::encode(AskThreadRenameBody {title});
    co_return co_await patch<AskThread>(joinPath(u"/memory/threads/", segment(threadId)), payload);
}

QCoro::Task<AskThreadMessageResponse> APIClient::sendAskThreadMessage(QString threadId, QString question)
{
    const QJsonValue payload = json::encode(AskThreadMessageBody {question});
    co_return co_await post<AskThreadMessageResponse>(
        joinPath(u"/memory/threads/", segment(threadId), u"/messages"), payload);
}

QCoro::Task<void> APIClient::deleteAskThread(QString threadId)
{
    co_await deletePath(joinPath(u"/memory/threads/", segment(threadId)));
}

// ---- templates ------------------------------------------------------------------

QCoro::Task<QList<TemplateOut>> APIClient::listTemplates()
{
    co_return co_await getUnpaged<QList<TemplateOut>>(QStringLiteral("/templates"));
}

QCoro::Task<TemplateGenerateResponse> APIClient::generateFromTemplate(QString recordingId, QString templateId)
{
    co_return co_await postEmpty<TemplateGenerateResponse>(
        joinPath(u"/recordings/", segment(recordingId), u"/templates/", segment(templateId), u"/generate"));
}

// ---- messages -------------------------------------------------------------------

QCoro::Task<QList<DmThread>> APIClient::listDmThreads()
{
    co_return co_await getUnpaged<QList<DmThread>>(QStringLiteral("/dms"));
}

QCoro::Task<DmThread> APIClient::createDmThread(QString orgId, QString participantId)
{
    const QJsonValue payload = json::encode(DmThreadBody {orgId, participantId});
    co_return co_await post<DmThread>(QStringLiteral("/dms"), payload);
}

QCoro::Task<QList<DmMessage>> APIClient::listDmMessages(QString threadId)
{
    co_return co_await getUnpaged<QList<DmMessage>>(joinPath(u"/dms/", segment(threadId), u"/messages"));
}

QCoro::Task<DmMessage> APIClient::sendDmMessage(QString threadId, QString text, std::optional<QString> recordingRefId)
{
    const QJsonValue payload = json::encode(DmMessageBody {text, recordingRefId});
    co_return co_await post<DmMessage>(joinPath(u"/dms/", segment(threadId), u"/messages"), payload);
}

// ---- workspaces -----------------------------------------------------------------

QCoro::Task<QList<OrgSummary>> APIClient::listOrgs()
{
    co_return co_await getUnpaged<QList<OrgSummary>>(QStringLiteral("/orgs"));
}

QCoro::Task<OrgSummary> APIClient::createOrg(QString name)
{
    const QJsonValue payload = json::Writer().set(u"name", name).take();
    co_return co_await post<OrgSummary>(QStringLiteral("/orgs"), payload);
}

QCoro::Task<OrgDetail> APIClient::getOrg(QString orgId)
{
    co_return co_await getUnpaged<OrgDetail>(joinPath(u"/orgs/", segment(orgId)));
}

QCoro::Task<OrgInvite> APIClient::inviteToOrg(QString orgId, QString email, QString role)
{
    const QJsonValue payload = json::Writer().set(u"email", email).set(u"role", role).take();
    co_return co_await post<OrgInvite>(joinPath(u"/orgs/", segment(orgId), u"/invites"), payload);
}

QCoro::Task<OrgAnalytics> APIClient::getOrgAnalytics(QString orgId)
{
    co_return co_await getUnpaged<OrgAnalytics>(joinPath(u"/orgs/", segment(orgId), u"/analytics"));
}

QCoro::Task<Recording> APIClient::shareRecordingWithOrg(QString recordingId, std::optional<QString> orgId)
{
    const QJsonValue payload = json::Writer().set(u"org_id", orgId).take();
    co_return co_await post<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/share"), payload);
}

QCoro::Task<void> APIClient::revokeOrgInvite(QString orgId, QString inviteId)
{
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/invites/", segment(inviteId)));
}

QCoro::Task<void> APIClient::removeOrgMember(QString orgId, QString userId)
{
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/members/", segment(userId)));
}

// ---- privacy --------------------------------------------------------------------

QCoro::Task<PrivacySettings> APIClient::getPrivacySettings()
{
    co_return co_await get<PrivacySettings>(QStringLiteral("/settings/privacy"));
}

QCoro::Task<PrivacySettings> APIClient::updatePrivacySettings(PrivacyUpdate update)
{
    const QJsonValue payload = json::encode(update);
    co_return co_await patch<PrivacySettings>(QStringLiteral("/settings/privacy"), payload);
}

// ---- vocabulary -----------------------------------------------------------------

QCoro::Task<QList<VocabularyWord>> APIClient::listVocabulary()
{
    co_return co_await getUnpaged<QList<VocabularyWord>>(QStringLiteral("/settings/vocabulary"));
}

QCoro::Task<VocabularyWord> APIClient::addVocabularyWord(QString word)
{
    const QJsonValue payload = json::Writer().set(u"word", word).take();
    co_return co_await post<VocabularyWord>(QStringLiteral("/settings/vocabulary"), payload);
}

QCoro::Task<void> APIClient::deleteVocabularyWord(QString wordId)
{
    co_await deletePath(joinPath(u"/settings/vocabulary/", segment(wordId)));
}

// ---- integrations ---------------------------------------------------------------

QCoro::Task<QList<UserIntegration>> APIClient::listIntegrations()
{
    co_return co_await getUnpaged<QList<UserIntegration>>(QStringLiteral("/settings/integrations"));
}

QCoro::Task<UserIntegration> APIClient::saveSlackIntegration(QString webhookUrl, bool enabled)
{
    const QJsonValue payload = json::Writer().set(u"webhook_url", webhookUrl).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/slack"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveNotionIntegration(QString token, QString databaseId, bool enabled)
{
    const QJsonValue payload
        = json::Writer().set(u"token", token).set(u"database_id", databaseId).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/notion"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveWebhookIntegration(QString url, std::optional<QString> secret, bool enabled)
{
    if (secret && secret->isEmpty())
        secret.reset();
    const QJsonValue payload = json::Writer().set(u"url", url).set(u"secret", secret).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/webhook"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveHubSpotIntegration(QString accessToken, bool enabled)
{
    const QJsonValue payload = json::Writer().set(u"access_token", accessToken).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/hubspot"), payload);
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

// ---- calendar -------------------------------------------------------------------

QCoro::Task<CalendarStatus> APIClient::getCalendarStatus()
{
    co_return co_await get<CalendarStatus>(QStringLiteral("/calendar/status"));
}

QCoro::Task<CalendarConnectUrl> APIClient::getCalendarConnectURL()
{
    co_return co_await get<CalendarConnectUrl>(QStringLiteral("/calendar/connect"));
}

QCoro::Task<QList<UpcomingMeeting>> APIClient::listUpcomingMeetings()
{
    co_return co_await getUnpaged<QList<UpcomingMeeting>>(QStringLiteral("/calendar/upcoming"));
}

QCoro::Task<void> APIClient::disconnectCalendar()
{
    co_await deletePath(QStringLiteral("/calendar/disconnect"));
}

} // namespace quillet
