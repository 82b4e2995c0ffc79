#pragma once

class QWindow;

namespace quillet::platform {

/// Makes `window` a panel that takes the keyboard only when asked: showing it
/// leaves the focus where it is (on X11 it is mapped with a zero user time,
/// which tells the window manager not to focus it, every time it is shown),
/// but it accepts the focus (WM_HINTS input true) when it is clicked or the
/// window manager activates it. Call before the window is first shown.
void takeFocusOnlyWhenAsked(QWindow &window);

} // namespace quillet::platform
