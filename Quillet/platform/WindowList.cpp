#include "WindowList.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>

namespace quillet::platform {

namespace {

QString classOf(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!reply)
        return {};
    const int length = xcb_get_property_value_length(reply);
    const char *value = static_cast<const char *>(xcb_get_property_value(reply));
    // "instance\0class\0"
    QString result;
    const void *end = std::memchr(value, '\0', size_t(length));
    if (end) {
        const char *cls = static_cast<const char *>(end) + 1;
        const int rest = length - int(cls - value);
        if (rest > 0)
            result = QString::fromUtf8(cls, int(strnlen(cls, size_t(rest))));
    }
    std::free(reply);
    return result;
}

} // namespace

QList<WindowFacts> listWindows()
{
    QList<WindowFacts> windows;
    if (!std::getenv("DISPLAY"))
        return windows;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return windows;
    }
    xcb_ewmh_connection_t ewmh;
    if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr)) {
        xcb_disconnect(c);
        return windows;
    }
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, 0), &list, nullptr)) {
        for (uint32_t i = 0; i < list.windows_len; ++i) {
            const xcb_window_t w = list.windows[i];
            WindowFacts facts;
            uint32_t pid = 0;
            if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, w), &pid, nullptr))
                facts.pid = pid_t(pid);
            facts.wmClass = classOf(c, w);
            xcb_ewmh_get_utf8_strings_reply_t name;
            if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, w), &name, nullptr)) {
                facts.title = QString::fromUtf8(name.strings, int(name.strings_len));
                xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            }
            windows.append(facts);
        }
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(c);
    return windows;
}

} // namespace quillet::platform
