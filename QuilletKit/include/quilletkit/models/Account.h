#pragma once

// The account and sign-in records of the service client: the signed-in user,
// the sign-in answers and the sign-up and sign-in bodies.

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

#include "quilletkit/Json.h"

namespace quilletkit {

/// The account as the service returns it. Identity: `id`.
struct User
{
    QString id;
    QString email;
    std::optional<QString> name;
    bool emailVerified = false;
    QString authProvider;
    std::optional<QString> pendingEmail;
    bool isAdmin = false;
    bool totpEnabled = false;

    static User fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const User &, const User &) = default;
};
size_t qHash(const User &user, size_t seed = 0);

/// The answer of a successful sign-up or sign-in.
struct TokenResponse
{
    QString accessToken;
    std::optional<QString> tokenType;
    User user;

    static TokenResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer of an e-mail sign-in that needs a second factor. Read only.
struct MfaRequiredResponse
{
    bool mfaRequired = false;
    QString mfaToken;

    static MfaRequiredResponse fromJson(const json::Object &o);
};

/// The outcome of an e-mail sign-in: signed in, or a second factor is needed.
class LoginResult
{
public:
    struct MfaRequired
    {
        QString mfaToken;
    };

    static LoginResult success(TokenResponse token) { return LoginResult(std::move(token)); }
    static LoginResult mfaRequired(QString mfaToken) { return LoginResult(MfaRequired {std::move(mfaToken)}); }

    [[nodiscard]] bool isSuccess() const { return std::holds_alternative<TokenResponse>(m_value); }
    [[nodiscard]] bool needsMfa() const { return std::holds_alternative<MfaRequired>(m_value); }
    /// The token answer; only when isSuccess().
    [[nodiscard]] const TokenResponse &token() const { return std::get<TokenResponse>(m_value); }
    /// The one-time token for the second-factor step; only when needsMfa().
    [[nodiscard]] const QString &mfaToken() const { return std::get<MfaRequired>(m_value).mfaToken; }

private:
    explicit LoginResult(std::variant<TokenResponse, MfaRequired> value)
        : m_value(std::move(value))
    { }
    std::variant<TokenResponse, MfaRequired> m_value;
};

/// The body of sign-up.
struct SignupRequest
{
    QString email;
    QString password;
    std::optional<QString> name;

    static SignupRequest fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of the e-mail sign-in.
struct LoginRequest
{
    QString email;
    QString password;

    static LoginRequest fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of signing in with an Apple identity token.
struct AppleAuthRequest
{
    QString identity_token;
    std::optional<QString> name;

    static AppleAuthRequest fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of signing in with a Google ID token.
struct GoogleAuthRequest
{
    QString id_token;
    std::optional<QString> name;

    static GoogleAuthRequest fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
