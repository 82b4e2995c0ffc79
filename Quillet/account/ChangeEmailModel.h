#pragma once

#include "account/AccountSheetModel.h"

namespace quillet {

/// The change-e-mail sheet: asks the service to mail a confirmation link to
/// the new address (the account's address changes only when it is followed).
class ChangeEmailModel : public AccountSheetModel
{
    Q_OBJECT
    QML_ELEMENT
    /// The account has a password, which must be given to change the address.
    Q_PROPERTY(bool requirePassword READ requirePassword WRITE setRequirePassword NOTIFY requirePasswordChanged)
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY newEmailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
public:
    explicit ChangeEmailModel(QObject *parent = nullptr);

    [[nodiscard]] bool requirePassword() const { return m_requirePassword; }
    void setRequirePassword(bool require);
    [[nodiscard]] const QString &newEmail() const { return m_newEmail; }
    void setNewEmail(const QString &email);
    [[nodiscard]] const QString &password() const { return m_password; }
    void setPassword(const QString &password);

    /// A non-blank address and, where required, a password; no submission running.
    [[nodiscard]] bool canSubmit() const override;

Q_SIGNALS:
    void requirePasswordChanged();
    void newEmailChanged();
    void passwordChanged();

protected:
    QCoro::Task<QString> send(APIClient *api) override;
    [[nodiscard]] QString fallbackError() const override;

private:
    bool m_requirePassword = true;
    QString m_newEmail;
    QString m_password;
};

} // namespace quillet
