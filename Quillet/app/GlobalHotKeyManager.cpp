#include "GlobalHotKeyManager.h"

#include "XcbHotKeyGrabber.h"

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
    connect(m_grabber.get(), &HotKeyGrabber::pressed, this, [this] {
        // Copy first: the action may replace itself.
        if (const std::function<void()> action = m_onFire)
            action();
    });
}

GlobalHotKeyManager::GlobalHotKeyManager(QObject *parent)
    : GlobalHotKeyManager(std::make_unique<XcbHotKeyGrabber>(), parent)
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
    if (!m_grabber->isSupported()) {
        qCInfo(lcHotKey) << "No X server: Super+Shift+R is not available";
        return;
    }
    tryGrab();
    if (!m_grabber->isGrabbed()) {
        qCWarning(lcHotKey) << "Super+Shift+R is not available (another application may hold it); retrying";
        m_retry.start();
    }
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

void GlobalHotKeyManager::setRetryInterval(std::chrono::milliseconds interval)
{
    m_retry.setInterval(interval);
}

} // namespace quillet
