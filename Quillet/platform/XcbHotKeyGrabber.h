#pragma once

#include "platform/HotKeyGrabber.h"

#include <QList>

#include <array>
#include <cstdint>

struct xcb_connection_t;
struct xcb_key_press_event_t;
// xcb declares the release event as a typedef of the press event.
using xcb_key_release_event_t = xcb_key_press_event_t;

namespace quillet {

/// Super+Shift+R grabbed on the X root window through the application's own X
/// connection. Caps Lock and Num Lock do not matter; any other modifier does.
/// Presses are picked out of Qt's event stream by one native event filter
/// installed for the life of the process.
class XcbHotKeyGrabber : public HotKeyGrabber
{
    Q_OBJECT
public:
    explicit XcbHotKeyGrabber(QObject *parent = nullptr);
    ~XcbHotKeyGrabber() override;

    bool grab() override;
    [[nodiscard]] bool isGrabbed() const override { return m_grabbed; }
    [[nodiscard]] bool isSupported() const override { return m_connection && !m_keycodes.isEmpty(); }

    /// Whether `event` is a press of this grabber's combination.
    [[nodiscard]] bool matches(const xcb_key_press_event_t &event) const;
    /// Records a matching press; false when it is the auto-repeat of a held key.
    bool takePress(const xcb_key_press_event_t &event);
    /// Ends the hold when `event` releases the held key; true when it did.
    bool takeRelease(const xcb_key_release_event_t &event);

private:
    void resolveKeys();
    void ungrabAll();
    [[nodiscard]] std::array<std::uint16_t, 4> lockVariants() const;

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    QList<std::uint8_t> m_keycodes;
    std::uint16_t m_modifiers = 0; // Shift plus whichever modifier Super is on
    std::uint16_t m_locks = 0; // Caps Lock plus whichever modifier Num Lock is on
    bool m_grabbed = false;
    bool m_held = false;
    std::uint8_t m_heldKey = 0;
    std::uint8_t m_releasedKey = 0;
    std::uint32_t m_releaseTime = 0;
};

} // namespace quillet
