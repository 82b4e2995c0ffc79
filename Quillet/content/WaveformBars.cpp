/*
 * Draws a row of bars into an image on a worker thread and shows that image as a texture. Setters,
 * resizing and window changes end in `redraw`, which requests a polish; `updatePolish` then starts
 * `paintNext`, or marks the running painting stale. `paintNext` hands a snapshot from `wanted` to
 * the worker, and its callback stores the image and calls `update`, so that `updatePaintNode`
 * uploads it. `m_painting` limits the item to one painting at a time, and `m_newPicture` limits
 * uploads to images not yet in the node.
 */
#include "content/WaveformBars.h"

#include "platform/Background.h"

#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

#include "content/ContentFormat.h"

namespace quillet {

namespace {

void paintBars(QPainter *painter, const BarsPicture &picture)
{
    const qsizetype count = picture.peaks.size();
    const double w = picture.size.width();
    const double h = picture.size.height();
    if (count == 0 || w <= 0)
        return;
    const double slot = w / double(count);
    // 50 peaks over a width of 100 give slots of 2 and bars of 1.2. 200 peaks give slots of 0.5,
    // where the minimum of 1 wins and neighbouring bars overlap.
    const double barWidth = std::max(0.6 * slot, 1.0);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    for (qsizetype i = 0; i < count; ++i) {
        // Qualified because the local variable hides the function of the same name.
        const double barHeight = quillet::barHeight(picture.peaks.at(i), h);
        const QRectF bar(i * slot + (slot - barWidth) / 2, (h - barHeight) / 2, barWidth, barHeight);
        const double radius = std::min(barWidth, barHeight) / 2;
        painter->setBrush(i < picture.played ? picture.accent : picture.muted);
        painter->drawRoundedRect(bar, radius, radius);
    }
}

// Where the bars are painted: a thread of their own, so that a picture waits
// for no other work, and pictures follow one another in order.
struct Painter : QThreadPool
{
    Painter() { setMaxThreadCount(1); }
};

// Created on first use and shared by the process's items, so their pictures queue behind one
// another.
Q_GLOBAL_STATIC(Painter, painters)

QImage paintedBars(const BarsPicture &picture)
{
    const QSize pixels = (picture.size * picture.pixelRatio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Lets `paintBars` work in item units: an item of 100 by 40 at ratio 1.5 gets 150 by 60
    // pixels, but is painted as 100 by 40.
    image.setDevicePixelRatio(picture.pixelRatio);
    // A new `QImage` has undefined contents, which would show between the bars.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBars(&painter, picture);
    return image;
}

} // namespace

WaveformBars::WaveformBars(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call `updatePaintNode`.
    setFlag(ItemHasContents, true);
}

void WaveformBars::setPeaks(const QList<double> &peaks)
{
    if (m_peaks == peaks)
        return;
    m_peaks = peaks;
    Q_EMIT peaksChanged();
    // The same progress can cover a different number of bars once the count changes. The `redraw`
    // after it is still needed for when that number stays the same.
    updatePlayed();
    redraw();
}

void WaveformBars::setQmlPeaks(const QVariant &peaks)
{
    if (peaks.metaType() == QMetaType::fromType<QList<double>>()) {
        setPeaks(peaks.value<QList<double>>());
        return;
    }
    // A JavaScript array or a list of variants: each element a number
    // (anything else counts as not a number, drawn as the lowest bar).
    const QVariantList list = peaks.metaType() == QMetaType::fromType<QJSValue>()
        ? peaks.value<QJSValue>().toVariant().toList()
        : peaks.toList();
    QList<double> values;
    values.reserve(list.size());
    for (const QVariant &value : list) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        values.append(ok ? number : qQNaN());
    }
    setPeaks(values);
}

void WaveformBars::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    // Playback moves the progress many times a second; only a bar that
    // changes colour repaints.
    updatePlayed();
}

void WaveformBars::setAccent(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    Q_EMIT accentChanged();
    redraw();
}

void WaveformBars::setMuted(const QColor &color)
{
    if (m_muted == color)
        return;
    m_muted = color;
    Q_EMIT mutedChanged();
    redraw();
}

void WaveformBars::updatePlayed()
{
    const int played = playedBars(m_progress, int(m_peaks.size()));
    if (played == m_played)
        return;
    m_played = played;
    Q_EMIT playedChanged();
    redraw();
}

void WaveformBars::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The picture is painted relative to the item, so a mere move keeps it.
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void WaveformBars::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // `wanted` takes the pixel ratio from the window, so joining one may call for another
    // resolution. Leaving a window (null) needs no picture.
    if (change == ItemDevicePixelRatioHasChanged || (change == ItemSceneChange && value.window))
        redraw();
}

BarsPicture WaveformBars::wanted() const
{
    // A copy by value, so the worker reads none of the item's members. The order must match the
    // fields of `BarsPicture`.
    return {m_peaks, size(), window() ? window()->effectiveDevicePixelRatio() : 1.0, m_played, m_accent, m_muted};
}

void WaveformBars::redraw()
{
    // Painted once for all the changes made before the next frame.
    polish();
}

void WaveformBars::updatePolish()
{
    if (m_painting) {
        m_stale = true;
        return;
    }
    paintNext();
}

void WaveformBars::paintNext()
{
    // Cleared before the snapshot is taken, so that a later change marks this painting as
    // outdated. Callers make sure that no painting is running.
    m_stale = false;
    BarsPicture picture = wanted();
    if (picture.peaks.isEmpty() || picture.size.isEmpty()) {
        // A null picture makes `updatePaintNode` drop the node, which clears the bars.
        m_picture = QImage();
        m_newPicture = true;
        update();
        return;
    }
    m_painting = true;
    auto paint = [picture = std::move(picture)] { return paintedBars(picture); };
    QCoro::connect(inBackground(std::move(paint), painters()), this, [this](QImage image) {
        m_painting = false;
        // The finished image shows old values: it is dropped, and painting starts again from the
        // current ones while `m_picture` stays on screen.
        if (m_stale) {
            paintNext();
            return;
        }
        m_picture = std::move(image);
        m_newPicture = true;
        update();
    });
}

// Qt calls this while the interface thread is blocked, so the members need no lock even though it
// may run on the render thread.
QSGNode *WaveformBars::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_picture.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node then frees its texture when it gets another one or is deleted.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A fresh node has no texture, even when the picture was already uploaded to an earlier
        // node.
        m_newPicture = true;
    }
    if (m_newPicture) {
        node->setTexture(window()->createTextureFromImage(m_picture));
        m_newPicture = false;
    }
    // Uses the picture's own size, not the item's: after a resize the old picture is not stretched
    // while the new one is painted.
    node->setRect(QRectF(QPointF(0, 0), m_picture.deviceIndependentSize()));
    return node;
}

} // namespace quillet
