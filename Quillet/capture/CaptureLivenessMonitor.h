#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

/// Decides, once a second, whether a recording's frame count still grows and
/// what to do when it does not: wait, rebuild the input, or give up.
struct CaptureLivenessMonitor
{
    enum class Verdict { Progressing, Paused, Waiting, Rebuild, GiveUp };

    double stallGrace = 3.0;
    int maxRebuildAttempts = 3;
    int64_t lastFrames = 0;
    /// Seconds on the recorder's clock; none until a recording starts.
    std::optional<double> lastProgressAt;
    int rebuildAttempts = 0;

    Verdict evaluate(int64_t framesWritten, bool paused, double now);

    bool operator==(const CaptureLivenessMonitor &) const = default;
};

} // namespace quillet
