#pragma once

// The signed-in account and the records of the sign-in conversation.

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// The account as the service returns it.
struct User
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QVariant name READ qmlName)
    Q_PROPERTY(bool emailVerified MEMBER emailVerified)
    Q_PROPERTY(QString authProvider MEMBER authProvider)
    Q_PROPERTY(QVariant pendingEmail READ qmlPendingEmail)
    Q_PROPERTY(bool isAdmin MEMBER isAdmin)
    Q_PROPERTY(bool totpEnabled MEMBER totpEnabled)
public:
    QString id;
    QString email;
    std::optional<QString> name;
    bool emailVerified = false;
    /// How the account signs in; only "password" is told apart from the rest.
    QString authProvider;
    /// A new address that awaits confirmation.
    std::optional<QString> pendingEmail;
    bool isAdmin = false;
    bool totpEnabled = false;

    static User fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const User &, const User &) = default;

    [[nodiscard]] QVariant qmlName() const { return qmlOptional(name); }
    [[nodiscard]] QVariant qmlPendingEmail() const { return qmlOptional(pendingEmail); }
};
[[nodiscard]] size_t qHash(const User &user, size_t seed = 0) noexcept;

/// The answer of every successful sign-in or sign-up.
struct TokenResponse
{
    QString accessToken;
    std::optional<QString> tokenType;
    User user;

    static TokenResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer of an e-mail sign-in that needs a second factor.
struct MfaRequiredResponse
{
    bool mfaRequired = false;
    /// Opaque one-time value handed back with the user's code.
    QString mfaToken;

    static MfaRequiredResponse fromJson(const json::Object &o);
};

/// The outcome of an e-mail sign-in: signed in, or a second factor is needed.
struct LoginResult
{
    enum class Kind { success, mfaRequired };
    Kind kind = Kind::success;
    /// Set for `success`.
    std::optional<TokenResponse> token;
    /// Set for `mfaRequired`.
    QString mfaToken;

    static LoginResult success(TokenResponse response) { return {Kind::success, std::move(response), {}}; }
    static LoginResult mfaRequired(QString mfaToken) { return {Kind::mfaRequired, std::nullopt, std::move(mfaToken)}; }
};

/// The answer of an e-mail change request.
struct EmailChangeResult
{
    bool ok = false;
    /// The address that now awaits confirmation.
    QString pendingEmail;

    static EmailChangeResult fromJson(const json::Object &o);
};

/// The answer of a request for a new confirmation mail.
struct VerificationRequestResult
{
    bool ok = false;
    /// True when the address was confirmed already (no mail was sent).
    std::optional<bool> alreadyVerified;

    static VerificationRequestResult fromJson(const json::Object &o);
};

struct SignupBody
{
    QString email;
    QString password;
    std::optional<QString> name;

    static SignupBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct LoginBody
{
    QString email;
    QString password;

    static LoginBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct AppleBody
{
    QString identity_token;
    std::optional<QString> name;

    static AppleBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct GoogleBody
{
    QString id_token;
    std::optional<QString> name;

    static GoogleBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The one-time code the service hands over at the end of the web sign-in.
struct AppleNativeExchangeBody
{
    QString handoff;

    static AppleNativeExchangeBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quillet
