/*
 * Runs a small HTTP server on the loopback interface that plays both halves of an
 * authorization-code sign-in with PKCE. "/authorize" checks the client's parameters, remembers its
 * redirect address, challenge and a fresh code, and sends the browser back with a 302. "/token"
 * then accepts a request only when it matches what "/authorize" remembered, so a test must go
 * through the first before the second. The public fields script the outcome and are read when a
 * request arrives, so a test can change them between requests.
 */
#include "FakeOAuthServer.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// PKCE challenges and the parts of an ID token both use the URL alphabet without "=" padding, so
// one helper serves both; with padding, the challenge comparison in "/token" would fail.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QHttpServerResponse oauthError(const QString &error, const QString &description, QHttpServerResponse::StatusCode status)
{
    return QHttpServerResponse(
        QJsonObject {{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}}, status);
}

} // namespace

FakeOAuthServer::FakeOAuthServer(QObject *parent)
    : QObject(parent)
{
    m_server.route(
        QStringLiteral("/authorize"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest &request) {
            const QUrlQuery q = request.query();
            const auto item
                = [&q](const char *key) { return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
            // A SHA-256 digest has 32 bytes, which is 43 base64 characters once the padding is
            // left off. A request that fails here gets a bare 400 and no redirect, so the app's
            // listener hears nothing.
            if (item("client_id") != ClientId || item("response_type") != QLatin1String("code")
                || item("code_challenge_method") != QLatin1String("S256") || item("code_challenge").size() != 43
                || !item("redirect_uri").startsWith(QLatin1String("http://127.0.0.1:")) || item("state").isEmpty())
                return QHttpServerResponse(QHttpServerResponse::StatusCode::BadRequest);
            m_redirectUri = item("redirect_uri");
            m_challenge = item("code_challenge");
            // The reserved characters show whether the client escapes the code when it sends it
            // on. The number is the count of "/token" requests so far: the first code ends in
            // "=0", and one issued after a single exchange ends in "=1".
            m_code = QStringLiteral("4/code+with/reserved&chars=%1").arg(tokenRequests);
            const QString state = consent == Consent::ForgeState ? QStringLiteral("forged") : item("state");
            QByteArray answer;
            switch (consent) {
            case Consent::Approve:
            case Consent::ForgeState:
                answer = "code=" + QUrl::toPercentEncoding(m_code) + '&';
                break;
            case Consent::Deny:
                answer = "error=access_denied&";
                break;
            case Consent::ServerError:
                answer = "error=server_error&";
                break;
            case Consent::NoCode:
                break;
            }
            // With NoCode nothing was added before this, so the redirect carries the state alone.
            answer += "state=" + QUrl::toPercentEncoding(state);
            const QByteArray target = m_redirectUri.toLatin1() + '?' + answer;
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader("Location", target);
            return response;
        });

    m_server.route(
        QStringLiteral("/token"), QHttpServerRequest::Method::Post, [this](const QHttpServerRequest &request) {
            // Counted before the checks, so refused requests are included.
            ++tokenRequests;
            tokenRequest.clear();
            // Form decoding: "+" is a space, so a client that leaves it unescaped is caught.
            for (const QByteArray &pair : request.body().split('&')) {
                const qsizetype eq = pair.indexOf('=');
                QByteArray name = pair.left(eq), value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
                tokenRequest.insert(QUrl::fromPercentEncoding(name.replace('+', ' ')),
                    QUrl::fromPercentEncoding(value.replace('+', ' ')));
            }
            const QString verifier = tokenRequest.value(QStringLiteral("code_verifier"));
            // The verifier is hashed and encoded again and must give the challenge seen at
            // "/authorize"; the redirect address must also be repeated exactly.
            if (tokenRequest.value(QStringLiteral("grant_type")) != QLatin1String("authorization_code")
                || tokenRequest.value(QStringLiteral("client_id")) != ClientId
                || tokenRequest.value(QStringLiteral("redirect_uri")) != m_redirectUri
                || tokenRequest.value(QStringLiteral("code")) != m_code
                || base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256))
                    != m_challenge.toLatin1())
                return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Bad code or verifier."),
                    QHttpServerResponse::StatusCode::BadRequest);
            // Comes after the checks above, so a scripted failure is reached only by a correct
            // request; a faulty one gets invalid_grant with 400 whatever tokenStatus says.
            if (tokenStatus != 200)
                return oauthError(QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."),
                    QHttpServerResponse::StatusCode(tokenStatus));
            QJsonObject answer {{QStringLiteral("access_token"), QStringLiteral("google-access")},
                {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
            if (issueIdToken) {
                QJsonObject claims {{QStringLiteral("sub"), QStringLiteral("1234")}};
                if (!profileName.isEmpty())
                    claims.insert(QStringLiteral("name"), profileName);
                // Header, claims and signature are joined by dots. The last part is a constant,
                // not computed from the others, so this token suits clients that read the claims
                // without verifying the signature.
                issuedIdToken = QString::fromLatin1(base64Url(R"({"alg":"RS256"})") + '.'
                    + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
                answer.insert(QStringLiteral("id_token"), issuedIdToken);
            }
            return QHttpServerResponse(answer);
        });
    // Port 0 lets the system pick a free one, so parallel test runs don't collide; both endpoint
    // addresses are built from the port returned here.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeOAuthServer::authorizationEndpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/authorize").arg(m_port));
}

QUrl FakeOAuthServer::tokenEndpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(m_port));
}
