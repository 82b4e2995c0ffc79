/*
 * Carries one account change from button press to closing sheet. submit() checks the subclass's
 * canSubmit() and starts run(), which awaits the subclass's send() and then shows the error or the
 * success line. After a success it emits done, waits out the pause and asks for dismissal.
 */
#include "account/AccountSheetModel.h"

#include "session/AppState.h"
#include "service/APIError.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace quillet {

AccountSheetModel::AccountSheetModel(int successPause, QObject *parent)
    : QObject(parent)
    , m_successPause(successPause)
{ }

AccountSheetModel::~AccountSheetModel() = default;

void AccountSheetModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void AccountSheetModel::setSuccessPause(int milliseconds)
{
    if (m_successPause == milliseconds)
        return;
    m_successPause = milliseconds;
    Q_EMIT successPauseChanged();
}

// canSubmit() is computed, so the last announced value is kept and the signal goes out only when
// the answer flips.
void AccountSheetModel::inputsChanged()
{
    const bool can = canSubmit();
    if (can != m_canSubmit) {
        m_canSubmit = can;
        Q_EMIT canSubmitChanged();
    }
}

void AccountSheetModel::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
    // A subclass's canSubmit() may read submitting(), so the answer is checked again.
    inputsChanged();
}

void AccountSheetModel::submit()
{
    if (!canSubmit() || !m_appState)
        return;
    run();
}

QCoro::Task<void> AccountSheetModel::run()
{
    // The coroutine can outlive the model: after each wait this pointer is checked before any
    // member is touched.
    QPointer<AccountSheetModel> self(this);
    setSubmitting(true);
    if (!m_errorMessage.isEmpty()) {
        m_errorMessage.clear();
        Q_EMIT errorMessageChanged();
    }
    QString success;
    QString failure;
    try {
        success = co_await send(&m_appState->api());
    } catch (const APIError &error) {
        failure = error.message();
    } catch (...) {
        failure = fallbackError();
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_errorMessage = failure;
        Q_EMIT errorMessageChanged();
        setSubmitting(false);
        co_return;
    }
    m_successMessage = success;
    Q_EMIT successMessageChanged();
    Q_EMIT done();
    if (!self)
        co_return;
    // The success line stays up for a moment; the sheet stays busy meanwhile.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(m_successPause);
    co_await pause;
    if (!self)
        co_return;
    // A handler of this signal may delete the model along with the sheet, hence the check after
    // it.
    Q_EMIT dismissRequested();
    if (self)
        setSubmitting(false);
}

} // namespace quillet
