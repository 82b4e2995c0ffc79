/*
 * Reads the window manager's client list over xcb and turns each window into a process id, class,
 * title and on-screen flag. list() takes the lock and calls read(), which has ensureConnected()
 * open or replace the connection before it sends anything. Requests are sent in one pass and their
 * cookies kept, then a second pass collects the replies in the same order. read() and
 * ensureConnected() take no lock themselves, so they rely on list() holding it.
 */
#include "platform/WindowList.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <vector>

namespace quillet::platform {

struct WindowLister::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_ewmh_connection_t ewmh {};
    bool atomsReady = false;

    ~Connection()
    {
        if (atomsReady)
            xcb_ewmh_connection_wipe(&ewmh);
        if (c)
            xcb_disconnect(c);
    }
    // xcb_connect returns a connection object even when it fails, so the error state has to be
    // asked for as well as null.
    [[nodiscard]] bool broken() const { return !c || xcb_connection_has_error(c); }
};

namespace {

// The bytes of an 8-bit property reply with its type; frees the reply.
std::pair<xcb_atom_t, QByteArray> takeProperty(xcb_get_property_reply_t *reply)
{
    if (!reply)
        return {XCB_NONE, {}};
    std::pair<xcb_atom_t, QByteArray> result {reply->type, {}};
    // Only with format 8 is the value length a count of bytes; other formats give the type with no
    // bytes.
    if (reply->format == 8)
        result.second = QByteArray(
            static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr uint32_t allDesktops = 0xFFFFFFFF;

// "instance\0class\0" → class
QString classFrom(const QByteArray &value)
{
    // With "xterm\0XTerm\0", end is 5, cls is "XTerm\0" and stop is 5, which leaves "XTerm". A
    // missing last NUL is tolerated, a missing first one gives an empty class.
    const qsizetype end = value.indexOf('\0');
    if (end < 0)
        return {};
    const QByteArray cls = value.mid(end + 1);
    const qsizetype stop = cls.indexOf('\0');
    return QString::fromUtf8(stop < 0 ? cls : cls.left(stop));
}

} // namespace

WindowLister::WindowLister(QByteArray display)
    : m_display(std::move(display))
{ }

// Defined here because the unique_ptr needs the complete Connection type to delete it.
WindowLister::~WindowLister() = default;

WindowLister &WindowLister::shared()
{
    static WindowLister lister;
    return lister;
}

int WindowLister::connectionsOpened() const
{
    std::lock_guard lock(m_lock);
    return m_opened;
}

bool WindowLister::ensureConnected()
{
    if (m_connection && !m_connection->broken())
        return true;
    m_connection.reset();
    if (m_display.isEmpty() && !std::getenv("DISPLAY"))
        return false;
    auto connection = std::make_unique<Connection>();
    connection->c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (connection->broken())
        return false;
    if (!xcb_ewmh_init_atoms_replies(&connection->ewmh, xcb_ewmh_init_atoms(connection->c, &connection->ewmh), nullptr))
        return false;
    connection->atomsReady = true;
    // Stored only once its atoms are ready; on the early returns above the local object closes
    // itself and the next call tries again.
    m_connection = std::move(connection);
    ++m_opened;
    return true;
}

QList<WindowFacts> WindowLister::list()
{
    std::lock_guard lock(m_lock);
    // There is one retry at most; if reconnecting fails too, the result is empty.
    QList<WindowFacts> windows = read();
    // The server went away since the last call (or during this one): a
    // restarted server is read on a new connection at once.
    if (m_connection && m_connection->broken())
        windows = read();
    return windows;
}

QList<WindowFacts> WindowLister::read()
{
    QList<WindowFacts> windows;
    if (!ensureConnected())
        return windows;
    xcb_connection_t *c = m_connection->c;
    xcb_ewmh_connection_t *ewmh = &m_connection->ewmh;
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, 0), &list, nullptr))
        return windows;
    // Every request goes out before the first answer is read: one round trip
    // for all windows, two when some window sets only the older WM_NAME.
    const xcb_get_property_cookie_t currentDesktopAsked = xcb_ewmh_get_current_desktop(ewmh, 0);
    struct Asked
    {
        xcb_window_t window;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t wmClass;
        xcb_get_property_cookie_t name;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t desktop;
    };
    std::vector<Asked> asked;
    asked.reserve(list.windows_len);
    for (uint32_t i = 0; i < list.windows_len; ++i) {
        const xcb_window_t w = list.windows[i];
        // Property lengths count 32-bit units, so 256 lets up to 1024 bytes of WM_CLASS through.
        asked.push_back(
            {w, xcb_ewmh_get_wm_pid(ewmh, w), xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                xcb_ewmh_get_wm_name(ewmh, w), xcb_ewmh_get_wm_state(ewmh, w), xcb_ewmh_get_wm_desktop(ewmh, w)});
    }
    // The window ids were copied into `asked`, so the list's reply can go.
    xcb_ewmh_get_windows_reply_wipe(&list);
    // Without desktops every window is on the one there is.
    uint32_t currentDesktop = 0;
    const bool hasDesktops = xcb_ewmh_get_current_desktop_reply(ewmh, currentDesktopAsked, &currentDesktop, nullptr);
    // Index into `windows` and the pending WM_NAME request. The index is taken before the append:
    // a third window without a _NET_WM_NAME is noted as 2.
    std::vector<std::pair<qsizetype, xcb_get_property_cookie_t>> legacy;
    windows.reserve(qsizetype(asked.size()));
    for (const Asked &a : asked) {
        WindowFacts facts;
        // A window that closed after being listed still gets an entry, with pid 0, an empty class
        // and title, and onScreen left true.
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(ewmh, a.pid, &pid, nullptr))
            facts.pid = pid_t(pid);
        xcb_ewmh_get_atoms_reply_t state;
        if (xcb_ewmh_get_wm_state_reply(ewmh, a.state, &state, nullptr)) {
            for (uint32_t i = 0; i < state.atoms_len; ++i)
                facts.onScreen = facts.onScreen && state.atoms[i] != ewmh->_NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        uint32_t desktop = 0;
        // The reply call comes first so that the reply is collected even without desktops. With
        // desktop 0 current, a window on 2 is off screen, while one on 0xFFFFFFFF keeps its state.
        if (xcb_ewmh_get_wm_desktop_reply(ewmh, a.desktop, &desktop, nullptr) && hasDesktops && desktop != allDesktops
            && desktop != currentDesktop)
            facts.onScreen = false;
        facts.wmClass = classFrom(takeProperty(xcb_get_property_reply(c, a.wmClass, nullptr)).second);
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (xcb_ewmh_get_wm_name_reply(ewmh, a.name, &name, nullptr)) {
            facts.title = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        } else {
            // Latin-1 as STRING, else UTF-8.
            legacy.emplace_back(
                windows.size(), xcb_get_property(c, 0, a.window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
        }
        windows.append(facts);
    }
    // These requests all went out in the loop above, so reading them here costs one more round
    // trip, however many there are.
    for (const auto &[at, cookie] : legacy) {
        const auto [type, value] = takeProperty(xcb_get_property_reply(c, cookie, nullptr));
        windows[at].title = type == XCB_ATOM_STRING ? QString::fromLatin1(value) : QString::fromUtf8(value);
    }
    return windows;
}

bool isWaylandSession()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland", Qt::CaseInsensitive) == 0;
}

QList<WindowFacts> listWindows()
{
    return WindowLister::shared().list();
}

} // namespace quillet::platform
