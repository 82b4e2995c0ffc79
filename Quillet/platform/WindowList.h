#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace quillet::platform {

/// One top-level window as the window manager lists it.
struct WindowFacts
{
    pid_t pid = 0;
    QString wmClass; // the class part of WM_CLASS
    QString title;
    /// Neither minimised (_NET_WM_STATE_HIDDEN) nor on another desktop than
    /// the current one; a window on all desktops is on every one.
    bool onScreen = true;
};

/// Reads the managed top-level windows over one X connection kept open for
/// the life of the lister: a poll costs a few pipelined requests, not a new
/// connection and three round trips per window. A connection the server
/// dropped (it quit or restarted) is replaced at the next call. Calls from
/// several threads take turns.
class WindowLister
{
public:
    /// Reads the X server `display` names (":1"); `$DISPLAY` when empty.
    explicit WindowLister(QByteArray display = {});
    ~WindowLister();
    WindowLister(const WindowLister &) = delete;
    WindowLister &operator=(const WindowLister &) = delete;

    /// The EWMH _NET_CLIENT_LIST in the window manager's order, those off
    /// screen included; empty when no X server answers.
    [[nodiscard]] QList<WindowFacts> list();
    /// How many connections this lister has established so far.
    [[nodiscard]] int connectionsOpened() const;

    /// The lister of the whole process, on `$DISPLAY`.
    [[nodiscard]] static WindowLister &shared();

private:
    struct Connection;
    bool ensureConnected();
    QList<WindowFacts> read();

    const QByteArray m_display;
    mutable std::mutex m_lock;
    std::unique_ptr<Connection> m_connection;
    int m_opened = 0;
};

/// Whether the desktop session is Wayland's: its native windows are in no
/// X11 window list, only those of applications running through XWayland.
[[nodiscard]] bool isWaylandSession();

/// The managed top-level windows (EWMH _NET_CLIENT_LIST on X11), in the
/// window manager's order, those off screen included, through the shared
/// lister. Empty when there is no X display.
[[nodiscard]] QList<WindowFacts> listWindows();

} // namespace quillet::platform
