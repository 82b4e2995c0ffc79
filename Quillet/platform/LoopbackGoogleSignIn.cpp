/*
 * Signs a user in through the browser with OAuth's authorization code flow and PKCE. signIn()
 * starts a one-off HTTP listener on the loopback address, opens the authorization page and waits
 * for the redirect, a cancel or the timeout. The redirect's state is checked before its error or
 * code counts, then exchange() trades the code for the ID token at the token endpoint. The
 * attempt's done flag lets a single answer out, so a cancel that comes after the redirect changes
 * nothing.
 */
#include "platform/LoopbackGoogleSignIn.h"

#include "BuildConfig.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <quilletkit/Json.h>

#include <array>
#include <memory>

Q_LOGGING_CATEGORY(lcGoogleSignIn, "com.quillet.macos.googleSignIn")

namespace quillet {

// The client secret may be empty, but signIn() refuses to start with an empty client ID or an
// invalid endpoint.
GoogleOAuthConfig GoogleOAuthConfig::fromBuild()
{
    return {build::googleClientId(), build::googleClientSecret(), QUrl(build::googleAuthorizationEndpoint()),
        QUrl(build::googleTokenEndpoint())};
}

namespace {

constexpr qsizetype MaxRequestHead = 8 * 1024;
// Counted from the moment a connection is accepted, not from its last byte, so a client that
// trickles data is cut off too.
constexpr auto ConnectionTimeout = std::chrono::seconds(10);

/// What came back to the loopback listener (or that nothing will).
struct Answer
{
    // Set by cancel() alone, which leaves the other fields empty. A timeout makes no Answer at
    // all: signIn() then gets an empty optional.
    bool cancelled = false;
    QString code;
    QString state;
    QString error;
};

// URL-safe Base64 without padding, so the result goes into a query unescaped: 32 bytes give 43
// characters, 24 give 32.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The PKCE S256 challenge: the hash is taken over the verifier's text, not over the random bytes
// it encodes. The endpoint repeats this on the verifier it gets from exchange(), so both must use
// the same characters.
QString challengeFor(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// application/x-www-form-urlencoded with every reserved character escaped, so a
// "+" or "&" in a value can never change what the token endpoint reads.
QByteArray formEncode(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // A value "a+b&c" goes out as "a%2Bb%26c", and a space as "%20", not "+".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

GoogleSignInError failure(int code, const QString &description)
{
    return {LoopbackGoogleSignIn::ErrorDomain, code, description};
}

// The display name inside the ID token. The token itself is verified by the
// service; the name is only a suggestion for the new account.
std::optional<QString> profileName(const QString &idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    // A signed JWT is header.payload.signature, and the claims are in the middle part. A token of
    // another shape, or one that can't be decoded, just yields no name; the sign-in still
    // succeeds.
    if (parts.size() != 3)
        return std::nullopt;
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    try {
        const quilletkit::json::Object claims(quilletkit::json::parse(*payload), {});
        return claims.optional<QString>(u"name");
    } catch (const quilletkit::json::DecodeError &) {
        return std::nullopt;
    }
}

QByteArray page(const QByteArray &status, const QString &message)
{
    const QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillet</title></head>"
                            "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em\"><p>"
        + message.toHtmlEscaped().toUtf8() + "</p></body></html>";
    // The length is taken from the UTF-8 bytes of the finished page, not from its characters, as
    // HTTP requires.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(html.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
}

} // namespace

/// One sign-in's loopback listener: waits for the browser's redirect and
/// reports the first one that reaches the redirect path.
class GoogleSignInAttempt : public QObject
{
    Q_OBJECT
public:
    GoogleSignInAttempt() { connect(&m_server, &QTcpServer::newConnection, this, &GoogleSignInAttempt::accept); }

    // Only this machine can reach the listener: another host could otherwise
    // race the browser with a forged redirect.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    [[nodiscard]] QHostAddress address() const { return m_server.serverAddress(); }
    [[nodiscard]] QString redirectUri() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }

    void cancel()
    {
        if (finish())
            Q_EMIT answered(Answer {true, {}, {}, {}});
    }

Q_SIGNALS:
    void answered(const Answer &answer);

private:
    // True for the first caller only, which is what keeps `answered` to one emission. Closing the
    // server stops new connections; sockets already accepted can still get their reply.
    bool finish()
    {
        if (m_done)
            return false;
        m_done = true;
        m_server.close();
        return true;
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is the timer's context, so nothing fires once it has been deleted.
            QTimer::singleShot(ConnectionTimeout, socket, [socket] { socket->abort(); });
            // A request may arrive in several pieces; the handler's lambda shares this buffer
            // between its calls and frees it with the connection.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                // Reads at most one byte past the limit, enough for read() to see that it was
                // exceeded. With 8000 bytes held, up to 193 more are taken.
                buffer->append(socket->read(MaxRequestHead + 1 - buffer->size()));
                read(socket, *buffer);
            });
        }
    }

    void reply(QTcpSocket *socket, const QByteArray &status, const QString &message)
    {
        // No further bytes from this socket are parsed, so a request gets one reply. The
        // deleteLater connection has the socket as its receiver and stays in place.
        socket->disconnect(this);
        socket->write(page(status, message));
        socket->disconnectFromHost();
    }

    void read(QTcpSocket *socket, const QByteArray &buffer)
    {
        // Runs again from the start of the buffer on each arrival; until the blank line that ends
        // the head is there, it waits for more.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (buffer.size() > MaxRequestHead)
                reply(socket, "431 Request Header Fields Too Large", QStringLiteral("Request too large."));
            return;
        }
        // "GET /?code=abc&state=xyz HTTP/1.1" splits into three parts; the target's "?" is at
        // index 1, which leaves "/" as the path.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            reply(socket, "400 Bad Request", QStringLiteral("Bad request."));
            return;
        }
        if (requestLine[0] != "GET") {
            reply(socket, "405 Method Not Allowed", QStringLiteral("Method not allowed."));
            return;
        }
        const QByteArray &target = requestLine[1];
        const qsizetype queryStart = target.indexOf('?');
        if (target.left(queryStart) != "/") {
            // A browser may also ask for things like /favicon.ico; that must not end the attempt,
            // which keeps waiting for the redirect.
            reply(socket, "404 Not Found", QStringLiteral("Not found."));
            return;
        }
        // Reached by a connection accepted before the listener closed whose request came after the
        // answer.
        if (m_done) {
            reply(socket, "200 OK", QStringLiteral("This sign-in has already ended. You can close this tab."));
            return;
        }
        const QUrlQuery query(queryStart < 0 ? QString() : QString::fromUtf8(target.mid(queryStart + 1)));
        // A missing parameter reads as an empty string, the same as one present without a value.
        const auto value = [&query](const QString &key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
        Answer answer {
            false, value(QStringLiteral("code")), value(QStringLiteral("state")), value(QStringLiteral("error"))};
        // Sent before signIn() has checked the state or exchanged the code, so even the better
        // message doesn't claim success.
        reply(socket, "200 OK",
            answer.code.isEmpty()
                ? QStringLiteral("Sign-in didn't complete. You can close this tab and return to Quillet.")
                : QStringLiteral("You can close this tab and return to Quillet."));
        // Done is set before the signal goes out, so a cancel() made in reaction to it can't emit
        // a second answer.
        finish();
        Q_EMIT answered(answer);
    }

    QTcpServer m_server;
    bool m_done = false;
};

