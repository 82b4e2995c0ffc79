#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QWindow;

namespace quillet {

class Preferences;

/// The place of a window whose content is `size` (at least `minimum`), with
/// `frame` drawn around it by the window manager, inside `available` (a
/// screen less its panels): its content's rectangle. The size shrinks to fit,
/// never below `minimum`; the window stays at `position` (its content's top
/// left) moved only as far as it takes to come inside, or is centred without one.
[[nodiscard]] QRect fitWindow(const QRect &available, const QMargins &frame, QSize size, QSize minimum,
    std::optional<QPoint> position = std::nullopt);

/// Opens the main window where it was left, at the size it had (the window's
/// own size the first time), always within the screen; then remembers every
/// change of size and place, and whether it was maximized.
///
/// The window manager's frame is known only once the window is on the
/// screen: until then a title bar's room is kept free, and the window is
/// fitted again to its real frame when the manager tells it.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    /// Room kept for the frame before the window manager tells its size.
    static constexpr QMargins assumedFrame {0, 40, 0, 0};

    WindowPlacement(QWindow *window, Preferences *preferences, QObject *parent = nullptr);
    ~WindowPlacement() override;

    /// Places the window and shows it.
    void show();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit(const QMargins &frame);
    void remember();

    QPointer<QWindow> m_window;
    Preferences *m_preferences;
    /// The size and place asked for before the frame was known.
    QSize m_wanted;
    std::optional<QPoint> m_wantedAt;
    /// Until the window manager has framed the window, it is fitted again at each change.
    bool m_framed = false;
};

} // namespace quillet
