#include "WindowList.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>

#include <cstdlib>
#include <utility>

namespace quillet::platform {

namespace {

// One property of `window`: its type and its bytes (8-bit formats only).
std::pair<xcb_atom_t, QByteArray> propertyOf(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
    xcb_atom_t type, uint32_t longs)
{
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longs), nullptr);
    if (!reply)
        return {XCB_NONE, {}};
    std::pair<xcb_atom_t, QByteArray> result {reply->type, {}};
    if (reply->format == 8)
        result.second = QByteArray(
            static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

QString classOf(xcb_connection_t *c, xcb_window_t window)
{
    // "instance\0class\0"
    const QByteArray value = propertyOf(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256).second;
    const qsizetype end = value.indexOf('\0');
    if (end < 0)
        return {};
    const QByteArray cls = value.mid(end + 1);
    const qsizetype stop = cls.indexOf('\0');
    return QString::fromUtf8(stop < 0 ? cls : cls.left(stop));
}

// The title of a window that sets only the older WM_NAME (Latin-1 as STRING,
// else UTF-8), not _NET_WM_NAME.
QString legacyNameOf(xcb_connection_t *c, xcb_window_t window)
{
    const auto [type, value] = propertyOf(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    return type == XCB_ATOM_STRING ? QString::fromLatin1(value) : QString::fromUtf8(value);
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
            } else {
                facts.title = legacyNameOf(c, w);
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
