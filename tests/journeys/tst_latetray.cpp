// A desktop whose status area starts after the app (a panel that comes up
// late at login, or is restarted) still gets the tray icon. Here the desktop
// has no status area at all when the app starts; then an X11 system tray
// takes its place, and the icon asks it to be docked.
#include "Journey.h"

#include <QByteArray>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

/// An X11 system tray, as a panel runs one: it owns the tray selection of the
/// first screen, announces itself on the root window, and notes the icons
/// that ask to be docked.
class XEmbedTray
{
public:
    XEmbedTray()
    {
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t root = screens.data->root;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom(m_c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        m_opcode = atom(m_c, "_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(m_c, m_window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce {};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = root;
        announce.type = atom(m_c, "MANAGER");
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = m_window;
        xcb_send_event(m_c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&announce));
        xcb_flush(m_c);
    }
    ~XEmbedTray()
    {
        xcb_destroy_window(m_c, m_window);
        xcb_disconnect(m_c);
    }

    /// Whether an icon asked to be docked so far.
    bool dockRequested()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                // Opcode 0: SYSTEM_TRAY_REQUEST_DOCK, naming the icon's window.
                if (message->type == m_opcode && message->data.data32[1] == 0 && message->data.data32[2] != 0)
                    m_docked = true;
            }
            std::free(event);
        }
        return m_docked;
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    bool m_docked = false;
};

} // namespace

class LateTrayJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aTrayStartedAfterTheAppGetsTheIcon();
};

void LateTrayJourneys::aTrayStartedAfterTheAppGetsTheIcon()
{
    Journey j;
    j.launch();
    XEmbedTray tray;
    QVERIFY2(j.waitFor([&] { return tray.dockRequested(); }, 10000), "the icon never came to the tray");
}

QUILLET_JOURNEY_MAIN(LateTrayJourneys)
#include "tst_latetray.moc"
