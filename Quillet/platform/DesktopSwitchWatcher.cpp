#include "platform/DesktopSwitchWatcher.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet::platform {

DesktopSwitchWatcher::DesktopSwitchWatcher(QObject *parent)
    : QObject(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    static constexpr char name[] = "_NET_CURRENT_DESKTOP";
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_root), nullptr);
    if (atom && attributes) {
        m_atom = atom->atom;
        // The toolkit listens to the root window on this same connection; its
        // mask is kept and property changes added.
        if (!(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    std::free(atom);
    std::free(attributes);
}

DesktopSwitchWatcher::~DesktopSwitchWatcher()
{
    if (m_atom && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DesktopSwitchWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
    if (change->window == m_root && change->atom == m_atom)
        Q_EMIT desktopChanged();
    return false;
}

} // namespace quillet::platform
