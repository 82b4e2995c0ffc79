#pragma once

#include <QList>
#include <QPoint>
#include <QQuickView>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace quillet {

class Preferences;

/// A small frameless window that floats above other applications on every
/// workspace without a taskbar entry: the meeting prompt and the floating
/// recording window. It is dragged by its background and placed on a
/// connected screen.
class FloatingPanel : public QQuickView
{
    Q_OBJECT
public:
    /// Where `placeOnMouseScreen` puts the panel: 20 px in from the top and
    /// right edges (the prompt), or 20 px from the left edge, centred vertically
    /// (the recording window).
    enum class Placement { TopRight, LeftMiddle };

    /// A configured, hidden panel of `contentSize`, sharing `engine` when given.
    explicit FloatingPanel(QSize contentSize, QQmlEngine *engine = nullptr, QWindow *parent = nullptr);

    /// Moves the panel to the origin saved under `key` when the panel would
    /// still overlap a screen's available area there; false (and unmoved) otherwise.
    bool restoreOrigin(const Preferences &preferences, const QString &key);
    /// Places the panel on the screen under the mouse (else the primary screen).
    void placeOnMouseScreen(Placement placement);

    /// An origin as saved text ("{x, y}").
    [[nodiscard]] static QString originText(QPoint origin);
    /// The inverse of `originText`; text it cannot read gives (0, 0).
    [[nodiscard]] static QPoint parseOrigin(const QString &text);
    /// `origin` when a panel of `size` there overlaps one of `availableAreas` by any area.
    [[nodiscard]] static std::optional<QPoint> restorableOrigin(
        QPoint origin, QSize size, const QList<QRect> &availableAreas);
    /// The origin of a panel of `size` placed on a screen's available area.
    [[nodiscard]] static QPoint placedOrigin(Placement placement, QRect available, QSize size);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace quillet
