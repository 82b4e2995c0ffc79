#include "design/ShadowPatch.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillet {

namespace {

// Distances, in standard deviations (blur / 2), at which a Gaussian-blurred
// edge has lost 1/16, 3/16, … 15/16 of its strength: the shadow is that many
// translucent rounded outlines, each widened by one of these.
constexpr std::array<qreal, 8> falloffs {1.863, 1.318, 1.01, 0.776, 0.579, 0.402, 0.237, 0.078};

// One outline, filled, as the software renderer fills a rounded Rectangle:
// straight parts aliased, each corner a quarter of an antialiased circle drawn
// at the device's scale. The image then matches what that renderer showed
// before, and what the other renderers draw within their antialiasing.
void fillRounded(QPainter &painter, const QRect &rect, qreal cornerRadius, const QColor &color, qreal scale)
{
    const int radius = int(std::floor(std::min(std::min(rect.width(), rect.height()) * 0.5, cornerRadius)));
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (radius > 0) {
        QImage corner(
            QSize(qRound(radius * 2 * scale), qRound(radius * 2 * scale)), QImage::Format_ARGB32_Premultiplied);
        corner.setDevicePixelRatio(scale);
        corner.fill(Qt::transparent);
        {
            QPainter cornerPainter(&corner);
            cornerPainter.setRenderHint(QPainter::Antialiasing);
            cornerPainter.setCompositionMode(QPainter::CompositionMode_Source);
            cornerPainter.setPen(Qt::NoPen);
            cornerPainter.setBrush(color);
            cornerPainter.drawRoundedRect(QRectF(0, 0, radius * 2, radius * 2), radius, radius);
        }
        const qreal r = radius, s = qRound(radius * scale);
        painter.drawImage(QRectF(QPointF(x, y), QPointF(x + r, y + r)), corner, QRectF(0, 0, s, s));
        painter.drawImage(QRectF(QPointF(x + w - r, y), QPointF(x + w, y + r)), corner, QRectF(s, 0, s, s));
        painter.drawImage(QRectF(QPointF(x, y + h - r), QPointF(x + r, y + h)), corner, QRectF(0, s, s, s));
        painter.drawImage(QRectF(QPointF(x + w - r, y + h - r), QPointF(x + w, y + h)), corner, QRectF(s, s, s, s));
    }
    const qreal r = radius;
    painter.fillRect(QRectF(QPointF(x + r, y), QPointF(x + w - r, y + h)), color);
    if (radius > 0) {
        painter.fillRect(QRectF(QPointF(x, y + r), QPointF(x + r, y + h - r)), color);
        painter.fillRect(QRectF(QPointF(x + w - r, y + r), QPointF(x + w, y + h - r)), color);
    }
}

qreal largestOffset(const ShadowShape &shape)
{
    return std::max(std::abs(shape.offsetX), std::abs(shape.offsetY));
}

QString textureKey(const ShadowShape &shape, qreal scale)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(shape.color.name(QColor::HexArgb))
        .arg(shape.blur)
        .arg(shape.offsetX)
        .arg(shape.offsetY)
        .arg(shape.cornerRadius)
        .arg(scale);
}

// The images as textures, one per shape and scale for each window, made and
// used on its render thread and dropped with its scene graph.
class WindowTextures
{
public:
    static QSGTexture *texture(
        QQuickWindow *window, const QString &key, const ShadowShape &shape, qreal scale, QSize shapeSize)
    {
        QMutexLocker lock(&mutex());
        if (!windows().contains(window)) {
            QObject::connect(
                window, &QQuickWindow::sceneGraphInvalidated, window, [window] { drop(window); }, Qt::DirectConnection);
            QObject::connect(window, &QObject::destroyed, [window] {
                drop(window);
                QMutexLocker lock(&mutex());
                windows().remove(window);
            });
        }
        QSGTexture *&texture = windows()[window][key];
        if (!texture)
            texture = window->createTextureFromImage(shadowImage(shape, scale, shapeSize));
        return texture;
    }

private:
    static void drop(QQuickWindow *window)
    {
        QMutexLocker lock(&mutex());
        auto found = windows().find(window);
        if (found != windows().end()) {
            qDeleteAll(*found);
            found->clear();
        }
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QHash<QQuickWindow *, QHash<QString, QSGTexture *>> &windows()
    {
        static QHash<QQuickWindow *, QHash<QString, QSGTexture *>> w;
        return w;
    }
};

class PatchNode : public QSGNode
{
public:
    QString key;
    bool hollow = false;
    int columns = 0;
    int rows = 0;
};

// Where the pieces go along one side of the shape (`length` long), and where
// they come from in the image, in points: across a side at least as long as
// the patch's, the corner, the stretched middle and the other corner; across
// a shorter one, the image is made for that length and is one piece.
struct Cuts
{
    std::array<qreal, 4> to {};
    std::array<qreal, 4> from {};
    int pieces = 0;
    int span = 0; // the length of the shape the image is made for
};

Cuts cutsAlong(qreal length, qreal inset, qreal outset)
{
    const qreal side = 2 * inset + 1;
    if (length >= side)
        return {{-outset, inset, length - inset, length + outset},
            {0, outset + inset, outset + inset + 1, side + 2 * outset}, 3, int(side)};
    const int span = int(std::ceil(length));
    return {{-outset, length + outset, 0, 0}, {0, span + 2 * outset, 0, 0}, 1, span};
}

} // namespace

