#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace quillet::platform {

/// One top-level window as the window manager lists it.
struct WindowFacts
{
    pid_t pid = 0;
    QString wmClass; // the class part of WM_CLASS
    QString title;
};

/// The managed top-level windows (EWMH _NET_CLIENT_LIST on X11), in the
/// window manager's order. Empty when there is no X display.
[[nodiscard]] QList<WindowFacts> listWindows();

} // namespace quillet::platform
