#pragma once

#include <QObject>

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
    /// False where no grab can ever succeed (no X server), so nothing is retried.
    [[nodiscard]] virtual bool isSupported() const { return true; }

Q_SIGNALS:
    void pressed();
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
    bool m_taken = false;
    bool m_grabbed = false;
    int m_attempts = 0;
};

} // namespace quillet
