#include "WaveformBars.h"

#include <QJSValue>
#include <QPainter>

#include <algorithm>

#include "ContentFormat.h"

namespace quillet {

WaveformBars::WaveformBars(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WaveformBars::setPeaks(const QList<double> &peaks)
{
    if (m_peaks == peaks)
        return;
    m_peaks = peaks;
    Q_EMIT peaksChanged();
    updatePlayed();
    update();
}

void WaveformBars::setQmlPeaks(const QVariant &peaks)
{
    if (peaks.metaType() == QMetaType::fromType<QList<double>>()) {
        setPeaks(peaks.value<QList<double>>());
        return;
    }
    // A JavaScript array or a list of variants: each element a number
    // (anything else counts as not a number, drawn as the lowest bar).
    const QVariantList list
        = peaks.metaType() == QMetaType::fromType<QJSValue>() ? peaks.value<QJSValue>().toVariant().toList() : peaks.toList();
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
    update();
}

void WaveformBars::setMuted(const QColor &color)
{
    if (m_muted == color)
        return;
    m_muted = color;
    Q_EMIT mutedChanged();
    update();
}

void WaveformBars::updatePlayed()
{
    const int played = playedBars(m_progress, int(m_peaks.size()));
    if (played == m_played)
        return;
    m_played = played;
    Q_EMIT playedChanged();
    update();
}

void WaveformBars::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void WaveformBars::paint(QPainter *painter)
{
    const qsizetype count = m_peaks.size();
    const double w = width();
    const double h = height();
    if (count == 0 || w <= 0)
        return;
    const double slot = w / double(count);
    const double barWidth = std::max(0.6 * slot, 1.0);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    for (qsizetype i = 0; i < count; ++i) {
        const double barHeight = quillet::barHeight(m_peaks.at(i), h);
        const QRectF bar(i * slot + (slot - barWidth) / 2, (h - barHeight) / 2, barWidth, barHeight);
        const double radius = std::min(barWidth, barHeight) / 2;
        painter->setBrush(i < m_played ? m_accent : m_muted);
        painter->drawRoundedRect(bar, radius, radius);
    }
}

} // namespace quillet
