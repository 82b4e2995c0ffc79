/*
 * Presents the signed-in user to the settings screen and runs the account requests as coroutines.
 * The user getters read straight from the application state and store nothing, so its
 * authStateChanged is passed on as userChanged. Deleting the account and asking for a verification
 * mail each hold a flag from before the request until its answer, which turns away a second call.
 * The model may be destroyed while a request is out, so these coroutines touch members afterwards
 * only once a guard pointer shows it is still there.
 */
#include "settings/AccountSettingsModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "core/TokenStore.h"
#include "platform/UrlOpener.h"
#include "core/WebLinks.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccountSettings, "com.quillet.macos.accountSettings")

namespace quillet {

AccountSettingsModel::AccountSettingsModel(AppState *appState, UrlOpener *urls, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_urls(urls)
{
    if (appState)
        connect(appState, &AppState::authStateChanged, this, &AccountSettingsModel::userChanged);
}

AccountSettingsModel::~AccountSettingsModel() = default;

// The user is checked as well as the sign-in state, because the getters below dereference it as
// soon as this returns true.
bool AccountSettingsModel::signedIn() const
{
    return m_appState && m_appState->isSignedIn() && m_appState->user();
}

QString AccountSettingsModel::nameText() const
{
    if (!signedIn())
        return {};
    // An empty name is shown empty; only a missing one gets the dash.
    return m_appState->user()->name.value_or(QStringLiteral("\u2014"));
}

QString AccountSettingsModel::email() const
{
    return signedIn() ? m_appState->user()->email : QString();
}

// Unlike totpEnabled, this answers true with nobody signed in, so false always means a present
// user whose address is unverified.
bool AccountSettingsModel::emailVerified() const
{
    return !signedIn() || m_appState->user()->emailVerified;
}

QString AccountSettingsModel::pendingEmail() const
{
    return signedIn() ? m_appState->user()->pendingEmail.value_or(QString()) : QString();
}

bool AccountSettingsModel::hasPendingEmail() const
{
    return signedIn() && m_appState->user()->pendingEmail.has_value();
}

bool AccountSettingsModel::isPasswordAccount() const
{
    return !signedIn() || m_appState->user()->authProvider == u"password";
}

bool AccountSettingsModel::totpEnabled() const
{
    return signedIn() && m_appState->user()->totpEnabled;
}

void AccountSettingsModel::leaveAccount(AppState *appState)
{
    if (!appState)
        return;
    // The keyring answers later and the session ends either way; a token it
    // kept would sign the user back in at the next launch, so they are told.
    if (TokenStore *tokens = appState->tokenStore()) {
        // The callback is bound to the application state and not to a model, since this static
        // method also runs after the model that asked for a deletion is gone.
        QCoro::connect(tokens->remove(), appState, [appState](bool removed) {
            if (!removed)
                appState->noteSessionStillStored();
        });
    }
    appState->forgetOrgs();
    appState->signOutLater();
}

void AccountSettingsModel::signOut()
{
    leaveAccount(m_appState);
}

QCoro::Task<void> AccountSettingsModel::deleteAccount()
{
    if (!m_appState || m_isDeleting)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    // A copy in the coroutine's frame, because m_appState can't be read any more if the model is
    // destroyed during the request.
    QPointer<AppState> appState = m_appState;
    m_isDeleting = true;
    m_deleteError.clear();
    Q_EMIT deletingChanged();
    bool deleted = false;
    try {
        co_await appState->api().deleteAccount();
        deleted = true;
    } catch (const std::exception &) {
        qCInfo(lcAccountSettings) << "deleting the account failed";
    }
    if (self) {
        // Flag and error are both set before the one signal that announces them, so a listener
        // reads the two values of the same outcome.
        m_isDeleting = false;
        if (!deleted)
            m_deleteError = deleteFailedText;
        Q_EMIT deletingChanged();
    }
    // The account is gone whatever became of the screen that asked: the
    // session ends with it.
    if (deleted)
        leaveAccount(appState);
}

QCoro::Task<void> AccountSettingsModel::requestVerificationEmail()
{
    if (!m_appState || m_isRequestingVerification)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    m_isRequestingVerification = true;
    Q_EMIT verificationChanged();
    QString message;
    try {
        const VerificationRequestResult result = co_await m_appState->api().requestEmailVerification();
        // An answer without alreadyVerified counts as false and gives the sent text.
        message = result.alreadyVerified.value_or(false) ? alreadyConfirmedText : sentText;
    } catch (const std::exception &) {
        message = sendFailedText;
    }
    if (!self)
        co_return;
    m_isRequestingVerification = false;
    m_verificationMessage = message;
    Q_EMIT verificationChanged();
}

QCoro::Task<void> AccountSettingsModel::cancelPendingEmailChange()
{
    if (!m_appState)
        co_return;
    QPointer<AppState> appState = m_appState;
    try {
        co_await appState->api().cancelPendingEmailChange();
    } catch (const std::exception &) {
        qCInfo(lcAccountSettings) << "cancelling the pending e-mail change failed";
    }
    // Runs after a failed request too, so the user shown matches what the service holds. A model
    // destroyed meanwhile doesn't stop it; only a vanished application state does.
    if (appState)
        co_await appState->refreshUser();
}

void AccountSettingsModel::refreshUserAfterSheet()
{
    if (m_appState)
        m_appState->refreshUserLater();
}

void AccountSettingsModel::openTwoFactorSettings()
{
    if (!m_appState || !m_urls)
        return;
    // Without a link for this base URL nothing is opened.
    if (const std::optional<QUrl> link = makeWebLink(QStringLiteral("/app/settings"), m_appState->baseURL()))
        m_urls->open(*link);
}

void AccountSettingsModel::deleteAccountLater()
{
    // A task starts running when its coroutine is called, so the deletion is already under way
    // here. The empty callback is tied to this model and is dropped with it, while the coroutine
    // itself runs on to its end.
    QCoro::connect(deleteAccount(), this, [] {});
}

void AccountSettingsModel::requestVerificationEmailLater()
{
    QCoro::connect(requestVerificationEmail(), this, [] {});
}

void AccountSettingsModel::cancelPendingEmailChangeLater()
{
    QCoro::connect(cancelPendingEmailChange(), this, [] {});
}

} // namespace quillet
