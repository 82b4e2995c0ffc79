/*
 * Converts account and sign-in records to and from JSON objects. The fromJson functions read
 * fields by their wire names through json::Object, the toJson functions write them under the same
 * names through json::Writer, and TokenResponse nests a whole User. Where a record has both, a
 * renamed key has to change in both, or what is written here could not be read back.
 */
#include "quilletkit/models/Account.h"

#include "models/RecordSupport.h"

namespace quilletkit {

User User::fromJson(const json::Object &o)
{
    // Values go into the members by position, so this order has to follow the declaration of User;
    // id and email are both strings, and a swap would compile. A braced list is evaluated left to
    // right, so the fields are also read in this order.
    return User {
        o.required<QString>(u"id"),
        o.required<QString>(u"email"),
        o.optional<QString>(u"name"),
        o.required<bool>(u"email_verified"),
        o.required<QString>(u"auth_provider"),
        o.optional<QString>(u"pending_email"),
        o.required<bool>(u"is_admin"),
        o.required<bool>(u"totp_enabled"),
    };
}

QJsonObject User::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"email", email)
        .set(u"name", name)
        .set(u"email_verified", emailVerified)
        .set(u"auth_provider", authProvider)
        .set(u"pending_email", pendingEmail)
        .set(u"is_admin", isAdmin)
        .set(u"totp_enabled", totpEnabled)
        .take();
}

size_t qHash(const User &u, size_t seed)
{
    // Equal users must give equal hashes, so a field that equality ignores must not be added here.
    // The eight fields that toJson writes all take part.
    return records::hashAll(
        seed, u.id, u.email, u.name, u.emailVerified, u.authProvider, u.pendingEmail, u.isAdmin, u.totpEnabled);
}

TokenResponse TokenResponse::fromJson(const json::Object &o)
{
    return TokenResponse {
        o.required<QString>(u"access_token"),
        o.optional<QString>(u"token_type"),
        o.required<User>(u"user"),
    };
}

QJsonObject TokenResponse::toJson() const
{
    return json::Writer().set(u"access_token", accessToken).set(u"token_type", tokenType).set(u"user", user).take();
}

MfaRequiredResponse MfaRequiredResponse::fromJson(const json::Object &o)
{
    // The flag is stored and not tested here, so mfa_required set to false still gives a record
    // and the caller has to look at it.
    return MfaRequiredResponse {o.required<bool>(u"mfa_required"), o.required<QString>(u"mfa_token")};
}

SignupRequest SignupRequest::fromJson(const json::Object &o)
{
    return SignupRequest {
        o.required<QString>(u"email"), o.required<QString>(u"password"), o.optional<QString>(u"name")};
}

QJsonObject SignupRequest::toJson() const
{
    return json::Writer().set(u"email", email).set(u"password", password).set(u"name", name).take();
}

LoginRequest LoginRequest::fromJson(const json::Object &o)
{
    return LoginRequest {o.required<QString>(u"email"), o.required<QString>(u"password")};
}

QJsonObject LoginRequest::toJson() const
{
    return json::Writer().set(u"email", email).set(u"password", password).take();
}

AppleAuthRequest AppleAuthRequest::fromJson(const json::Object &o)
{
    return AppleAuthRequest {o.required<QString>(u"identity_token"), o.optional<QString>(u"name")};
}

QJsonObject AppleAuthRequest::toJson() const
{
    return json::Writer().set(u"identity_token", identity_token).set(u"name", name).take();
}

GoogleAuthRequest GoogleAuthRequest::fromJson(const json::Object &o)
{
    // The key is id_token here but identity_token in AppleAuthRequest, so the two bodies are not
    // interchangeable.
    return GoogleAuthRequest {o.required<QString>(u"id_token"), o.optional<QString>(u"name")};
}

QJsonObject GoogleAuthRequest::toJson() const
{
    return json::Writer().set(u"id_token", id_token).set(u"name", name).take();
}

} // namespace quilletkit
