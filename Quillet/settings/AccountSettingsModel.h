#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

class AppState;
class UrlOpener;

/// The account and security cards: who is signed in, signing out, deleting
/// the account, the e-mail confirmation and pending change, and the link to
/// the two-factor settings on the web. Every request goes through the
/// application state's client; after a change the user is fetched again.
class AccountSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
    /// The name row's value: the user's name, or "—" when the user has none.
    Q_PROPERTY(QString nameText READ nameText NOTIFY userChanged)
    Q_PROPERTY(QString email READ email NOTIFY userChanged)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY userChanged)
    /// The address an e-mail change waits to confirm; empty for none.
    Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY userChanged)
    Q_PROPERTY(bool hasPendingEmail READ hasPendingEmail NOTIFY userChanged)
    /// Signs in with a password (also true when nobody is signed in, so sheets ask for it).
    Q_PROPERTY(bool isPasswordAccount READ isPasswordAccount NOTIFY userChanged)
    Q_PROPERTY(bool totpEnabled READ totpEnabled NOTIFY userChanged)
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount NOTIFY deletingChanged)
    Q_PROPERTY(QString deleteAccountError READ deleteAccountError NOTIFY deletingChanged)
    Q_PROPERTY(bool isRequestingVerification READ isRequestingVerification NOTIFY verificationChanged)
    Q_PROPERTY(QString verificationMessage READ verificationMessage NOTIFY verificationChanged)
public:
    static inline const QString deleteFailedText = QStringLiteral("Couldn't delete your account. Please try again.");
    static inline const QString alreadyConfirmedText = QStringLiteral("Already confirmed.");
    static inline const QString sentText = QStringLiteral("Sent \u2014 check your inbox.");
    static inline const QString sendFailedText = QStringLiteral("Couldn't send it \u2014 try again.");

    AccountSettingsModel(AppState *appState, UrlOpener *urls, QObject *parent = nullptr);
    ~AccountSettingsModel() override;

    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString email() const;
    [[nodiscard]] bool emailVerified() const;
    [[nodiscard]] QString pendingEmail() const;
    [[nodiscard]] bool hasPendingEmail() const;
    [[nodiscard]] bool isPasswordAccount() const;
    [[nodiscard]] bool totpEnabled() const;
    [[nodiscard]] bool isDeletingAccount() const { return m_isDeleting; }
    [[nodiscard]] QString deleteAccountError() const { return m_deleteError; }
    [[nodiscard]] bool isRequestingVerification() const { return m_isRequestingVerification; }
    [[nodiscard]] QString verificationMessage() const { return m_verificationMessage; }

    /// Forgets the stored token and signs out on this computer; tells the service nothing.
    Q_INVOKABLE void signOut();
    /// Deletes the account on the service, then signs out as above.
    QCoro::Task<void> deleteAccount();
    QCoro::Task<void> requestVerificationEmail();
    /// Asks the service to drop the pending address (a failure is ignored), then re-reads the user.
    QCoro::Task<void> cancelPendingEmailChange();
    /// Re-reads the user after a sheet changed the account.
    Q_INVOKABLE void refreshUserAfterSheet();
    /// Opens the service's web settings, where two-factor authentication is managed.
    Q_INVOKABLE void openTwoFactorSettings();

    Q_INVOKABLE void deleteAccountLater();
    Q_INVOKABLE void requestVerificationEmailLater();
    Q_INVOKABLE void cancelPendingEmailChangeLater();

Q_SIGNALS:
    void userChanged();
    void deletingChanged();
    void verificationChanged();

private:
    /// Forgets the stored token and the workspaces, and signs `appState` out.
    static void leaveAccount(AppState *appState);

    QPointer<AppState> m_appState;
    UrlOpener *m_urls = nullptr;
    bool m_isDeleting = false;
    QString m_deleteError;
    bool m_isRequestingVerification = false;
    QString m_verificationMessage;
};

} // namespace quillet
