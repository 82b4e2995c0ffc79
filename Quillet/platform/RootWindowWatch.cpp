/*
 * Finds the root window of the first screen on the toolkit's X11 connection, interns an atom and
 * widens the events selected there. Both replies are waited for, and the caller gets window and
 * atom together or two zeros.
 */
#include "platform/RootWindowWatch.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quillet::platform {

RootWindowWatch watchRootWindow(const char *atomName, uint32_t eventMask)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    RootWindowWatch watch;
    watch.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(atomName)), atomName), nullptr);
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, watch.root), nullptr);
    if (atom && attributes) {
        watch.atom = atom->atom;
        // The toolkit listens to the root window on this same connection:
        // its mask is kept and ours added.
        if ((attributes->your_event_mask & eventMask) != eventMask) {
            // The server replaces a client's mask as a whole, so sending only the new bits would
            // drop the toolkit's: 0b0101 held and 0b0010 asked must go out as 0b0111.
            const uint32_t mask = attributes->your_event_mask | eventMask;
            xcb_change_window_attributes(connection, watch.root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
    }
    // Replies belong to the caller; a failed one is null, which free accepts.
    std::free(atom);
    std::free(attributes);
    return watch.atom ? watch : RootWindowWatch {};
}

} // namespace quillet::platform
