#pragma once

#include <QObject>
#include <QString>

namespace quillet {

/// A system-wide key combination taken for this process (Super+Shift+R on the
/// desktop). `pressed` arrives on the main thread, once per press, whichever
/// application is in front.
class HotKeyGrabber : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeyGrabber() override = default;

    /// Takes the combination; false when another client holds it or there is no
    /// display. Calling it again after a success does nothing and returns true.
    virtual bool grab() = 0;
    [[nodiscard]] virtual bool isGrabbed() const = 0;
    /// False where no grab can ever succeed (no X server, no portal, the
    /// desktop refused), so nothing is retried.
    [[nodiscard]] virtual bool isSupported() const { return true; }
    /// True while the desktop has yet to answer; `stateChanged` follows.
    [[nodiscard]] virtual bool isPending() const { return false; }
    /// The combination as the user reads it, once grabbed; empty when the
    /// desktop did not say which keys it bound.
    [[nodiscard]] virtual QString shortcutText() const { return QStringLiteral("Super+Shift+R"); }
    /// Why there is no shortcut, for the user, when `isSupported` is false.
    [[nodiscard]] virtual QString unsupportedReason() const
    {
        return QStringLiteral("This desktop doesn't let apps set a shortcut that works in every window, so there is "
                              "no shortcut for starting a recording. Use the Record menu or the tray icon instead.");
    }

Q_SIGNALS:
    void pressed();
    /// An asynchronous grabber's outcome arrived (grabbed, refused, unsupported).
    void stateChanged();
};

/// A grabber for tests: the combination is free unless `setTaken(true)`, and
/// `press()` stands for the user pressing it.
class FakeHotKeyGrabber : public HotKeyGrabber
{
    Q_OBJECT
public:
    using HotKeyGrabber::HotKeyGrabber;

    bool grab() override
    {
        if (m_grabbed)
            return true;
        ++m_attempts;
        m_grabbed = !m_taken;
        return m_grabbed;
    }
    [[nodiscard]] bool isGrabbed() const override { return m_grabbed; }
    [[nodiscard]] bool isSupported() const override { return m_supported; }

    /// False stands for a session where no grab can work (Wayland without the portal).
    void setSupported(bool supported) { m_supported = supported; }
    /// Another client holds the combination while `taken` is true.
    void setTaken(bool taken) { m_taken = taken; }
    /// How many times a grab was actually tried.
    [[nodiscard]] int attempts() const { return m_attempts; }
    void press()
    {
        if (m_grabbed)
            Q_EMIT pressed();
    }

private:
    bool m_supported = true;
    bool m_taken = false;
    bool m_grabbed = false;
    int m_attempts = 0;
};

} // namespace quillet
