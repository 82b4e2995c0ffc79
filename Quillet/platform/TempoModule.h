#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace quillet::platform {

/// Stretches mono 32-bit float audio in time without changing its pitch.
/// Made by the tempo module; used from one thread at a time.
class TempoStretcher
{
public:
    virtual ~TempoStretcher() = default;
    /// Applies `tempo` (0.5 to 4) to the samples still to come, keeping what
    /// the stretcher already holds, so the sound goes on without a break.
    virtual bool setTempo(double tempo, QString *error) = 0;
    /// Takes `count` samples and appends whatever output is ready to `out`;
    /// returns how many were appended, or -1 with a message on failure.
    virtual int process(const float *samples, int count, std::vector<float> &out, QString *error) = 0;
    /// Appends everything still held, at the end of the audio; afterwards the
    /// stretcher takes no more samples. Returns as `process`.
    virtual int finish(std::vector<float> &out, QString *error) = 0;
};

/// The tempo stretching, which needs libavfilter. It lives in the separately
/// loaded `quillet_tempo` module, so audio that plays at its own speed never
/// maps that library; the application reaches it through `TempoLibrary`.
class TempoModule
{
public:
    /// Raised whenever this interface or the classes it hands out change.
    static constexpr int apiVersion = 1;

    /// A stretcher for audio at `sampleRate`; null with a message on failure.
    [[nodiscard]] virtual std::unique_ptr<TempoStretcher> createStretcher(
        int sampleRate, double tempo, QString *error) const = 0;

protected:
    ~TempoModule() = default;
};

/// How a user of the tempo stretching gets the module: loads it on the first
/// call; null with a user-facing message when it is unavailable.
using TempoModuleSource = const TempoModule *(*)(QString *error);

} // namespace quillet::platform

/// The one symbol the module exports. It stores its own interface version in
/// `*moduleVersion` and returns the module only when that equals `requestedVersion`.
extern "C" {
using QuilletTempoEntry = const quillet::platform::TempoModule *(*)(int requestedVersion, int *moduleVersion);
}
#define QUILLET_TEMPO_ENTRY_NAME "quillet_tempo_module"
