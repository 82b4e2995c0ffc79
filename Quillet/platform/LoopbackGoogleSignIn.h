#pragma once

#include "platform/GoogleSignIn.h"

#include <QHostAddress>
#include <QPointer>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace quillet {

/// The OAuth client and endpoints that Google sign-in uses.
struct GoogleOAuthConfig
{
    QString clientId;
    QString clientSecret; ///< sent only when not empty
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;

    /// The values this build was configured with.
    [[nodiscard]] static GoogleOAuthConfig fromBuild();
};

class GoogleSignInAttempt;

/// Google sign-in through the system browser: an authorization request with
/// PKCE (S256) and a random state, answered on a loopback listener bound to
/// 127.0.0.1 alone, then the code exchanged for the ID token.
class LoopbackGoogleSignIn : public GoogleSignIn
{
    Q_OBJECT
public:
    /// Opens an address in the user's browser; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl &)>;

    static inline const QString ErrorDomain = QStringLiteral("com.quillet.macos.googleSignIn");

    LoopbackGoogleSignIn(GoogleOAuthConfig config, BrowserOpener openBrowser, QObject *parent = nullptr);
    ~LoopbackGoogleSignIn() override;

    QCoro::Task<GoogleSignInOutcome> signIn() override;
    void cancel() override;

    /// How long to wait for the browser to come back (five minutes by default);
    /// a sign-in that hears nothing by then ends as cancelled.
    void setResponseTimeout(std::chrono::milliseconds timeout) { m_responseTimeout = timeout; }
    /// How long the token request may take (60 seconds by default).
    void setTokenTimeout(std::chrono::milliseconds timeout) { m_tokenTimeout = timeout; }
    /// The address the waiting sign-in listens on (null when none waits).
    [[nodiscard]] QHostAddress listenAddress() const;

private:
    QCoro::Task<GoogleSignInOutcome> exchange(QString code, QString verifier, QString redirectUri);

    GoogleOAuthConfig m_config;
    BrowserOpener m_openBrowser;
    QNetworkAccessManager *m_network;
    QPointer<GoogleSignInAttempt> m_current;
    std::chrono::milliseconds m_responseTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds m_tokenTimeout = std::chrono::seconds(60);
};

} // namespace quillet
