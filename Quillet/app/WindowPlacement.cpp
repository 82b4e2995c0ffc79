#include "app/WindowPlacement.h"

#include "core/Preferences.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace quillet {

namespace {

const QString geometryKey = QStringLiteral("mainWindowGeometry");
const QString maximizedKey = QStringLiteral("mainWindowMaximized");

// Moves [start, start + length) as little as it takes into [low, high); a span
// longer than that starts at `low`.
int clampSpan(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

} // namespace

QRect fitWindow(
    const QRect &available, const QMargins &frame, QSize size, QSize minimum, std::optional<QPoint> position)
{
    const QSize room = available.size().shrunkBy(frame);
    const QSize fitted(std::max(minimum.width(), std::min(size.width(), room.width())),
        std::max(minimum.height(), std::min(size.height(), room.height())));
    QRect outer(QPoint(), fitted.grownBy(frame));
    if (position)
        outer.moveTopLeft(*position - QPoint(frame.left(), frame.top()));
    else
        outer.moveCenter(available.center());
    outer.moveLeft(clampSpan(outer.left(), outer.width(), available.left(), available.left() + available.width()));
    outer.moveTop(clampSpan(outer.top(), outer.height(), available.top(), available.top() + available.height()));
    return outer.marginsRemoved(frame);
}

WindowPlacement::WindowPlacement(QWindow *window, Preferences *preferences, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_preferences(preferences)
{
    m_window->installEventFilter(this);
}

WindowPlacement::~WindowPlacement()
{
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    // The app quits: the window's last place is the one to come back to.
    if (m_window->isVisible())
        remember();
}

void WindowPlacement::show()
{
    m_wanted = m_window->size();
    const QVariant stored = m_preferences->value(geometryKey);
    if (stored.metaType() == QMetaType::fromType<QRect>()) {
        const QRect saved = stored.toRect();
        if (saved.width() > 0 && saved.height() > 0 && saved.width() <= 100000 && saved.height() <= 100000) {
            m_wanted = saved.size();
            // A place on a screen that is gone is not kept: the window opens
            // in the middle of the one it is on.
            if (QScreen *screen = QGuiApplication::screenAt(saved.center())) {
                m_window->setScreen(screen);
                m_wantedAt = saved.topLeft();
            }
        }
    }
    fit(assumedFrame);
    if (m_preferences->boolean(maximizedKey, false))
        m_window->showMaximized();
    else
        m_window->show();
}

void WindowPlacement::fit(const QMargins &frame)
{
    const QScreen *screen = m_window->screen();
    if (!screen)
        return;
    m_window->setGeometry(fitWindow(screen->availableGeometry(), frame, m_wanted, m_window->minimumSize(), m_wantedAt));
}

void WindowPlacement::remember()
{
    const bool maximized = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (m_preferences->boolean(maximizedKey, false) != maximized)
        m_preferences->setValue(maximizedKey, maximized);
    // A maximized window's size is the screen's: the size to come back to is the one before.
    if (maximized || m_window->windowStates() & Qt::WindowMinimized)
        return;
    const QRect geometry = m_window->geometry();
    if (m_preferences->value(geometryKey).toRect() != geometry)
        m_preferences->setValue(geometryKey, geometry);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Hide:
        // Closed: it opens here again when shown.
        remember();
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        if (!m_framed && m_window->isVisible()) {
            // The frame the window manager drew is known: the window fits
            // inside the screen with it, at the size that was asked for.
            const QMargins frame = m_window->frameMargins();
            if (!frame.isNull()) {
                m_framed = true;
                if (m_window->windowStates() == Qt::WindowNoState && frame != assumedFrame)
                    fit(frame);
            }
        }
        if (event->type() != QEvent::Expose && m_window->isVisible())
            remember();
        break;
    default:
        break;
    }
    return false;
}

} // namespace quillet
