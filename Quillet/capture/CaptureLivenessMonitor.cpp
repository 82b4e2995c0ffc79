/*
 * Turns successive frame counts into verdicts, carrying the last count, the time it last grew and
 * the rebuilds spent from call to call.
 */
#include "capture/CaptureLivenessMonitor.h"

#include <cmath>

namespace quillet {

CaptureLivenessMonitor::Verdict CaptureLivenessMonitor::evaluate(int64_t framesWritten, bool paused, double now)
{
    if (paused)
        return Verdict::Paused;
    if (framesWritten > lastFrames) {
        lastFrames = framesWritten;
        lastProgressAt = now;
        rebuildAttempts = 0;
        return Verdict::Progressing;
    }
    const double stalled = now - lastProgressAt.value_or(now);
    if (std::isnan(stalled) || stalled < stallGrace)
        return Verdict::Waiting;
    if (rebuildAttempts >= maxRebuildAttempts)
        return Verdict::GiveUp;
    // The progress time is left alone, so by default checks 3, 4 and 5 seconds into a stall each
    // rebuild and the next gives up.
    ++rebuildAttempts;
    return Verdict::Rebuild;
}

} // namespace quillet
