#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <quilletkit/Palette.h>

class QQmlEngine;
class QJSEngine;

namespace quillet {

class Appearance;

/// The seventeen theme colours of the scheme in effect, for every view to pick
/// by role ("QuilletPalette.accent"). Swaps all colours at once when the
/// appearance changes.
class QuilletPalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Whether these are the dark values.
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceMuted READ surfaceMuted NOTIFY changed)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY changed)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor recordPulse READ recordPulse NOTIFY changed)
public:
    /// Follows `appearance`; without one it stays light. With `followsDesktop`
    /// it takes the desktop's own scheme over the user's choice, where the
    /// desktop states one (the tray's panel).
    explicit QuilletPalette(Appearance *appearance, QObject *parent = nullptr, bool followsDesktop = false);

    /// Makes the palette of QML in `engine` follow the desktop's scheme (the
    /// tray's panel belongs to the desktop, not to the app's window). Call it
    /// before the engine loads anything.
    static void followDesktopIn(QQmlEngine *engine);

    [[nodiscard]] bool dark() const;
    [[nodiscard]] const quilletkit::PaletteValues &values() const { return quilletkit::paletteFor(dark()); }
    [[nodiscard]] QColor background() const { return color(values().background); }
    [[nodiscard]] QColor surface() const { return color(values().surface); }
    [[nodiscard]] QColor surfaceMuted() const { return color(values().surfaceMuted); }
    [[nodiscard]] QColor surfaceRaised() const { return color(values().surfaceRaised); }
    [[nodiscard]] QColor border() const { return color(values().border); }
    [[nodiscard]] QColor borderStrong() const { return color(values().borderStrong); }
    [[nodiscard]] QColor textPrimary() const { return color(values().textPrimary); }
    [[nodiscard]] QColor textSecondary() const { return color(values().textSecondary); }
    [[nodiscard]] QColor textMuted() const { return color(values().textMuted); }
    [[nodiscard]] QColor accent() const { return color(values().accent); }
    [[nodiscard]] QColor accentHover() const { return color(values().accentHover); }
    [[nodiscard]] QColor accentSoft() const { return color(values().accentSoft); }
    [[nodiscard]] QColor onAccent() const { return color(values().onAccent); }
    [[nodiscard]] QColor success() const { return color(values().success); }
    [[nodiscard]] QColor warning() const { return color(values().warning); }
    [[nodiscard]] QColor danger() const { return color(values().danger); }
    [[nodiscard]] QColor recordPulse() const { return color(values().recordPulse); }

    /// The colour of a role by its name ("accent"); invalid for an unknown name.
    Q_INVOKABLE QColor role(const QString &name) const;
    /// A table colour as a QColor (sRGB, opaque).
    [[nodiscard]] static QColor color(const quilletkit::RGB &rgb);

    static QuilletPalette *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    void changed();

private:
    QPointer<Appearance> m_appearance;
    bool m_followsDesktop = false;
};

} // namespace quillet
