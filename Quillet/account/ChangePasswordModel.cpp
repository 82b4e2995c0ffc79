/*
 * Gathers the inputs of a password change, decides when they are complete and passes them to the
 * service. The rules on length and on the current password are applied only in canSubmit; send
 * passes on what it finds without checking again.
 */
#include "account/ChangePasswordModel.h"

#include "service/APIClient.h"
#include "account/TextRules.h"

namespace quillet {

ChangePasswordModel::ChangePasswordModel(QObject *parent)
    : AccountSheetModel(900, parent)
{ }

void ChangePasswordModel::setRequireCurrent(bool require)
{
    setInput(m_requireCurrent, require, &ChangePasswordModel::requireCurrentChanged);
}

void ChangePasswordModel::setCurrentPassword(const QString &password)
{
    setInput(m_currentPassword, password, &ChangePasswordModel::currentPasswordChanged);
}

void ChangePasswordModel::setNewPassword(const QString &password)
{
    setInput(m_newPassword, password, &ChangePasswordModel::newPasswordChanged);
}

bool ChangePasswordModel::canSubmit() const
{
    // Graphemes are counted rather than UTF-16 units, so one emoji joined from several code points
    // counts as 1 of the 8.
    return graphemeCount(m_newPassword) >= 8 && (!m_requireCurrent || !m_currentPassword.isEmpty()) && !submitting();
}

QCoro::Task<QString> ChangePasswordModel::send(APIClient *api)
{
    // When no current password is required, nullopt is passed instead of an empty string, and text
    // left in the field stays out of the request.
    const std::optional<QString> current = m_requireCurrent ? std::optional<QString>(m_currentPassword) : std::nullopt;
    co_await api->changePassword(current, m_newPassword);
    co_return QStringLiteral("Password updated.");
}

QString ChangePasswordModel::fallbackError() const
{
    return QStringLiteral("Couldn't change your password.");
}

} // namespace quillet
