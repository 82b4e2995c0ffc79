#pragma once

#include "platform/LoginItem.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace quillet {

/// "Open Quillet at login". The desktop's login entry is the only record of the
/// choice: `enabled` is what it said when last read, after construction and
/// after every request. The entry is read and written by a worker thread of
/// its own, in the order asked, never on the interface thread.
class LaunchAtLogin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    /// With the user's XDG autostart entry.
    explicit LaunchAtLogin(QObject *parent = nullptr);
    LaunchAtLogin(std::unique_ptr<LoginItem> item, QObject *parent = nullptr);
    ~LaunchAtLogin() override;

    [[nodiscard]] bool isEnabled() const;
    /// Registers or withdraws the entry; a failure is reported only on the
    /// console ("Quillet: launch-at-login toggle failed: …").
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);

    /// Waits until every request so far is done and its outcome is in `enabled`.
    void waitForRequests();

Q_SIGNALS:
    /// After every request is done, whether or not the state changed, so a
    /// toggle re-reads it; and when the first read finds the entry on.
    void enabledChanged();

private:
    void land(bool enabled, bool always);

    std::unique_ptr<LoginItem> m_item;
    bool m_enabled = false;
    QThreadPool m_worker; // one thread, so the requests land in order
};

} // namespace quillet