LoopbackGoogleSignIn::LoopbackGoogleSignIn(GoogleOAuthConfig config, BrowserOpener openBrowser, QObject *parent)
    : GoogleSignIn(parent)
    , m_config(std::move(config))
    , m_openBrowser(std::move(openBrowser))
    , m_network(new QNetworkAccessManager(this))
{ }

LoopbackGoogleSignIn::~LoopbackGoogleSignIn()
{
    // Gives a sign-in that still waits its cancelled answer now, not at the timeout.
    if (m_current)
        m_current->cancel();
}

void LoopbackGoogleSignIn::cancel()
{
    if (m_current)
        m_current->cancel();
}

QHostAddress LoopbackGoogleSignIn::listenAddress() const
{
    return m_current ? m_current->address() : QHostAddress();
}

QCoro::Task<GoogleSignInOutcome> LoopbackGoogleSignIn::signIn()
{
    if (m_config.clientId.isEmpty() || !m_config.authorizationEndpoint.isValid() || !m_config.tokenEndpoint.isValid())
        co_return failure(-9, QStringLiteral("Google sign-in isn't set up in this version of Quillet."));

    // Only the newest sign-in may finish; an earlier one still waiting ends as cancelled.
    if (m_current)
        m_current->cancel();
    // Deleted later, not at once: the coroutine may resume and finish inside the attempt's own
    // `answered` signal, where destroying the sender would be unsafe.
    const std::unique_ptr<GoogleSignInAttempt, void (*)(GoogleSignInAttempt *)> attempt(
        new GoogleSignInAttempt, [](GoogleSignInAttempt *a) { a->deleteLater(); });
    if (!attempt->listen())
        co_return failure(-3, QStringLiteral("Couldn't start Google sign-in. Please try again."));
    m_current = attempt.get();

    // The browser sees only the verifier's hash; the verifier itself goes out in exchange(), so an
    // intercepted code is of no use without it.
    const QString verifier = randomToken(32);
    const QString state = randomToken(24);
    const QString redirectUri = attempt->redirectUri();
    QUrl url = m_config.authorizationEndpoint;
    // Starts from the query the endpoint may already have, so its parameters are kept.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client_id"), m_config.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    query.addQueryItem(QStringLiteral("code_challenge"), challengeFor(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    // The listener is already up here, so even an immediate redirect finds an open port.
    if (!m_openBrowser(url))
        co_return failure(-2, QStringLiteral("Couldn't open your web browser."));
    qCDebug(lcGoogleSignIn) << "waiting for the browser on" << attempt->address() << attempt->redirectUri();

    const std::optional<Answer> answer
        = co_await qCoro(attempt.get(), &GoogleSignInAttempt::answered, m_responseTimeout);
    // Nothing came back: the user most likely closed the browser tab and has
    // long moved on. The sign-in ends as quietly as a cancelled one.
    if (!answer) {
        qCDebug(lcGoogleSignIn) << "no answer from the browser; the sign-in expired";
        co_return failure(GoogleSignInError::Cancelled, QStringLiteral("The sign-in expired."));
    }
    // Has to come before the state check: a cancelled answer has an empty state and would
    // otherwise be reported as unverifiable.
    if (answer->cancelled)
        co_return failure(GoogleSignInError::Cancelled, QStringLiteral("The sign-in was cancelled."));
    // The state comes first: an answer this sign-in did not ask for may not
    // even end it silently.
    if (answer->state != state)
        co_return failure(-4, QStringLiteral("Google's answer could not be verified."));
    if (answer->error == QLatin1String("access_denied"))
        co_return failure(GoogleSignInError::Cancelled, QStringLiteral("The sign-in was cancelled."));
    if (!answer->error.isEmpty())
        co_return failure(-1, QStringLiteral("Google reported an error (%1).").arg(answer->error));
    if (answer->code.isEmpty())
        co_return failure(-8, QStringLiteral("Google didn't return an authorization code."));
    co_return co_await exchange(answer->code, verifier, redirectUri);
}

