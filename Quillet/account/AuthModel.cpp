/*
 * Drives the sign-in card along three routes that end in AppState::signIn(). E-mail requests from
 * submit() and verifyCode() go through runRequest(), where an answer holding a string token opens
 * the code step instead of signing in. Apple answers arrive as signals from the shared session,
 * matched by number, while Google is awaited in runGoogle(). The coroutines may outlive the sheet,
 * so they hold guarded pointers to it and to the app state: losing the sheet only silences
 * messages, losing the app state stops the sign-in.
 */
#include "account/AuthModel.h"

#include "account/AccountServices.h"
#include "session/AppState.h"
#include "account/AppleSignInSession.h"
#include "service/APIClient.h"
#include "service/APIError.h"
#include "platform/GoogleSignIn.h"
#include "account/TextRules.h"

#include <utility>

namespace quillet {

namespace {

const QString SomethingWentWrong = QStringLiteral("Something went wrong. Please try again.");

} // namespace

AuthModel::AuthModel(QObject *parent)
    : QObject(parent)
{ }

AuthModel::~AuthModel()
{
    // The sheet went away: a pending Apple session ends without a word.
    if (m_appleSession && m_services && m_services->apple())
        m_services->apple()->cancel(m_appleSession);
    // So does a Google sign-in waiting for the browser: its redirect address closes.
    endWaitingGoogleSignIn();
}

// Clearing the flag in the same step makes a second call do nothing, and a sheet with no attempt
// of its own never cancels another sheet's through the shared component.
void AuthModel::endWaitingGoogleSignIn()
{
    if (std::exchange(m_googleWaiting, false) && m_services && m_services->google())
        m_services->google()->cancel();
}

void AuthModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void AuthModel::setServices(AccountServices *services)
{
    if (m_services == services)
        return;
    // The Apple session is shared and can outlive its place in this sheet, so the old connections
    // are cut first; otherwise answers from a replaced helper would still arrive here.
    if (m_services && m_services->apple())
        m_services->apple()->disconnect(this);
    m_services = services;
    if (AppleSignInSession *apple = m_services ? m_services->apple() : nullptr) {
        // Only answers to this sheet's own press count.
        connect(apple, &AppleSignInSession::handoffReceived, this, [this](quint64 session, const QString &handoff) {
            if (m_appleSession == session)
                exchangeAppleHandoff(handoff);
        });
        connect(apple, &AppleSignInSession::failed, this, [this](quint64 session, const QString &message) {
            if (m_appleSession == session)
                setError(message);
        });
    }
    Q_EMIT servicesChanged();
}

void AuthModel::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    updateDerived();
}

void AuthModel::setName(const QString &name)
{
    setInput(m_name, name, &AuthModel::nameChanged);
}

void AuthModel::setEmail(const QString &email)
{
    setInput(m_email, email, &AuthModel::emailChanged);
}

void AuthModel::setPassword(const QString &password)
{
    setInput(m_password, password, &AuthModel::passwordChanged);
}

void AuthModel::setMfaCode(const QString &code)
{
    setInput(m_mfaCode, code, &AuthModel::mfaCodeChanged);
}

void AuthModel::setInput(QString &field, const QString &value, void (AuthModel::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)();
    updateDerived();
}

bool AuthModel::canSubmit() const
{
    // In sign-in mode "a@b" with "secret" passes, while "12345" counts 5 and fails; sign-up also
    // fails as long as the name is empty.
    return m_email.contains(QLatin1Char('@')) && graphemeCount(m_password) >= 6
        && (m_mode == Mode::SignIn || !m_name.isEmpty());
}

// canSubmit() and canVerify() are computed from the inputs, the mode and the working flag, so
// every setter of those ends here. The cached values limit the signals to real flips: a sixth
// password character can announce canSubmit, a seventh announces nothing.
void AuthModel::updateDerived()
{
    const bool submit = canSubmit();
    if (submit != m_canSubmit) {
        m_canSubmit = submit;
        Q_EMIT canSubmitChanged();
    }
    const bool verify = canVerify();
    if (verify != m_canVerify) {
        m_canVerify = verify;
        Q_EMIT canVerifyChanged();
    }
}

void AuthModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void AuthModel::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
    updateDerived();
}

// step() is derived from whether a token is held, so replacing one token with another emits
// nothing.
void AuthModel::setMfaToken(std::optional<QString> token)
{
    const Step before = step();
    m_mfaToken = std::move(token);
    if (step() != before)
        Q_EMIT stepChanged();
}

void AuthModel::submit()
{
    // canSubmit() ignores m_working, unlike canVerify(), so a running request has to be ruled out
    // separately.
    if (!canSubmit() || m_working || !m_appState)
        return;
    APIClient &api = m_appState->api();
    if (m_mode == Mode::SignUp) {
        const std::optional<QString> name = m_name.isEmpty() ? std::nullopt : std::optional<QString>(m_name);
        runRequest([&api, email = m_email, password = m_password, name]() -> QCoro::Task<Answer> {
            co_return co_await api.signUp(email, password, name);
        });
        return;
    }
    // E-mail and password are captured by value, so later typing or a closed sheet cannot alter a
    // request in flight.
    runRequest([&api, email = m_email, password = m_password]() -> QCoro::Task<Answer> {
        LoginResult result = co_await api.logIn(email, password);
        if (result.kind == LoginResult::Kind::mfaRequired)
            co_return result.mfaToken;
        // A login answer with neither a second-factor demand nor a token makes value() throw,
        // which runRequest() shows as the general message.
        co_return std::move(result.token).value();
    });
}

