#include "platform/PanelFocus.h"

#include <QVariant>
#include <QWindow>

namespace quillet::platform {

void takeFocusOnlyWhenAsked(QWindow &window)
{
    // Qt writes the input hint from this flag as the window is created, and
    // maps a window carrying the property with _NET_WM_USER_TIME 0 at each
    // show; a click on it then asks the window manager for the focus.
    window.setFlag(Qt::WindowDoesNotAcceptFocus, false);
    window.setProperty("_q_showWithoutActivating", true);
}

} // namespace quillet::platform
