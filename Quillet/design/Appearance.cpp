/*
 * Works out whether light or dark applies by laying the user's choice over the desktop's scheme.
 * Nothing derived is cached: each getter reads the preferences and the desktop afresh, and one
 * `changed` signal tells listeners to ask again. Either source may be missing, and the getters
 * then fall back to a choice held in memory and to light.
 */
#include "design/Appearance.h"

#include "core/Preferences.h"
#include "design/SingletonInstance.h"
#include "design/SystemAppearance.h"

namespace quillet {

Appearance::Appearance(Preferences *preferences, SystemAppearance *system, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_system(system)
{
    if (preferences) {
        connect(preferences, &Preferences::changed, this, [this](const QString &key) {
            if (key == settingsKey)
                Q_EMIT changed();
        });
    }
    if (system)
        connect(system, &SystemAppearance::changed, this, &Appearance::changed);
}

QString Appearance::choice() const
{
    const QString stored
        = m_preferences ? m_preferences->string(settingsKey, QStringLiteral("system")) : m_choiceWithoutStore;
    if (stored == QLatin1String("light") || stored == QLatin1String("dark"))
        return stored;
    return QStringLiteral("system");
}

bool Appearance::systemDark() const
{
    return m_system && m_system->prefersDark();
}

bool Appearance::panelDark() const
{
    // With "light" chosen and a desktop that states dark, the window is light but the panel stays
    // dark.
    if (m_system && m_system->statesScheme())
        return m_system->prefersDark();
    return dark();
}

bool Appearance::dark() const
{
    const QString c = choice();
    if (c == QLatin1String("dark"))
        return true;
    if (c == QLatin1String("light"))
        return false;
    return systemDark();
}

bool Appearance::reducedMotion() const
{
    return m_system && m_system->reducedMotion();
}

void Appearance::toggle()
{
    const QString next = dark() ? QStringLiteral("light") : QStringLiteral("dark");
    if (m_preferences) {
        // No signal here: with a store, `changed` comes through the constructor's connection for
        // this key.
        m_preferences->setValue(settingsKey, next);
    } else {
        m_choiceWithoutStore = next;
        Q_EMIT changed();
    }
}

Appearance *Appearance::create(QQmlEngine *engine, QJSEngine *)
{
    // Made with neither source, this instance starts light and keeps toggles in memory.
    return SingletonInstance<Appearance>::create(engine, [] { return new Appearance(nullptr, nullptr); });
}

} // namespace quillet
