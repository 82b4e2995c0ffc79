#pragma once

// StatusArea: a desktop's status area on the journeys' session bus (the
// StatusNotifierWatcher a panel runs, with a host registered), so the app
// shows its tray icon there; clickIcon() is the call the panel makes when
// the user clicks the icon.
//
// Qt decides once per process whether the desktop has a status area, when
// the first tray icon is made: make the StatusArea before the first journey
// of the program starts the app (in initTestCase), and keep it to the end.

#include <QDBusConnection>
#include <QString>

#include <memory>

class QThread;

namespace quillet::test {

class StatusNotifierWatcher;

class StatusArea
{
public:
    StatusArea();
    ~StatusArea();
    StatusArea(const StatusArea &) = delete;
    StatusArea &operator=(const StatusArea &) = delete;

    /// Whether the watcher holds its name on the session bus.
    [[nodiscard]] bool isRunning() const { return m_running; }
    /// The newest icon still on the bus; empty when none.
    [[nodiscard]] QString icon() const;
    /// Clicks the newest icon (its Activate call); false when there is none.
    bool clickIcon() const;

private:
    std::unique_ptr<QThread> m_thread;
    StatusNotifierWatcher *m_watcher = nullptr; // lives on m_thread
    QDBusConnection m_bus;
    bool m_running = false;
};

} // namespace quillet::test
