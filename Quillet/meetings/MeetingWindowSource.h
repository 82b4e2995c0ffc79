#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

namespace quillet {

/// One on-screen window with the identity of the application that owns it.
struct OwnedWindow
{
    /// The owning process; 0 when the window does not say.
    pid_t pid = 0;
    /// The application identity (desktop-entry id, window class or executable).
    QString identity;
    QString title;
};

/// Where meeting detection reads windows and running applications from: the
/// X11 window list and /proc, or a table in tests. Both run on worker
/// threads, possibly at once.
class MeetingWindowSource
{
public:
    virtual ~MeetingWindowSource() = default;
    /// The windows on screen in the window manager's order (none minimised or
    /// on another desktop); none when no window list can be read (no display,
    /// no window manager).
    [[nodiscard]] virtual std::optional<QList<OwnedWindow>> windows() = 0;
    /// Whether the application `identity` runs: it has a window, on screen or
    /// not, or one of its processes is alive.
    [[nodiscard]] virtual bool isApplicationRunning(const QString &identity) = 0;
};

/// The desktop's windows (EWMH client list) named by the identity resolver.
[[nodiscard]] std::unique_ptr<MeetingWindowSource> makeDesktopWindowSource();

/// A window source for tests: the windows and applications the test puts in.
class FakeWindowSource : public MeetingWindowSource
{
public:
    /// The applications running from now on.
    void setRunning(QList<QString> identities)
    {
        std::lock_guard lock(m_lock);
        m_running = std::move(identities);
    }
    /// The windows listed from now on; none for a window list that can't be read.
    void show(std::optional<QList<OwnedWindow>> windows)
    {
        std::lock_guard lock(m_lock);
        m_shown = std::move(windows);
    }
    std::optional<QList<OwnedWindow>> windows() override
    {
        std::lock_guard lock(m_lock);
        return m_shown;
    }
    bool isApplicationRunning(const QString &identity) override
    {
        std::lock_guard lock(m_lock);
        return m_running.contains(identity);
    }

private:
    std::mutex m_lock;
    std::optional<QList<OwnedWindow>> m_shown = QList<OwnedWindow> {};
    QList<QString> m_running;
};

} // namespace quillet
