#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

#include "core/Preferences.h"

namespace quillet {

/// Whether the library's welcome banner has been dismissed, kept in the
/// preferences under "quillet.onboarded" so it stays gone across launches
/// and accounts. Without given preferences it reads the application's one
/// preferences object (see `useAppPreferences`), so it follows a change made
/// anywhere in the app; where none was handed over, an object of its own on
/// the application's settings.
class OnboardingState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::Preferences *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(bool onboarded READ onboarded NOTIFY onboardedChanged)
public:
    static constexpr auto key = "quillet.onboarded";

    explicit OnboardingState(QObject *parent = nullptr);

    /// The application's preferences, for every banner made from now on.
    static void useAppPreferences(Preferences *preferences);

    [[nodiscard]] Preferences *preferences() const { return m_preferences; }
    void setPreferences(Preferences *preferences);
    [[nodiscard]] bool onboarded() const;

    /// "Got it": hides the banner for good.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void preferencesChanged();
    void onboardedChanged();

private:
    Preferences *store() const;

    QPointer<Preferences> m_preferences;
    mutable std::unique_ptr<Preferences> m_ownPreferences;
    QMetaObject::Connection m_connection;
};

} // namespace quillet
