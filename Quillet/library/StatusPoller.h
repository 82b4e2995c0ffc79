#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace quillet {

/// Asks for a refresh while a list still shows recordings the service is
/// working on (of their statuses), or after a load failed (of the list):
/// first after a few seconds, then less and less often, and not at all once
/// everything listed is final or the list is not on screen.
class StatusPoller : public QObject
{
    Q_OBJECT
public:
    explicit StatusPoller(QObject *parent = nullptr);

    /// The first wait, and the longest one the waits grow to.
    void setIntervals(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    /// Whether the list is on screen; polling pauses while it is not.
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    /// Called whenever the statuses listed change, with whether any of them
    /// is still in progress.
    void update(bool anyUnfinished);
    /// Called after each load with whether it failed: what is listed is then
    /// out of date, so it asks again, whatever the statuses listed.
    void setFailed(bool failed);
    [[nodiscard]] bool isPolling() const { return m_timer.isActive(); }

Q_SIGNALS:
    /// Time to reload.
    void due();

private:
    void schedule();

    QTimer m_timer;
    std::chrono::milliseconds m_first {3000};
    std::chrono::milliseconds m_longest {60000};
    std::chrono::milliseconds m_next {3000};
    bool m_active = true;
    bool m_unfinished = false;
    bool m_failed = false;
};

} // namespace quillet
