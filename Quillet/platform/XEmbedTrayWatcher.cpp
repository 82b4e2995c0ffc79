#include "platform/XEmbedTrayWatcher.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet::platform {

XEmbedTrayWatcher::XEmbedTrayWatcher(QObject *parent)
    : QObject(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    static constexpr char name[] = "MANAGER";
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_root), nullptr);
    if (atom && attributes) {
        m_manager = atom->atom;
        // A manager announces itself to the root window's structure
        // listeners. The toolkit listens to the root on this same connection:
        // its mask is kept and structure events added.
        if (!(attributes->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    std::free(atom);
    std::free(attributes);
}

XEmbedTrayWatcher::~XEmbedTrayWatcher()
{
    if (m_manager && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEmbedTrayWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->window == m_root && client->type == m_manager)
        Q_EMIT trayAppeared();
    // The toolkit follows the tray too.
    return false;
}

} // namespace quillet::platform
