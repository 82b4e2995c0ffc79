/*
 * Bundles the machine's facilities behind one object that hands them out as plain pointers and
 * factory functions. createDefault() fills the bundle with the desktop's implementations and keeps
 * what it made in m_owned, so the raw pointers in m_parts stay valid as long as the services do. A
 * caller that passes its own Parts to the constructor must keep the objects behind them alive
 * itself.
 */
#include "settings/SettingsServices.h"

#include "platform/LaunchAtLogin.h"
#include "core/Preferences.h"
#include "design/SingletonInstance.h"
#include "capture/SystemAudioCapture.h"
#include "platform/UrlOpener.h"
#include "platform/WindowList.h"

#include <algorithm>

namespace quillet {

SettingsServices::SettingsServices(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{ }

SettingsServices::~SettingsServices() = default;

SettingsServices *SettingsServices::createDefault(Preferences *preferences, QObject *parent)
{
    auto login = std::make_shared<LaunchAtLogin>();
    auto urls = std::make_shared<DesktopUrlOpener>();
    std::shared_ptr<Preferences> ownPreferences;
    // Preferences handed in stay the caller's; only those made here join m_owned below.
    if (!preferences) {
        ownPreferences = std::make_shared<Preferences>();
        preferences = ownPreferences.get();
    }
    Parts parts;
    parts.preferences = preferences;
    parts.launchAtLogin = login.get();
    parts.urls = urls.get();
    parts.makeCapture = [] { return std::make_unique<SystemAudioCapture>(SystemAudioCapture::linuxEnvironment()); };
    // One visible window with a title is enough; no windows at all, or only untitled ones, count
    // as unreadable.
    parts.canReadWindowTitles = [] {
        const QList<platform::WindowFacts> windows = platform::listWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
            [](const platform::WindowFacts &w) { return w.onScreen && !w.title.isEmpty(); });
    };
    auto *services = new SettingsServices(std::move(parts), parent);
    services->m_owned = {login, urls};
    if (ownPreferences)
        services->m_owned.push_back(ownPreferences);
    return services;
}

QObject *SettingsServices::preferencesObject() const
{
    return m_parts.preferences;
}

std::unique_ptr<SystemAudioCapture> SettingsServices::makeCapture() const
{
    // An empty factory gives no capture instead of the exception that calling an empty
    // std::function throws.
    return m_parts.makeCapture ? m_parts.makeCapture() : nullptr;
}

void SettingsServices::setShellFacts(bool hasStatusArea, const QString &shortcutText)
{
    if (m_hasStatusArea == hasStatusArea && m_shortcutText == shortcutText)
        return;
    m_hasStatusArea = hasStatusArea;
    m_shortcutText = shortcutText;
    Q_EMIT shellChanged();
}

SettingsServices *SettingsServices::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<SettingsServices>::create(engine, [] { return createDefault(nullptr); });
}

} // namespace quillet
