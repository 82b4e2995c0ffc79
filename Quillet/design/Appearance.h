#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillet {

class Preferences;
class SystemAppearance;

/// The colour scheme in effect: the stored choice "quillet.appearance"
/// ("light", "dark", anything else follows the desktop) over the desktop's own.
class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// "system", "light" or "dark"; an unknown stored text reads as "system".
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    /// Whether the dark palette is in effect.
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    /// Whether the desktop itself prefers dark.
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY changed)
    /// Whether the tray's panel is dark: it belongs to the desktop and takes
    /// the desktop's scheme where the desktop states one; where it states
    /// none, the scheme in effect in the app's window.
    Q_PROPERTY(bool panelDark READ panelDark NOTIFY changed)
    /// Whether the desktop asks for reduced motion.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)
public:
    static inline const QString settingsKey = QStringLiteral("quillet.appearance");

    /// Follows `preferences` (may be null: always "system") and `system` (may be null: light).
    Appearance(Preferences *preferences, SystemAppearance *system, QObject *parent = nullptr);

    [[nodiscard]] QString choice() const;
    [[nodiscard]] bool dark() const;
    [[nodiscard]] bool systemDark() const;
    [[nodiscard]] bool panelDark() const;
    [[nodiscard]] bool reducedMotion() const;

    /// Flips what the user sees: stores "light" when dark is in effect, else "dark".
    Q_INVOKABLE void toggle();

    static Appearance *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    void changed();

private:
    QPointer<Preferences> m_preferences;
    QPointer<SystemAppearance> m_system;
    QString m_choiceWithoutStore = QStringLiteral("system");
};

} // namespace quillet
