/*
 * Decides from the phase when a recording may start, and runs the recorder's coroutines for
 * callers that cannot await them, ignoring their completion.
 */
#include "core/QuickRecorder.h"

#include <QPointer>

namespace quillet {

bool QuickRecorder::canStartRecording() const
{
    const Phase current = phase();
    return current == Phase::Ready || current == Phase::Done || current == Phase::Failed;
}

void QuickRecorder::toggleRecordingLater()
{
    QCoro::connect(toggleRecording(), this, [] {});
}

void QuickRecorder::stopLater()
{
    QCoro::connect(stop(), this, [] {});
}

} // namespace quillet
