#include "app/GlobalHotKeyManager.h"

#include "platform/PortalHotKeyGrabber.h"
#include "platform/WindowList.h"
#include "platform/XcbHotKeyGrabber.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHotKey, "com.quillet.macos.hotKey")

namespace quillet {

GlobalHotKeyManager::GlobalHotKeyManager(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , m_grabber(std::move(grabber))
{
    // An asynchronous grabber (the portal) answers later, once.
    connect(m_grabber.get(), &HotKeyGrabber::stateChanged, this, &GlobalHotKeyManager::registeredChanged);
    connect(m_grabber.get(), &HotKeyGrabber::pressed, this, [this] {
        // Copy first: the action may replace itself.
        if (const std::function<void()> action = m_onFire)
            action();
    });
}

namespace {

std::unique_ptr<HotKeyGrabber> makeGrabber()
{
    if (!platform::isWaylandSession()) {
        auto x11 = std::make_unique<XcbHotKeyGrabber>();
        if (x11->isSupported())
            return x11;
    }
    return std::make_unique<PortalHotKeyGrabber>();
}

} // namespace

GlobalHotKeyManager::GlobalHotKeyManager(QObject *parent)
    : GlobalHotKeyManager(makeGrabber(), parent)
{ }

GlobalHotKeyManager::~GlobalHotKeyManager() = default;

void GlobalHotKeyManager::setOnFire(std::function<void()> action)
{
    m_onFire = std::move(action);
}

void GlobalHotKeyManager::registerHotKey()
{
    if (m_grabber->isGrabbed() || m_grabber->isPending())
        return;
    if (!m_grabber->isSupported()) {
        qCInfo(lcHotKey) << "No way to take Super+Shift+R in this session: the shortcut is not offered";
        return;
    }
    const bool grabbed = m_grabber->grab();
    m_taken = !grabbed && !m_grabber->isPending() && m_grabber->isSupported();
    if (m_taken)
        qCWarning(lcHotKey) << "Super+Shift+R is not available (another application may hold it)";
    // The shortcut, or why there is none, is news to the menus and Settings.
    Q_EMIT registeredChanged();
}

bool GlobalHotKeyManager::isRegistered() const
{
    return m_grabber->isGrabbed();
}

QString GlobalHotKeyManager::shortcutText() const
{
    return m_grabber->isGrabbed() ? m_grabber->shortcutText() : QString();
}

QString GlobalHotKeyManager::unavailableReason() const
{
    if (m_grabber->isGrabbed() || m_grabber->isPending())
        return {};
    if (!m_grabber->isSupported())
        return m_grabber->unsupportedReason();
    if (m_taken) {
        return QStringLiteral("Another application is using the shortcut for starting a recording. "
                              "Use the Record menu or the tray icon instead.");
    }
    return {};
}

} // namespace quillet
