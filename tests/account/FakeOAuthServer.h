#pragma once

#include <QHttpServer>
#include <QMap>
#include <QObject>
#include <QUrl>

/// A loopback stand-in for Google's two OAuth endpoints. "/authorize" checks
/// the request and redirects to the app's listener as the script says;
/// "/token" checks the code and the PKCE verifier and answers as scripted.
class FakeOAuthServer : public QObject
{
    Q_OBJECT
public:
    enum class Consent { Approve, Deny, ForgeState, ServerError, NoCode };
    static inline const QString ClientId = QStringLiteral("test-client.apps.example");

    explicit FakeOAuthServer(QObject *parent = nullptr);

    [[nodiscard]] QUrl authorizationEndpoint() const;
    [[nodiscard]] QUrl tokenEndpoint() const;

    Consent consent = Consent::Approve;
    /// Claims of the ID token issued; no "name" claim when empty.
    QString profileName = QStringLiteral("Ada Lovelace");
    bool issueIdToken = true;
    /// A status other than 200 makes "/token" fail with an OAuth error body.
    int tokenStatus = 200;

    /// The ID token the last successful "/token" answer carried.
    QString issuedIdToken;
    /// The form fields of the last "/token" request (none when there was none).
    QMap<QString, QString> tokenRequest;
    int tokenRequests = 0;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QString m_code;
    QString m_challenge;
    QString m_redirectUri;
};
