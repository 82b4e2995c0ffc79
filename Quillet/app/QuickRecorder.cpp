/*
 * Starts the recorder's coroutines for callers that cannot await them, ignoring their completion.
 */
#include "QuickRecorder.h"

#include <QPointer>

namespace quillet {

void QuickRecorder::toggleRecordingLater()
{
    QCoro::connect(toggleRecording(), this, [] {});
}

void QuickRecorder::stopLater()
{
    QCoro::connect(stop(), this, [] {});
}

} // namespace quillet
