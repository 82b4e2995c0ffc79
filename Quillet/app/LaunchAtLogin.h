#pragma once

#include "LoginItem.h"

#include <QObject>

#include <memory>

namespace quillet {

/// "Open Quillet at login". The desktop's login entry is the only record of the
/// choice: `enabled` is read back from it every time.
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

Q_SIGNALS:
    /// After every request, whether or not the state changed, so a toggle re-reads it.
    void enabledChanged();

private:
    std::unique_ptr<LoginItem> m_item;
};

} // namespace quillet
