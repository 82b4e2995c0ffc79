#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// What a drop shadow behind a rounded shape depends on, besides the shape's size.
struct ShadowShape
{
    QColor color;
    qreal blur = 0;
    qreal offsetX = 0;
    qreal offsetY = 0;
    qreal cornerRadius = 0;
    friend bool operator==(const ShadowShape &, const ShadowShape &) = default;
};

/// How far the shadow reaches past the shape on any side, in whole points.
[[nodiscard]] int shadowOutset(const ShadowShape &shape);
/// How far into the shape, from any side, its corners shape the shadow: past
/// that the shadow is the same all along an edge. Whole points.
[[nodiscard]] int shadowInset(const ShadowShape &shape);
/// The shadow of a shape of `shapeSize` points, drawn at `scale` with the
/// outset around it (premultiplied, with that device pixel ratio): the
/// outlines as the scene graph's software renderer draws rounded rectangles,
/// blended one over the other.
[[nodiscard]] QImage shadowImage(const ShadowShape &shape, qreal scale, QSize shapeSize);

/// The drop shadow behind a rounded shape of this item's size, drawn as a
/// nine-patch of one small image made once per shape and scale (and shared by
/// every item of a window): corners as they are, edges stretched along the
/// shape, so a tall shape costs its edges rather than its area several times.
/// Across a side shorter than 2 × inset + 1 the image is made for that length
/// and drawn whole (a short card: three pieces, stretched along its width).
class ShadowPatch : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    /// The shape is opaque: the part of the shadow under it is not drawn.
    Q_PROPERTY(bool hollow READ hollow WRITE setHollow NOTIFY hollowChanged)
public:
    explicit ShadowPatch(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor shadowColor() const { return m_shape.color; }
    void setShadowColor(const QColor &color);
    [[nodiscard]] qreal blur() const { return m_shape.blur; }
    void setBlur(qreal blur);
    [[nodiscard]] qreal offsetX() const { return m_shape.offsetX; }
    void setOffsetX(qreal offset);
    [[nodiscard]] qreal offsetY() const { return m_shape.offsetY; }
    void setOffsetY(qreal offset);
    [[nodiscard]] qreal cornerRadius() const { return m_shape.cornerRadius; }
    void setCornerRadius(qreal radius);
    [[nodiscard]] bool hollow() const { return m_hollow; }
    void setHollow(bool hollow);

Q_SIGNALS:
    void shapeChanged();
    void hollowChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void changeShape(ShadowShape shape);
    template <typename T> void changeShape(T ShadowShape::*member, const T &value)
    {
        ShadowShape shape = m_shape;
        shape.*member = value;
        changeShape(shape);
    }

    ShadowShape m_shape;
    bool m_hollow = false;
};

} // namespace quillet