// The strings are taken by value, so the coroutine's frame holds its own copies while it is
// suspended.
QCoro::Task<GoogleSignInOutcome> LoopbackGoogleSignIn::exchange(QString code, QString verifier, QString redirectUri)
{
    QNetworkRequest request(m_config.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // The body carries the code and the client secret: never replay it elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(m_tokenTimeout.count()));
    QList<std::pair<QString, QString>> fields {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), m_config.clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), verifier},
    };
    if (!m_config.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), m_config.clientSecret});

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->post(request, formEncode(fields)), [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    // Decides by the HTTP status, not by error(), which is also set for replies such as 400. No
    // status means no HTTP answer arrived.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qCDebug(lcGoogleSignIn) << "token request failed:" << reply->error();
        co_return failure(-7, QStringLiteral("Couldn't reach Google. Check your connection and try again."));
    }
    const int httpStatus = status.toInt();
    const QByteArray body = reply->readAll();
    namespace json = quilletkit::json;
    // Redirects land here too, since they aren't followed: a 302 without a readable body is
    // reported as "HTTP 302".
    if (httpStatus < 200 || httpStatus > 299) {
        QString reason = QStringLiteral("HTTP %1").arg(httpStatus);
        try {
            const json::Object object(json::parse(body), {});
            // Prefers the description, then the error code, then the status: a 400 with only
            // "error": "invalid_grant" gives "invalid_grant". When the body doesn't parse, the
            // assignment never happens and the status text stays.
            reason = object.optional<QString>(u"error_description")
                         .value_or(object.optional<QString>(u"error").value_or(reason));
        } catch (const json::DecodeError &) { }
        co_return failure(-10, QStringLiteral("Google refused the sign-in (%1).").arg(reason));
    }
    try {
        const json::Object object(json::parse(body), {});
        GoogleAccount account;
        // An answer without an ID token still counts as an account, with both fields absent; the
        // caller has to check.
        account.idToken = object.optional<QString>(u"id_token");
        if (account.idToken)
            account.profileName = profileName(*account.idToken);
        co_return account;
    } catch (const json::DecodeError &) {
        co_return failure(-11, QStringLiteral("Google sent an answer Quillet doesn't understand."));
    }
}

} // namespace quillet

#include "LoopbackGoogleSignIn.moc"
