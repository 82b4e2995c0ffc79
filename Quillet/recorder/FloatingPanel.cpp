#include "recorder/FloatingPanel.h"

#include "platform/PanelFocus.h"
#include "core/Preferences.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace quillet {

FloatingPanel::FloatingPanel(QSize contentSize, QQmlEngine *engine, QWindow *parent)
    : QQuickView(engine, parent)
{
    // A tool window stays off the taskbar and the window switcher; on top of
    // everything, on every workspace, without a frame or a shadow of its own.
    // Showing it never takes the keyboard from the application the user is in
    // (the call the prompt is about), also when it is mapped again after a
    // desktop switch; a click on it, or the window manager's activation, gives
    // it the focus, so its buttons work from the keyboard too.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    platform::takeFocusOnlyWhenAsked(*this);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(contentSize);
}

bool FloatingPanel::restoreOrigin(const Preferences &preferences, const QString &key)
{
    const QVariant saved = preferences.value(key);
    if (saved.userType() != QMetaType::QString)
        return false;
    QList<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    const auto origin = restorableOrigin(parseOrigin(saved.toString()), size(), areas);
    if (!origin)
        return false;
    setPosition(*origin);
    return true;
}

void FloatingPanel::placeOnMouseScreen(Placement placement)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setPosition(placedOrigin(placement, screen->availableGeometry(), size()));
}

QString FloatingPanel::originText(QPoint origin)
{
    return QStringLiteral("{%1, %2}").arg(origin.x()).arg(origin.y());
}

QPoint FloatingPanel::parseOrigin(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const double x = match.captured(1).toDouble();
    const double y = match.captured(2).toDouble();
    // Far outside any screen anyway; keeps the conversion to int defined.
    if (std::abs(x) > 1e7 || std::abs(y) > 1e7)
        return {};
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

std::optional<QPoint> FloatingPanel::restorableOrigin(QPoint origin, QSize size, const QList<QRect> &availableAreas)
{
    const QRect frame(origin, size);
    for (const QRect &area : availableAreas) {
        if (frame.intersects(area))
            return origin;
    }
    return std::nullopt;
}

QPoint FloatingPanel::placedOrigin(Placement placement, QRect available, QSize size)
{
    switch (placement) {
    case Placement::TopRight:
        return QPoint(available.x() + available.width() - size.width() - 20, available.y() + 20);
    case Placement::LeftMiddle:
        return QPoint(available.x() + 20, available.y() + int(std::floor((available.height() - size.height()) / 2.0)));
    }
    return available.topLeft();
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    QQuickView::mousePressEvent(event);
    // A press that no control took lands on the background, which drags the panel.
    if (!event->isAccepted() && event->button() == Qt::LeftButton)
        startSystemMove();
}

} // namespace quillet
