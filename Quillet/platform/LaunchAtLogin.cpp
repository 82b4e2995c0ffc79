/*
 * Keeps a cached flag for starting at login while a one-thread pool reads and writes the login
 * entry itself. Jobs run in the order queued, so the constructor's first read comes before any
 * request. Each job posts the state it read back to the object's own thread, where land() updates
 * the flag and signals.
 */
#include "platform/LaunchAtLogin.h"

#include "platform/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace quillet {

LaunchAtLogin::LaunchAtLogin(QObject *parent)
    : LaunchAtLogin(std::make_unique<XdgAutostartLoginItem>(), parent)
{ }

LaunchAtLogin::LaunchAtLogin(std::unique_ptr<LoginItem> item, QObject *parent)
    : QObject(parent)
    , m_item(std::move(item))
{
    m_worker.setMaxThreadCount(1);
    // The jobs end before this object does (see the destructor), so `this`
    // still names it when they post their outcome.
    m_worker.start([this] {
        const bool enabled = m_item->isEnabled();
        QMetaObject::invokeMethod(
            this, [this, enabled] { land(enabled, false); }, Qt::QueuedConnection);
    });
}

LaunchAtLogin::~LaunchAtLogin()
{
    m_worker.waitForDone();
}

bool LaunchAtLogin::isEnabled() const
{
    return m_enabled;
}

void LaunchAtLogin::setLaunchAtLogin(bool enabled)
{
    m_worker.start([this, enabled] {
        if (m_item->isEnabled() != enabled) {
            QString error;
            const bool ok = enabled ? m_item->enable(error) : m_item->disable(error);
            if (!ok)
                qWarning("Quillet: launch-at-login toggle failed: %s", qUtf8Printable(error));
        }
        // Read back instead of taken from the request, so a failed change reports the state the
        // entry is really in.
        const bool now = m_item->isEnabled();
        QMetaObject::invokeMethod(
            this, [this, now] { land(now, true); }, Qt::QueuedConnection);
    });
}

void LaunchAtLogin::land(bool enabled, bool always)
{
    const bool changed = std::exchange(m_enabled, enabled) != enabled;
    if (changed || always)
        Q_EMIT enabledChanged();
}

void LaunchAtLogin::waitForRequests()
{
    m_worker.waitForDone();
    // The finished jobs have only posted their outcomes; this runs those land() calls now, without
    // a return to the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace quillet
