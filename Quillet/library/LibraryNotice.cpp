#include "library/LibraryNotice.h"

namespace quillet {

LibraryNotice::LibraryNotice(QObject *parent)
    : QObject(parent)
{
    m_toastTimer.setSingleShot(true);
    connect(&m_toastTimer, &QTimer::timeout, this, [this] {
        m_toast.clear();
        Q_EMIT toastChanged();
    });
}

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
    // One timer for the notice on screen: a new notice gets its full time
    // instead of being cleared early by the timer of the one it replaced.
    m_toastTimer.start(isError ? m_errorNotice : m_successNotice);
}

} // namespace quillet
