#include "app/GlobalHotKeyManager.h"

#include "platform/PortalHotKeyGrabber.h"
#include "platform/WindowList.h"
#include "platform/XcbHotKeyGrabber.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHotKey, "com.quillet.macos.hotKey")

namespace quillet {

using namespace std::chrono_literals;

GlobalHotKeyManager::GlobalHotKeyManager(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , m_grabber(std::move(grabber))
{
    m_retry.setInterval(30s);
    connect(&m_retry, &QTimer::timeout, this, &GlobalHotKeyManager::tryGrab);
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
    if (m_grabber->isGrabbed() || m_retry.isActive())
        return;
    if (m_grabber->isPending())
        return;
    if (!m_grabber->isSupported()) {
        qCInfo(lcHotKey) << "No way to take Super+Shift+R in this session: the shortcut is not offered";
        return;
    }
    tryGrab();
    if (m_grabber->isGrabbed() || m_grabber->isPending())
        return;
    if (m_grabber->isSupported()) {
        qCWarning(lcHotKey) << "Super+Shift+R is not available (another application may hold it); retrying";
        m_retry.start();
    }
    // Why there is no shortcut is news to the menus and Settings.
    Q_EMIT registeredChanged();
}

void GlobalHotKeyManager::tryGrab()
{
    if (!m_grabber->grab())
        return;
    m_retry.stop();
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
    if (m_retry.isActive()) {
        return QStringLiteral("Another application is using the shortcut for starting a recording. "
                              "Quillet takes it as soon as it's free.");
    }
    return {};
}

void GlobalHotKeyManager::setRetryInterval(std::chrono::milliseconds interval)
{
    m_retry.setInterval(interval);
}

} // namespace quillet
