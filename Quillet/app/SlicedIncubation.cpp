#include "app/SlicedIncubation.h"

#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace quillet {

SlicedIncubation::SlicedIncubation(std::chrono::milliseconds slice, QObject *parent)
    : QObject(parent)
    , m_slice(slice)
{ }

void SlicedIncubation::hold()
{
    m_held = true;
}

void SlicedIncubation::releaseAfterFirstFrame(QQuickWindow *window, std::chrono::milliseconds longest)
{
    if (!window) {
        release();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection] {
        QObject::disconnect(*connection);
        release();
    });
    QTimer::singleShot(longest, this, [this, connection] {
        QObject::disconnect(*connection);
        release();
    });
}

void SlicedIncubation::release()
{
    if (!m_held)
        return;
    m_held = false;
    if (incubatingObjectCount() <= 0 || m_queued)
        return;
    // A timer a millisecond away, not a queued call (nor a timer of 0 ms,
    // which Qt turns into one): a queued call runs at the next turn ahead of
    // the timers that fell due during the frame, and so adds a slice to
    // their wait.
    m_queued = true;
    QTimer::singleShot(std::chrono::milliseconds(1), this, &SlicedIncubation::next);
}

void SlicedIncubation::incubatingObjectCountChanged(int count)
{
    if (count <= 0 || m_queued || m_held)
        return;
    // Queued, not run here: a count changes while QML is in the middle of making something.
    m_queued = true;
    QMetaObject::invokeMethod(this, &SlicedIncubation::next, Qt::QueuedConnection);
}

void SlicedIncubation::next()
{
    m_queued = false;
    if (m_held)
        return;
    incubateFor(int(m_slice.count()));
    incubatingObjectCountChanged(incubatingObjectCount());
}

} // namespace quillet
