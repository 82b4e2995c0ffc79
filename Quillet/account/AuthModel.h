#pragma once

#include "account/AccountServices.h"
#include "session/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace quillet {

struct GoogleSignInError;

/// The sign-in sheet: e-mail sign-in or sign-up, the two-factor code step,
/// and the Apple and Google routes, all reporting into one message line.
/// Every success ends in `AppState::signIn`; the sheet never closes itself.
class AuthModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged REQUIRED)
    Q_PROPERTY(quillet::AccountServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString mfaCode READ mfaCode WRITE setMfaCode NOTIFY mfaCodeChanged)
    /// The one message line; empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY canVerifyChanged)
public:
    enum class Mode { SignIn, SignUp };
    Q_ENUM(Mode)
    /// What the card shows: the credentials form, or the code step.
    enum class Step { Credentials, TwoFactor };
    Q_ENUM(Step)

    explicit AuthModel(QObject *parent = nullptr);
    ~AuthModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] AccountServices *services() const { return m_services; }
    void setServices(AccountServices *services);

    [[nodiscard]] Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    [[nodiscard]] Step step() const { return m_mfaToken ? Step::TwoFactor : Step::Credentials; }
    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &mfaCode() const { return m_mfaCode; }
    void setMfaCode(const QString &code);
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool working() const { return m_working; }

    /// An at sign in the e-mail, a password of at least 6 characters (as the
    /// user sees them) and, for a new account, a name. Nothing is trimmed.
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool canVerify() const { return !m_mfaCode.isEmpty() && !m_working; }

    /// Signs in or creates the account; does nothing unless the form can be
    /// submitted and no request runs.
    Q_INVOKABLE void submit();
    /// Sends the two-factor code with the sign-in's one-time token.
    Q_INVOKABLE void verifyCode();
    /// Leaves the code step for the form, which keeps what was typed.
    Q_INVOKABLE void backToSignIn();
    /// Opens Apple's sign-in in the browser; the answer comes back through the app's link.
    Q_INVOKABLE void continueWithApple();
    /// Runs Google sign-in in the browser.
    Q_INVOKABLE void continueWithGoogle();

Q_SIGNALS:
    void appStateChanged();
    void servicesChanged();
    void modeChanged();
    void stepChanged();
    void nameChanged();
    void emailChanged();
    void passwordChanged();
    void mfaCodeChanged();
    void errorChanged();
    void workingChanged();
    void canSubmitChanged();
    void canVerifyChanged();

private:
    /// What a sign-in request ends in: a session, or the token of a second-factor step.
    using Answer = std::variant<TokenResponse, QString>;
    QCoro::Task<void> runRequest(std::function<QCoro::Task<Answer>()> request);
    QCoro::Task<void> runGoogle();
    QCoro::Task<void> exchangeAppleHandoff(QString handoff);
    void reportGoogleFailure(const GoogleSignInError &error);
    /// Ends this sheet's Google sign-in while it waits for the browser.
    void endWaitingGoogleSignIn();

    void setInput(QString &field, const QString &value, void (AuthModel::*changed)());
    void setError(const QString &error);
    void setWorking(bool working);
    void setMfaToken(std::optional<QString> token);
    void updateDerived();

    QPointer<AppState> m_appState;
    QPointer<AccountServices> m_services;
    Mode m_mode = Mode::SignIn;
    QString m_name;
    QString m_email;
    QString m_password;
    QString m_mfaCode;
    std::optional<QString> m_mfaToken;
    QString m_error;
    bool m_working = false;
    bool m_canSubmit = false;
    bool m_canVerify = false;
    std::optional<quint64> m_appleSession;
    // This sheet's Google sign-in waits for the browser; the newest press counts.
    bool m_googleWaiting = false;
    quint64 m_googleAttempts = 0;
};

} // namespace quillet
