/*
 * Turns MANAGER client messages on the X root window into trayAppeared(): the constructor obtains
 * the root and the atom and installs the object as a native event filter, which picks those
 * messages out of the application's event stream.
 */
#include "platform/XEmbedTrayWatcher.h"

#include "platform/RootWindowWatch.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace quillet::platform {

XEmbedTrayWatcher::XEmbedTrayWatcher(QObject *parent)
    : QObject(parent)
{
    // A manager announces itself to the root window's structure listeners.
    const RootWindowWatch watch = watchRootWindow("MANAGER", XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    m_root = watch.root;
    m_manager = watch.atom;
    if (m_manager)
        QCoreApplication::instance()->installNativeEventFilter(this);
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
    // The top bit marks an event sent by another client, as the announcement is: 161 has to be
    // read as 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->window == m_root && client->type == m_manager)
        Q_EMIT trayAppeared();
    // The toolkit follows the tray too.
    return false;
}

} // namespace quillet::platform
