#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// What one drawing of the bars needs.
struct BarsPicture
{
    QList<double> peaks;
    QSizeF size; // in the item's units
    qreal pixelRatio = 1;
    int played = 0;
    QColor accent;
    QColor muted;
};

/// The scrubber's bar waveform as one item, however many peaks: each peak a
/// bar centred in its slot (0.6 of the slot, at least 1 wide, at least 8 % of
/// the height tall, fully rounded), in `accent` up to the played bars and
/// `muted` after. The bars are painted on a worker into a picture the item
/// shows: a long recording's thousands of bars hold up neither the page that
/// opens nor the playback that moves them; until a new picture is ready the
/// one before stays.
class WaveformBars : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    /// Bar heights, nominally 0 … 1: a list of numbers from C++ or JavaScript.
    Q_PROPERTY(QVariant peaks READ qmlPeaks WRITE setQmlPeaks NOTIFY peaksChanged)
    Q_PROPERTY(int count READ count NOTIFY peaksChanged)
    /// Fraction played; a value that is not a number counts as 0.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(QColor muted READ muted WRITE setMuted NOTIFY mutedChanged)
    /// Bars drawn in `accent`.
    Q_PROPERTY(int played READ played NOTIFY playedChanged)
public:
    explicit WaveformBars(QQuickItem *parent = nullptr);

    [[nodiscard]] const QList<double> &peaks() const { return m_peaks; }
    void setPeaks(const QList<double> &peaks);
    [[nodiscard]] QVariant qmlPeaks() const { return QVariant::fromValue(m_peaks); }
    void setQmlPeaks(const QVariant &peaks);
    [[nodiscard]] int count() const { return int(m_peaks.size()); }
    [[nodiscard]] double progress() const { return m_progress; }
    void setProgress(double progress);
    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor &color);
    [[nodiscard]] QColor muted() const { return m_muted; }
    void setMuted(const QColor &color);
    [[nodiscard]] int played() const { return m_played; }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void updatePolish() override;

Q_SIGNALS:
    void peaksChanged();
    void progressChanged();
    void accentChanged();
    void mutedChanged();
    void playedChanged();

private:
    void updatePlayed();
    /// The picture no longer matches: a new one is painted, after the one
    /// being painted if any.
    void redraw();
    void paintNext();
    [[nodiscard]] BarsPicture wanted() const;

    QList<double> m_peaks;
    double m_progress = 0;
    QColor m_accent;
    QColor m_muted;
    int m_played = 0;
    bool m_painting = false; // a worker paints a picture
    bool m_stale = false; // what it paints is already out of date
    QImage m_picture;
    bool m_newPicture = false;
};

} // namespace quillet
