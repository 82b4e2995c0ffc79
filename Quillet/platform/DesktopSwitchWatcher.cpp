/*
 * Turns X11 property events into desktopChanged. The constructor has the root window watched for
 * _NET_CURRENT_DESKTOP and, if that gave an atom, installs this object as a native event filter,
 * where nativeEventFilter picks out the matching events.
 */
#include "platform/DesktopSwitchWatcher.h"

#include "platform/RootWindowWatch.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace quillet::platform {

DesktopSwitchWatcher::DesktopSwitchWatcher(QObject *parent)
    : QObject(parent)
{
    const RootWindowWatch watch = watchRootWindow("_NET_CURRENT_DESKTOP", XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_root = watch.root;
    m_atom = watch.atom;
    if (m_atom)
        QCoreApplication::instance()->installNativeEventFilter(this);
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
    // The top bit marks an event sent by another client; it is masked off so that the type
    // compares equal either way.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
    if (change->window == m_root && change->atom == m_atom)
        Q_EMIT desktopChanged();
    // Returning false lets Qt and other filters handle the event too.
    return false;
}

} // namespace quillet::platform
