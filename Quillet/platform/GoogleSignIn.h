#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace quillet {

/// The Google account that a sign-in yielded: the ID token the service checks
/// and the profile's display name, each absent when Google gave none.
struct GoogleAccount
{
    std::optional<QString> idToken;
    std::optional<QString> profileName;
};

/// Why a Google sign-in did not yield an account. `code` is `Cancelled` when
/// the user backed out; `description` is a sentence for the user.
struct GoogleSignInError
{
    static constexpr int Cancelled = -5;

    QString domain;
    int code = 0;
    QString description;
};

using GoogleSignInOutcome = std::variant<GoogleAccount, GoogleSignInError>;

/// The Google account sign-in component: presents Google's sign-in and hands
/// back the account or an error. Every sign-in ends in exactly one outcome.
class GoogleSignIn : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~GoogleSignIn() override = default;

    /// Runs one sign-in. Starting another ends the one still waiting as cancelled.
    virtual QCoro::Task<GoogleSignInOutcome> signIn() = 0;
    /// Ends the sign-in still waiting for the browser, if any, as cancelled.
    virtual void cancel() = 0;
};

} // namespace quillet
