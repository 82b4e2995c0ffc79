/*
 * Answers whether the banner was dismissed by reading one boolean through store(), which falls
 * back to a private object made on first use. Changes in given preferences arrive through one
 * connection; the private object has none. useAppPreferences() has to run before a banner is
 * constructed, since only the constructor reads that pointer.
 */
#include "library/OnboardingState.h"

namespace quillet {

namespace {
QPointer<Preferences> s_appPreferences;
} // namespace

OnboardingState::OnboardingState(QObject *parent)
    : QObject(parent)
{
    if (s_appPreferences)
        setPreferences(s_appPreferences);
}

void OnboardingState::useAppPreferences(Preferences *preferences)
{
    s_appPreferences = preferences;
}

void OnboardingState::setPreferences(Preferences *preferences)
{
    if (m_preferences == preferences)
        return;
    const bool was = m_preferences && onboarded();
    // Otherwise the replaced object's changes would still raise onboardedChanged here.
    disconnect(m_connection);
    m_preferences = preferences;
    if (preferences) {
        m_connection = connect(preferences, &Preferences::changed, this, [this](const QString &changedKey) {
            if (changedKey == QLatin1String(key))
                Q_EMIT onboardedChanged();
        });
    }
    Q_EMIT preferencesChanged();
    if (was != onboarded())
        Q_EMIT onboardedChanged();
}

Preferences *OnboardingState::store() const
{
    if (m_preferences)
        return m_preferences;
    if (!m_ownPreferences)
        m_ownPreferences = std::make_unique<Preferences>();
    return m_ownPreferences.get();
}

bool OnboardingState::onboarded() const
{
    return store()->boolean(QLatin1String(key), false);
}

void OnboardingState::dismiss()
{
    Preferences *preferences = store();
    preferences->setValue(QLatin1String(key), true);
    // Given preferences report the write through the connection; the private object needs this
    // signal.
    if (!m_preferences)
        Q_EMIT onboardedChanged();
}

} // namespace quillet
