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
    static QSGTexture *texture(QQuickWindow *window, const QString &key, const ShadowShape &shape, qreal scale)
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
            texture = window->createTextureFromImage(shadowPatchImage(shape, scale));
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
};

} // namespace

QList<qreal> shadowFalloff()
{
    return {falloffs.begin(), falloffs.end()};
}

int shadowOutset(const ShadowShape &shape)
{
    return int(std::ceil(falloffs.front() * shape.blur / 2 + largestOffset(shape))) + 1;
}

int shadowInset(const ShadowShape &shape)
{
    return int(std::ceil(std::max<qreal>(0, shape.cornerRadius) + 2 * largestOffset(shape))) + 2;
}

QImage shadowPatchImage(const ShadowShape &shape, qreal scale)
{
    const int outset = shadowOutset(shape);
    const int side = 2 * shadowInset(shape) + 1;
    const int total = side + 2 * outset;
    QImage image(QSize(qRound(total * scale), qRound(total * scale)), QImage::Format_ARGB32_Premultiplied);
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
        const int size = int(std::ceil(side + 2 * spread));
        painter.save();
        painter.translate(outset + shape.offsetX - spread, outset + shape.offsetY - spread);
        fillRounded(painter, QRect(0, 0, size, size), shape.cornerRadius + spread, tone, scale);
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
    const qreal inset = shadowInset(m_shape);
    if (m_shape.blur <= 0 || m_shape.color.alpha() == 0 || width() < 2 * inset + 1 || height() < 2 * inset + 1) {
        delete old;
        return nullptr;
    }
    auto *root = static_cast<PatchNode *>(old);
    if (root && root->hollow != m_hollow) {
        delete root;
        root = nullptr;
    }
    if (!root) {
        root = new PatchNode;
        root->hollow = m_hollow;
        for (int i = 0; i < 9; ++i) {
            if (m_hollow && i == 4)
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
    const qreal scale = window()->effectiveDevicePixelRatio();
    const QString key = textureKey(m_shape, scale);
    QSGTexture *texture = nullptr;
    if (root->key != key) {
        texture = WindowTextures::texture(window(), key, m_shape, scale);
        root->key = key;
    }

    // Target columns and rows: outside, the corner reaching `inset` into the
    // shape, the stretched middle, the other corner; the image's middle is
    // one point of straight edge.
    const qreal outset = shadowOutset(m_shape);
    const qreal side = 2 * inset + 1;
    const std::array<qreal, 4> xs {-outset, inset, width() - inset, width() + outset};
    const std::array<qreal, 4> ys {-outset, inset, height() - inset, height() + outset};
    const std::array<qreal, 4> from {0, outset + inset, outset + inset + 1, side + 2 * outset};
    QSGNode *child = root->firstChild();
    for (int i = 0; i < 9; ++i) {
        if (m_hollow && i == 4)
            continue;
        const int col = i % 3, row = i / 3;
        auto *piece = static_cast<QSGImageNode *>(child);
        if (texture)
            piece->setTexture(texture);
        piece->setRect(QRectF(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1])));
        piece->setSourceRect(QRectF(QPointF(std::round(from[col] * scale), std::round(from[row] * scale)),
            QPointF(std::round(from[col + 1] * scale), std::round(from[row + 1] * scale))));
        child = child->nextSibling();
    }
    return root;
}

} // namespace quillet