int shadowOutset(const ShadowShape &shape)
{
    return int(std::ceil(falloffs.front() * shape.blur / 2 + largestOffset(shape))) + 1;
}

int shadowInset(const ShadowShape &shape)
{
    return int(std::ceil(std::max<qreal>(0, shape.cornerRadius) + 2 * largestOffset(shape))) + 2;
}

QImage shadowImage(const ShadowShape &shape, qreal scale, QSize shapeSize)
{
    const int outset = shadowOutset(shape);
    const QSize total = shapeSize + QSize(2 * outset, 2 * outset);
    QImage image(
        QSize(qRound(total.width() * scale), qRound(total.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (shape.blur <= 0)
        return image;
    const QColor tone = QColor::fromRgbF(
        shape.color.redF(), shape.color.greenF(), shape.color.blueF(), shape.color.alphaF() / (2 * falloffs.size()));
    QPainter painter(&image);
    for (const qreal f : falloffs) {
        // An outline is a Rectangle at a fractional place: its size is
        // rounded up and its place rounded as it is painted.
        const qreal spread = f * shape.blur / 2;
        const QRect outline(
            0, 0, int(std::ceil(shapeSize.width() + 2 * spread)), int(std::ceil(shapeSize.height() + 2 * spread)));
        painter.save();
        painter.translate(outset + shape.offsetX - spread, outset + shape.offsetY - spread);
        fillRounded(painter, outline, shape.cornerRadius + spread, tone, scale);
        painter.restore();
    }
    return image;
}

ShadowPatch::ShadowPatch(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void ShadowPatch::changeShape(ShadowShape shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    update();
    Q_EMIT shapeChanged();
}

void ShadowPatch::setShadowColor(const QColor &color)
{
    changeShape(&ShadowShape::color, color);
}

void ShadowPatch::setBlur(qreal blur)
{
    changeShape(&ShadowShape::blur, blur);
}

void ShadowPatch::setOffsetX(qreal offset)
{
    changeShape(&ShadowShape::offsetX, offset);
}

void ShadowPatch::setOffsetY(qreal offset)
{
    changeShape(&ShadowShape::offsetY, offset);
}

void ShadowPatch::setCornerRadius(qreal radius)
{
    changeShape(&ShadowShape::cornerRadius, radius);
}

void ShadowPatch::setHollow(bool hollow)
{
    if (hollow == m_hollow)
        return;
    m_hollow = hollow;
    update();
    Q_EMIT hollowChanged();
}

void ShadowPatch::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *ShadowPatch::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (m_shape.blur <= 0 || m_shape.color.alpha() == 0 || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    const qreal inset = shadowInset(m_shape);
    const qreal outset = shadowOutset(m_shape);
    const Cuts across = cutsAlong(width(), inset, outset);
    const Cuts down = cutsAlong(height(), inset, outset);
    // Under an opaque shape the middle piece is not drawn, when there is one.
    const bool skipMiddle = m_hollow && across.pieces == 3 && down.pieces == 3;
    auto *root = static_cast<PatchNode *>(old);
    if (root && (root->hollow != skipMiddle || root->columns != across.pieces || root->rows != down.pieces)) {
        delete root;
        root = nullptr;
    }
    if (!root) {
        root = new PatchNode;
        root->hollow = skipMiddle;
        root->columns = across.pieces;
        root->rows = down.pieces;
        for (int i = 0; i < across.pieces * down.pieces; ++i) {
            if (skipMiddle && i == 4)
                continue;
            QSGImageNode *piece = window()->createImageNode();
            piece->setOwnsTexture(false);
            // Corners are drawn one to one and edges only stretched along
            // themselves, where every pixel is the same: nearest is exact,
            // and the software renderer blits it instead of filtering.
            piece->setFiltering(QSGTexture::Nearest);
            root->appendChildNode(piece);
        }
    }
    // One image per shape, scale and the length of a side shorter than the
    // patch's (a short card's height), in whole points: bounded by the
    // patch's side, and a few in practice.
    const qreal scale = window()->effectiveDevicePixelRatio();
    const QSize span(across.span, down.span);
    const QString key = textureKey(m_shape, scale) + QStringLiteral(" %1x%2").arg(span.width()).arg(span.height());
    QSGTexture *texture = nullptr;
    if (root->key != key) {
        texture = WindowTextures::texture(window(), key, m_shape, scale, span);
        root->key = key;
    }

    QSGNode *child = root->firstChild();
    for (int i = 0; i < across.pieces * down.pieces; ++i) {
        if (skipMiddle && i == 4)
            continue;
        const int col = i % across.pieces, row = i / across.pieces;
        auto *piece = static_cast<QSGImageNode *>(child);
        if (texture)
            piece->setTexture(texture);
        piece->setRect(QRectF(QPointF(across.to[col], down.to[row]), QPointF(across.to[col + 1], down.to[row + 1])));
        piece->setSourceRect(QRectF(QPointF(std::round(across.from[col] * scale), std::round(down.from[row] * scale)),
            QPointF(std::round(across.from[col + 1] * scale), std::round(down.from[row + 1] * scale))));
        child = child->nextSibling();
    }
    return root;
}

} // namespace quillet
