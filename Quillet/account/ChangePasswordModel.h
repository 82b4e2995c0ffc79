#pragma once

#include "account/AccountSheetModel.h"

namespace quillet {

/// The change-password sheet, which also sets a first password on an account
/// that signs in another way.
class ChangePasswordModel : public AccountSheetModel
{
    Q_OBJECT
    QML_ELEMENT
    /// The account has a password, which must be given to change it.
    Q_PROPERTY(bool requireCurrent READ requireCurrent WRITE setRequireCurrent NOTIFY requireCurrentChanged)
    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY currentPasswordChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
public:
    explicit ChangePasswordModel(QObject *parent = nullptr);

    [[nodiscard]] bool requireCurrent() const { return m_requireCurrent; }
    void setRequireCurrent(bool require);
    [[nodiscard]] const QString &currentPassword() const { return m_currentPassword; }
    void setCurrentPassword(const QString &password);
    [[nodiscard]] const QString &newPassword() const { return m_newPassword; }
    void setNewPassword(const QString &password);

    /// A new password of at least 8 characters (as the user sees them) and,
    /// where required, the current one; no submission running.
    [[nodiscard]] bool canSubmit() const override;

Q_SIGNALS:
    void requireCurrentChanged();
    void currentPasswordChanged();
    void newPasswordChanged();

protected:
    QCoro::Task<QString> send(APIClient *api) override;
    [[nodiscard]] QString fallbackError() const override;

private:
    bool m_requireCurrent = true;
    QString m_currentPassword;
    QString m_newPassword;
};

} // namespace quillet
