#include "library/LibraryNotice.h"

#include <QTimer>

namespace quillet {

LibraryNotice::LibraryNotice(QObject *parent)
    : QObject(parent)
{ }

void LibraryNotice::setDurations(std::chrono::milliseconds success, std::chrono::milliseconds error)
{
    m_successNotice = success;
    m_errorNotice = error;
}

void LibraryNotice::showToast(const QString &text, bool isError)
{
    m_toast = text;
    m_toastIsError = isError;
    Q_EMIT toastChanged();
    // A one-shot clearing per notice, not tied to its text: whatever notice
    // is up when it comes goes.
    QTimer::singleShot(isError ? m_errorNotice : m_successNotice, this, [this] {
        if (m_toast.isEmpty())
            return;
        m_toast.clear();
        Q_EMIT toastChanged();
    });
}

} // namespace quillet
