#include "platform/XcbHotKeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>

namespace quillet {

namespace {

constexpr xcb_keysym_t keysymR = 0x0072;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymSuperR = 0xffec;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;
constexpr std::uint16_t modifierBits = 0xff;

// The one filter that reads key presses out of Qt's X event stream. It is never
// removed: grabbers come and go, the filter only looks at the live ones.
class HotKeyEventFilter : public QAbstractNativeEventFilter
{
public:
    static HotKeyEventFilter &instance()
    {
        static HotKeyEventFilter *filter = [] {
            auto *f = new HotKeyEventFilter;
            QCoreApplication::instance()->installNativeEventFilter(f);
            return f;
        }();
        return *filter;
    }

    void add(XcbHotKeyGrabber *grabber)
    {
        m_grabbers.removeAll(nullptr);
        if (!m_grabbers.contains(grabber))
            m_grabbers.append(grabber);
    }
    void remove(XcbHotKeyGrabber *grabber) { m_grabbers.removeAll(grabber); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const auto type = event->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
            const auto &release = *reinterpret_cast<const xcb_key_release_event_t *>(event);
            for (const QPointer<XcbHotKeyGrabber> &grabber : std::as_const(m_grabbers)) {
                if (grabber && grabber->takeRelease(release))
                    return true;
            }
            return false;
        }
        if (type != XCB_KEY_PRESS)
            return false;
        const auto &press = *reinterpret_cast<const xcb_key_press_event_t *>(event);
        for (const QPointer<XcbHotKeyGrabber> &grabber : std::as_const(m_grabbers)) {
            if (grabber && grabber->matches(press)) {
                if (grabber->takePress(press))
                    Q_EMIT grabber->pressed();
                return true;
            }
        }
        return false;
    }

private:
    QList<QPointer<XcbHotKeyGrabber>> m_grabbers;
};

QList<xcb_keycode_t> keycodesOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    QList<xcb_keycode_t> result;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    for (xcb_keycode_t *c = codes; c && *c != XCB_NO_SYMBOL; ++c)
        result.append(*c);
    std::free(codes);
    return result;
}

} // namespace

XcbHotKeyGrabber::XcbHotKeyGrabber(QObject *parent)
    : HotKeyGrabber(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    resolveKeys();
}

XcbHotKeyGrabber::~XcbHotKeyGrabber()
{
    if (m_grabbed) {
        HotKeyEventFilter::instance().remove(this);
        ungrabAll();
        xcb_flush(m_connection);
    }
}

// Super and Num Lock sit on whichever modifier the keyboard map gives them;
// Mod4 and Mod2 are only the usual places.
void XcbHotKeyGrabber::resolveKeys()
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    if (!symbols)
        return;
    m_keycodes = keycodesOf(symbols, keysymR);
    const QList<xcb_keycode_t> superKeys = keycodesOf(symbols, keysymSuperL) + keycodesOf(symbols, keysymSuperR);
    const QList<xcb_keycode_t> numLockKeys = keycodesOf(symbols, keysymNumLock);
    xcb_key_symbols_free(symbols);

    std::uint16_t superMask = 0;
    std::uint16_t numLockMask = 0;
    xcb_get_modifier_mapping_reply_t *mapping
        = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (mapping) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // Modifiers 0..2 are Shift, Lock and Control; only Mod1..Mod5 are assignable.
        for (int mod = 3; mod < 8; ++mod) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[mod * perModifier + i];
                if (code == XCB_NO_SYMBOL)
                    continue;
                if (!superMask && superKeys.contains(code))
                    superMask = std::uint16_t(1u << mod);
                if (!numLockMask && numLockKeys.contains(code))
                    numLockMask = std::uint16_t(1u << mod);
            }
        }
        std::free(mapping);
    }
    if (!superMask)
        superMask = XCB_MOD_MASK_4;
    if (!numLockMask)
        numLockMask = XCB_MOD_MASK_2;
    m_modifiers = XCB_MOD_MASK_SHIFT | superMask;
    m_locks = XCB_MOD_MASK_LOCK | numLockMask;
}

// A passive grab matches modifiers exactly, so each lock combination needs its own.
std::array<std::uint16_t, 4> XcbHotKeyGrabber::lockVariants() const
{
    return {0, XCB_MOD_MASK_LOCK, std::uint16_t(m_locks & ~XCB_MOD_MASK_LOCK), m_locks};
}

bool XcbHotKeyGrabber::grab()
{
    if (m_grabbed)
        return true;
    if (!m_connection || m_keycodes.isEmpty())
        return false;

    QList<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t code : std::as_const(m_keycodes)) {
        for (const std::uint16_t locks : lockVariants()) {
            cookies.append(xcb_grab_key_checked(
                m_connection, 1, m_root, m_modifiers | locks, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool failed = false;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            failed = true;
            std::free(error);
        }
    }
    if (failed) {
        // Half a grab would fire with Caps Lock on and not without: give back
        // what we got and try again later.
        ungrabAll();
        xcb_flush(m_connection);
        return false;
    }
    m_grabbed = true;
    HotKeyEventFilter::instance().add(this);
    return true;
}

void XcbHotKeyGrabber::ungrabAll()
{
    for (const xcb_keycode_t code : std::as_const(m_keycodes)) {
        for (const std::uint16_t locks : lockVariants())
            xcb_ungrab_key(m_connection, code, m_root, m_modifiers | locks);
    }
    m_grabbed = false;
}

bool XcbHotKeyGrabber::matches(const xcb_key_press_event_t &event) const
{
    if (!m_grabbed || event.root != m_root || !m_keycodes.contains(event.detail))
        return false;
    return (event.state & modifierBits & ~m_locks) == m_modifiers;
}

// A held key repeats. With the detectable auto-repeat Qt asks the server for,
// repeats are presses without releases between them; without it each repeat
// is a release and a press carrying the same time. Either way only the first
// press of a hold counts.
bool XcbHotKeyGrabber::takePress(const xcb_key_press_event_t &event)
{
    const bool repeat = m_held || (event.detail == m_releasedKey && event.time == m_releaseTime);
    m_held = true;
    m_heldKey = event.detail;
    return !repeat;
}

bool XcbHotKeyGrabber::takeRelease(const xcb_key_release_event_t &event)
{
    // Super or Shift may already be up: the key alone ends the hold.
    if (!m_held || event.root != m_root || event.detail != m_heldKey)
        return false;
    m_held = false;
    m_releasedKey = event.detail;
    m_releaseTime = event.time;
    return true;
}

} // namespace quillet
