/*
 * Asks the service to move the account to a new e-mail address, built on AccountSheetModel. Each
 * setter stores its value through setInput(), which re-evaluates canSubmit(); the base's run()
 * then awaits send() and shows its line for 1.2 seconds by default before asking to close.
 */
#include "account/ChangeEmailModel.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "core/TextTrim.h"

namespace quillet {

ChangeEmailModel::ChangeEmailModel(QObject *parent)
    : AccountSheetModel(1200, parent)
{ }

void ChangeEmailModel::setRequirePassword(bool require)
{
    setInput(m_requirePassword, require, &ChangeEmailModel::requirePasswordChanged);
}

void ChangeEmailModel::setNewEmail(const QString &email)
{
    setInput(m_newEmail, email, &ChangeEmailModel::newEmailChanged);
}

void ChangeEmailModel::setPassword(const QString &password)
{
    setInput(m_password, password, &ChangeEmailModel::passwordChanged);
}

bool ChangeEmailModel::canSubmit() const
{
    return !trimSpacesAndTabs(m_newEmail).isEmpty() && (!m_requirePassword || !m_password.isEmpty()) && !submitting();
}

QCoro::Task<QString> ChangeEmailModel::send(APIClient *api)
{
    // Both inputs are read before the wait, so nothing here touches the model after it, even if
    // the sheet has closed.
    const QString address = trimSpacesAndTabs(m_newEmail);
    const std::optional<QString> password = m_requirePassword ? std::optional<QString>(m_password) : std::nullopt;
    const EmailChangeResult result = co_await api->changeEmail(address, password);
    // An answer that says the change was not made is no confirmation.
    if (!result.ok)
        throw std::runtime_error("e-mail change refused");
    co_return QStringLiteral("Confirmation sent to %1.").arg(result.pendingEmail);
}

// Shown for anything but an APIError, such as the refusal thrown in send().
QString ChangeEmailModel::fallbackError() const
{
    return QStringLiteral("Couldn't change your email.");
}

} // namespace quillet
