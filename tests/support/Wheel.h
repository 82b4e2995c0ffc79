#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QWheelEvent>
#include <QWindow>

namespace quillet::test {

/// Turns the mouse wheel over `at` in `window` by `notches` (positive turns
/// back up the page, negative down it). Views read the wheel's speed from
/// the events' times, so each turn carries the time it is made.
inline void turnWheel(QWindow *window, QPoint at, int notches)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    wheel.setTimestamp(ulong(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(window, &wheel);
}

} // namespace quillet::test
