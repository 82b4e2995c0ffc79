#include "OnboardingState.h"

namespace quillet {

OnboardingState::OnboardingState(QObject *parent)
    : QObject(parent)
{
}

void OnboardingState::setPreferences(Preferences *preferences)
{
    if (m_preferences == preferences)
        return;
    const bool was = onboarded();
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

bool OnboardingState::onboarded() const
{
    return m_preferences && m_preferences->boolean(QLatin1String(key), false);
}

void OnboardingState::dismiss()
{
    if (!m_preferences)
        return;
    m_preferences->setValue(QLatin1String(key), true);
    m_preferences->sync();
}

} // namespace quillet
