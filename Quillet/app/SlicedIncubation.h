#pragma once

#include <QObject>
#include <QQmlIncubationController>

#include <chrono>

class QQuickWindow;

namespace quillet {

/// Makes what QML makes asynchronously (a Loader with `asynchronous`) in
/// slices of at most `slice` each, one right after the other with the event
/// loop turning in between: input, timers and frames run between slices. The
/// slices are short so that a key or a tick never waits long; where frames
/// are slow to draw (a sanitized build), the frames between them stretch the
/// whole. A window's own controller makes a slice per frame, idle the rest of
/// it, and so takes several times as long.
class SlicedIncubation : public QObject, public QQmlIncubationController
{
    Q_OBJECT
public:
    explicit SlicedIncubation(
        std::chrono::milliseconds slice = std::chrono::milliseconds(5), QObject *parent = nullptr);

    /// Makes nothing until released: set before the window is loaded.
    void hold();
    /// Releases once the window has drawn its first frame, or after
    /// `longest` for a window that is never drawn. The first frame is a
    /// launch's costliest (every pixel of a new buffer, faulted in): a slice
    /// run in the same turn of the loop would add to it, so slices start at
    /// a later turn.
    void releaseAfterFirstFrame(QQuickWindow *window, std::chrono::milliseconds longest);
    void release();

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void next();

    std::chrono::milliseconds m_slice;
    bool m_queued = false;
    bool m_held = false;
};

} // namespace quillet
