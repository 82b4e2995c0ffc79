#include "library/StatusPoller.h"

#include <algorithm>

namespace quillet {

StatusPoller::StatusPoller(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Each wait half as long again as the last, up to the longest.
        m_next = std::min(m_next + m_next / 2, m_longest);
        Q_EMIT due();
    });
}

void StatusPoller::setIntervals(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_first = first;
    m_next = first;
    m_longest = std::max(first, longest);
}

void StatusPoller::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Coming back on screen shows fresh statuses soon, not after a long back-off.
    m_next = m_first;
    schedule();
}

void StatusPoller::update(bool anyUnfinished)
{
    if (!anyUnfinished)
        m_next = m_first;
    m_unfinished = anyUnfinished;
    schedule();
}

void StatusPoller::setFailed(bool failed)
{
    m_failed = failed;
    schedule();
}

void StatusPoller::schedule()
{
    if (m_active && (m_unfinished || m_failed)) {
        if (!m_timer.isActive())
            m_timer.start(m_next);
    } else {
        m_timer.stop();
    }
}

} // namespace quillet
