#pragma once

#include "HotKeyGrabber.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace quillet {

/// Super+Shift+R from anywhere: runs one action on the main thread per press.
/// Registered once per process; while another application holds the
/// combination the registration is retried in the background.
class GlobalHotKey : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
public:
    /// Uses `grabber` for the combination (the X root window in the application).
    explicit GlobalHotKey(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent = nullptr);
    ~GlobalHotKey() override;

    /// The process-wide hot key, on the X server when the application runs on one.
    static GlobalHotKey &shared();

    /// The action run per press; replaces (and releases) the earlier one.
    void setOnFire(std::function<void()> action);
    /// Takes the combination unless it is already registered; on failure keeps
    /// retrying every `retryInterval` until it succeeds.
    void registerHotKey();
    [[nodiscard]] bool isRegistered() const;

    void setRetryInterval(std::chrono::milliseconds interval);
    [[nodiscard]] std::chrono::milliseconds retryInterval() const;

Q_SIGNALS:
    void registeredChanged();

private:
    void tryGrab();

    std::unique_ptr<HotKeyGrabber> m_grabber;
    std::function<void()> m_onFire;
    QTimer m_retry;
};

} // namespace quillet
