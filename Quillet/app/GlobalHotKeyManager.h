#pragma once

#include "platform/HotKeyGrabber.h"
#include "core/GlobalHotKey.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quillet {

/// Super+Shift+R from anywhere: runs one action on the main thread per press.
/// Registered once per process; a registration that fails (another
/// application holds the combination) is tried again only by a later
/// `registerHotKey`. What the menus show follows `shortcutText`, which is
/// empty unless the shortcut works.
class GlobalHotKeyManager : public QObject, public GlobalHotKey
{
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
public:
    /// Uses `grabber` for the combination.
    explicit GlobalHotKeyManager(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent = nullptr);
    /// On the X root window in an X11 session; through the desktop's
    /// GlobalShortcuts portal on Wayland (where an X grab from XWayland sees
    /// keys only while one of its own windows has the focus) or without X.
    explicit GlobalHotKeyManager(QObject *parent = nullptr);
    ~GlobalHotKeyManager() override;

    void setOnFire(std::function<void()> action) override;
    /// Takes the combination unless it is already registered. A failure is
    /// not retried by itself: the next call tries again.
    void registerHotKey() override;
    [[nodiscard]] bool isRegistered() const;
    /// The combination that starts a recording, as the user reads it; empty
    /// while there is none that works.
    [[nodiscard]] QString shortcutText() const;
    /// Why there is no working shortcut; empty while it works or is being set up.
    [[nodiscard]] QString unavailableReason() const;

Q_SIGNALS:
    /// Registration, `shortcutText` or `unavailableReason` changed.
    void registeredChanged();

private:
    std::unique_ptr<HotKeyGrabber> m_grabber;
    std::function<void()> m_onFire;
    // The last registration found the combination held by another application.
    bool m_taken = false;
};

} // namespace quillet
