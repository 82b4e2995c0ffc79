/*
 * Gives QML the fixed measures of the design: radii and shadows copied from the quilletkit tables
 * when the theme is built, and text sizes written here. The properties are CONSTANT and have no
 * notify signal, so QML cannot write them and bindings would miss a later change; the values must
 * stay put while the object lives.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <quilletkit/Palette.h>

namespace quillet {

/// A drop shadow as views draw it: colour (black at an opacity), blur radius and offset.
class QuilletShadow
{
    Q_GADGET
    QML_VALUE_TYPE(quilletShadow)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal x MEMBER x CONSTANT)
    Q_PROPERTY(qreal y MEMBER y CONSTANT)
public:
    QuilletShadow() = default;
    // Copies the four numbers, so no reference to the table entry is kept. Being explicit, it
    // needs the direct brace initialisers used in the theme below.
    explicit QuilletShadow(const quilletkit::Shadow &s)
        : opacity(s.opacity)
        , radius(s.radius)
        , x(s.x)
        , y(s.y)
    { }
    // Opacity becomes the alpha and must lie in 0 to 1, or Qt returns an invalid colour; 0.5 gives
    // half-transparent black.
    [[nodiscard]] QColor color() const { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

    // Not a property itself: QML sees it only through the alpha of color. The zero default makes
    // an unset shadow fully transparent.
    qreal opacity = 0;
    qreal radius = 0;
    qreal x = 0;
    qreal y = 0;
};

/// Corner radii, shadow presets and text sizes shared by every screen (points).
class QuilletTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal radiusSm MEMBER m_radiusSm CONSTANT)
    Q_PROPERTY(qreal radiusMd MEMBER m_radiusMd CONSTANT)
    Q_PROPERTY(qreal radiusLg MEMBER m_radiusLg CONSTANT)
    Q_PROPERTY(qreal radiusXl MEMBER m_radiusXl CONSTANT)
    Q_PROPERTY(qreal radiusXxl MEMBER m_radiusXxl CONSTANT)
    Q_PROPERTY(quillet::QuilletShadow shadowSubtle MEMBER m_shadowSubtle CONSTANT)
    Q_PROPERTY(quillet::QuilletShadow shadowRaised MEMBER m_shadowRaised CONSTANT)
    Q_PROPERTY(quillet::QuilletShadow shadowPanel MEMBER m_shadowPanel CONSTANT)
    Q_PROPERTY(quillet::QuilletShadow shadowCard MEMBER m_shadowCard CONSTANT)
    /// Pixel sizes of the text styles.
    Q_PROPERTY(int fontTitle MEMBER m_fontTitle CONSTANT)
    Q_PROPERTY(int fontTitle2 MEMBER m_fontTitle2 CONSTANT)
    Q_PROPERTY(int fontTitle3 MEMBER m_fontTitle3 CONSTANT)
    Q_PROPERTY(int fontHeadline MEMBER m_fontHeadline CONSTANT)
    Q_PROPERTY(int fontBody MEMBER m_fontBody CONSTANT)
    Q_PROPERTY(int fontCallout MEMBER m_fontCallout CONSTANT)
    Q_PROPERTY(int fontSubheadline MEMBER m_fontSubheadline CONSTANT)
    Q_PROPERTY(int fontCaption MEMBER m_fontCaption CONSTANT)
    Q_PROPERTY(int fontCaption2 MEMBER m_fontCaption2 CONSTANT)
public:
    using QObject::QObject;

private:
    // The inherited QObject constructors set none of these fields, so a new one needs its own
    // initialiser here.
    qreal m_radiusSm = quilletkit::theme::radiusSm;
    qreal m_radiusMd = quilletkit::theme::radiusMd;
    qreal m_radiusLg = quilletkit::theme::radiusLg;
    qreal m_radiusXl = quilletkit::theme::radiusXl;
    qreal m_radiusXxl = quilletkit::theme::radiusXxl;
    QuilletShadow m_shadowSubtle {quilletkit::theme::shadowSubtle};
    QuilletShadow m_shadowRaised {quilletkit::theme::shadowRaised};
    QuilletShadow m_shadowPanel {quilletkit::theme::shadowPanel};
    QuilletShadow m_shadowCard {quilletkit::theme::shadowCard};
    // Headline and body are both 14, callout and subheadline both 13; separate fields let each
    // style change alone.
    int m_fontTitle = 24;
    int m_fontTitle2 = 19;
    int m_fontTitle3 = 17;
    int m_fontHeadline = 14;
    int m_fontBody = 14;
    int m_fontCallout = 13;
    int m_fontSubheadline = 13;
    int m_fontCaption = 12;
    int m_fontCaption2 = 11;
};

} // namespace quillet