void AuthModel::verifyCode()
{
    if (!canVerify() || !m_mfaToken || !m_appState)
        return;
    // The code goes as typed: backup codes come in any shape.
    runRequest([&api = m_appState->api(), mfaToken = *m_mfaToken, code = m_mfaCode]() -> QCoro::Task<Answer> {
        co_return co_await api.verifyMfa(mfaToken, code);
    });
}

// Taking the function by value puts it in the coroutine frame, which keeps the lambda's captures
// alive while its task runs. A reference would dangle once submit() returned.
QCoro::Task<void> AuthModel::runRequest(std::function<QCoro::Task<Answer>()> request)
{
    QPointer<AuthModel> self(this);
    QPointer<AppState> app = m_appState;
    setError({});
    setWorking(true);
    try {
        Answer answer = co_await request();
        if (auto *token = std::get_if<TokenResponse>(&answer)) {
            // A sign-in made here takes the place of one still waiting for the
            // browser; one that failed leaves it waiting.
            if (self)
                endWaitingGoogleSignIn();
            // A closed sheet does not cancel the sign-in: the user is signed in all the same.
            if (app)
                co_await app->signIn(std::move(*token));
        } else if (self) {
            // The string is the token of a second-factor step; holding it switches step() to
            // TwoFactor.
            setMfaToken(std::get<QString>(answer));
        }
    } catch (const APIError &error) {
        if (self)
            setError(error.message());
    } catch (...) {
        if (self)
            setError(SomethingWentWrong);
    }
    if (self)
        setWorking(false);
}

void AuthModel::backToSignIn()
{
    setMfaToken(std::nullopt);
    setMfaCode({});
    setError({});
}

void AuthModel::continueWithApple()
{
    AppleSignInSession *apple = m_services ? m_services->apple() : nullptr;
    if (!apple) {
        setError(QStringLiteral("Apple sign-in unavailable. Please try again."));
        return;
    }
    endWaitingGoogleSignIn();
    // start() reports its own failures on a later event-loop turn, so the number is stored here
    // before the failed signal is compared with it.
    m_appleSession = apple->start();
}

QCoro::Task<void> AuthModel::exchangeAppleHandoff(QString handoff)
{
    QPointer<AuthModel> self(this);
    QPointer<AppState> app = m_appState;
    if (!app)
        co_return;
    try {
        TokenResponse token = co_await app->api().exchangeAppleNativeHandoff(handoff);
        if (app)
            co_await app->signIn(std::move(token));
    } catch (...) {
        // The service's own wording is not shown for this route.
        if (self)
            setError(QStringLiteral("Couldn't complete Apple sign-in."));
    }
}

void AuthModel::continueWithGoogle()
{
    // runGoogle() uses m_services and its Google helper unchecked, so both must exist before it
    // starts.
    if (!m_services || !m_services->google() || !m_appState) {
        setError(QStringLiteral("Google sign-in unavailable. Please try again."));
        return;
    }
    runGoogle();
}

QCoro::Task<void> AuthModel::runGoogle()
{
    QPointer<AuthModel> self(this);
    QPointer<AppState> app = m_appState;
    // A press while one waits starts afresh; the component ends the earlier one.
    const quint64 attempt = ++m_googleAttempts;
    m_googleWaiting = true;
    const GoogleSignInOutcome outcome = co_await m_services->google()->signIn();
    // Say press 1 waits and press 2 replaces it: m_googleAttempts is 2 when the first call resumes
    // with attempt 1, so the flag stays set for the second call, which clears it.
    if (self && m_googleAttempts == attempt)
        m_googleWaiting = false;
    if (const auto *failure = std::get_if<GoogleSignInError>(&outcome)) {
        if (self)
            reportGoogleFailure(*failure);
        co_return;
    }
    const auto &account = std::get<GoogleAccount>(outcome);
    if (!account.idToken) {
        if (self)
            setError(QStringLiteral("Google sign-in didn't return a token. Please try again."));
        co_return;
    }
    if (!app)
        co_return;
    try {
        TokenResponse token = co_await app->api().signInWithGoogle(*account.idToken, account.profileName);
        if (app)
            co_await app->signIn(std::move(token));
    } catch (const APIError &error) {
        // Service errors take the same form as Google's own, with 0 as the code when there is no
        // HTTP status, so both share one reporting path.
        if (self)
            reportGoogleFailure({QStringLiteral("quillet.APIError"), error.httpStatus().value_or(0), error.message()});
    } catch (...) {
        if (self)
            reportGoogleFailure({QStringLiteral("quillet.APIError"), 0, SomethingWentWrong});
    }
}

void AuthModel::reportGoogleFailure(const GoogleSignInError &error)
{
    // A cancelled attempt leaves the log and the message line untouched, so ending one on purpose
    // shows no error.
    if (error.code == GoogleSignInError::Cancelled)
        return;
    // The description comes from outside: it is printed as data, never as a format.
    qWarning().noquote() << QStringLiteral("Quillet: Google sign-in failed \u2014 ") + error.domain + QLatin1Char(' ')
            + QString::number(error.code) + QStringLiteral(": ") + error.description;
    setError(QStringLiteral("Couldn't complete Google sign-in: ") + error.description);
}

} // namespace quillet
