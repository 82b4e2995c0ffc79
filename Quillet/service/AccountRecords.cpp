/*
 * Maps the account and sign-in records to and from the JSON of the service. Each fromJson reads
 * members by their wire names, and the toJson methods write under those same names, so the two
 * must change together. TokenResponse nests a User, and both pass through the same mapping.
 */
#include "service/AccountRecords.h"

namespace quillet {

User User::fromJson(const json::Object &o)
{
    User u;
    u.id = o.required<QString>(u"id");
    u.email = o.required<QString>(u"email");
    // Goes into a std::optional, so an account without a name stays distinct from one whose name
    // is an empty string.
    u.name = o.optional<QString>(u"name");
    u.emailVerified = o.required<bool>(u"email_verified");
    u.authProvider = o.required<QString>(u"auth_provider");
    u.pendingEmail = o.optional<QString>(u"pending_email");
    u.isAdmin = o.required<bool>(u"is_admin");
    u.totpEnabled = o.required<bool>(u"totp_enabled");
    return u;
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

size_t qHash(const User &u, size_t seed) noexcept
{
    // These are the eight members that the defaulted == compares. A new member missing here would
    // only cause more collisions, but nothing that == ignores may be added, or equal users could
    // hash differently.
    return hashMembers(
        seed, u.id, u.email, u.name, u.emailVerified, u.authProvider, u.pendingEmail, u.isAdmin, u.totpEnabled);
}

TokenResponse TokenResponse::fromJson(const json::Object &o)
{
    TokenResponse t;
    t.accessToken = o.required<QString>(u"access_token");
    t.tokenType = o.optional<QString>(u"token_type");
    t.user = o.required<User>(u"user");
    return t;
}

QJsonObject TokenResponse::toJson() const
{
    return json::Writer().set(u"access_token", accessToken).set(u"token_type", tokenType).set(u"user", user).take();
}

MfaRequiredResponse MfaRequiredResponse::fromJson(const json::Object &o)
{
    // The braces fill the members in the order the struct declares them, so reordering the struct
    // means reordering this list.
    return {o.required<bool>(u"mfa_required"), o.required<QString>(u"mfa_token")};
}

EmailChangeResult EmailChangeResult::fromJson(const json::Object &o)
{
    // Required here although User holds it as optional: this answer exists to name the address
    // awaiting confirmation.
    return {o.required<bool>(u"ok"), o.required<QString>(u"pending_email")};
}

VerificationRequestResult VerificationRequestResult::fromJson(const json::Object &o)
{
    // The second value keeps three states: true, false and not given.
    return {o.required<bool>(u"ok"), o.optional<bool>(u"already_verified")};
}

SignupBody SignupBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"email"), o.required<QString>(u"password"), o.optional<QString>(u"name")};
}

QJsonObject SignupBody::toJson() const
{
    return json::Writer().set(u"email", email).set(u"password", password).set(u"name", name).take();
}

LoginBody LoginBody::fromJson(const json::Object &o)
{
    // Both members are strings, so swapping them here or in the struct would still compile and
    // exchange e-mail and password.
    return {o.required<QString>(u"email"), o.required<QString>(u"password")};
}

QJsonObject LoginBody::toJson() const
{
    return json::Writer().set(u"email", email).set(u"password", password).take();
}

AppleBody AppleBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"identity_token"), o.optional<QString>(u"name")};
}

QJsonObject AppleBody::toJson() const
{
    // Unlike User, this struct spells its member the way the wire does, so key and member match.
    return json::Writer().set(u"identity_token", identity_token).set(u"name", name).take();
}

GoogleBody GoogleBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"id_token"), o.optional<QString>(u"name")};
}

QJsonObject GoogleBody::toJson() const
{
    return json::Writer().set(u"id_token", id_token).set(u"name", name).take();
}

AppleNativeExchangeBody AppleNativeExchangeBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"handoff")};
}

QJsonObject AppleNativeExchangeBody::toJson() const
{
    return json::Writer().set(u"handoff", handoff).take();
}

} // namespace quillet
