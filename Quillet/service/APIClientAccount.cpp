#include "service/APIClientRequests.h"

#include <quilletkit/Json.h>

#include <QJsonValue>

#include <exception>
#include <optional>

namespace quillet {

namespace json = quilletkit::json;

namespace {

// One answer, read two ways: a second-factor request first, else a token.
LoginResult readLogInAnswer(const QJsonValue &answer)
{
    std::optional<MfaRequiredResponse> mfa;
    try {
        mfa = json::decode<MfaRequiredResponse>(answer);
    } catch (const json::DecodeError &) { }
    if (mfa && mfa->mfaRequired)
        return LoginResult::mfaRequired(mfa->mfaToken);
    return LoginResult::success(buildAnswerNow<TokenResponse>(answer));
}

} // namespace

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
    QByteArray bytes = co_await send(m_session, std::move(request));
    co_return co_await decodeAnswer<LoginResult>(std::move(bytes), readLogInAnswer);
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
    const bool carriedToken = prepared.request.hasHeader("Authorization");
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
    std::optional<APIError> checkFailed;
    if (self) {
        try {
            co_await fetchCurrentUser();
            sessionHolds = true;
        } catch (const APIError &error) {
            if (!error.isAuthRequired())
                checkFailed = error;
        } catch (const std::exception &) { }
    }
    // A refusal without a sentence of its own: when the session holds, it
    // was the password that was refused; when the check failed for another
    // reason (the service down, no network), that failure is what can be
    // told, and the session stays. Only a refused session asks to sign in.
    if (refused->message() == APIError::defaultMessage(401)) {
        if (sessionHolds)
            throw APIError(refused->code(), wrongPasswordMessage(), refused->httpStatus());
        if (checkFailed)
            throw *checkFailed;
    }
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

} // namespace quillet
