#pragma once

#include "platform/AudioInputs.h"
#include "platform/Resampler.h"
#include "capture/SystemAudioBuffer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillet {

/// When a recording was paused and resumed, as moments on the clock its input
/// stamps blocks with. Set on the main thread, read by the audio thread. Audio
/// is kept or dropped by when it was captured, not when it is handed on: a
/// block that arrives late still falls on its own side of a pause.
class PauseGate
{
public:
    /// Paused from `at` on; nothing while paused.
    void pause(double at);
    /// Running again from `at`; nothing while running.
    void resume(double at);
    [[nodiscard]] bool isPaused() const;
    /// The stretches of [from, to) that fall outside every pause, in order, into
    /// `out`. An input's blocks come in the order they were captured, and a new
    /// stream starts after any resume already made, so the pauses that ended by
    /// `from` can touch no block still to come: they are dropped here, and the
    /// audio thread only ever looks at the last few.
    void runningParts(double from, double to, std::vector<std::pair<double, double>> &out);
    /// How many pauses it holds (tests).
    [[nodiscard]] size_t pauseCount() const;

private:
    struct Pause
    {
        double from = 0;
        std::optional<double> to; // none while it lasts
    };
    mutable std::mutex m_mutex;
    std::vector<Pause> m_pauses; // in order; only the last may still last
};

/// The level and the counts of frames handed to the file and written to it.
/// Written by the audio and writer threads, read on the main thread.
class LevelBox
{
public:
    /// Mixed path: value = value × 0.7 + lvl × 0.3.
    void smooth(double lvl)
    {
        std::lock_guard lock(m_mutex);
        m_value = m_value * 0.7 + lvl * 0.3;
    }
    /// Microphone-only path: the sum of squares of a block, for the meter.
    void addPower(double sumOfSquares, int64_t count)
    {
        std::lock_guard lock(m_mutex);
        m_powerSum += sumOfSquares;
        m_powerCount += count;
    }
    /// Average power in dBFS since the last call; none when nothing arrived.
    std::optional<double> takeAveragePower();
    void addFramesWritten(int64_t frames)
    {
        std::lock_guard lock(m_mutex);
        m_framesWritten += frames;
    }
    /// Frames handed to the file, written or still waiting for the disk.
    void addFramesCaptured(int64_t frames)
    {
        std::lock_guard lock(m_mutex);
        m_framesCaptured += frames;
    }
    [[nodiscard]] double value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    [[nodiscard]] int64_t framesWritten() const
    {
        std::lock_guard lock(m_mutex);
        return m_framesWritten;
    }
    [[nodiscard]] int64_t framesCaptured() const
    {
        std::lock_guard lock(m_mutex);
        return m_framesCaptured;
    }

private:
    mutable std::mutex m_mutex;
    double m_value = 0;
    int64_t m_framesWritten = 0;
    int64_t m_framesCaptured = 0;
    double m_powerSum = 0;
    int64_t m_powerCount = 0;
};

namespace mix {
constexpr float systemGain = 0.7f;
constexpr float microphoneGain = 0.85f;
/// One mixed sample, clamped to ±1.
[[nodiscard]] inline float sample(float system, float microphone)
{
    float s = system * systemGain + microphone * microphoneGain;
    s = std::min(s, 1.0f);
    return std::max(s, -1.0f);
}
/// Mixes `n` samples into `out` and returns the block's level: the fourth
/// root of the mean square, at most 1.
double block(const float *system, const float *microphone, float *out, size_t n);
/// Meter value of an average power in dBFS: (p + 50) / 50, never below 0.
[[nodiscard]] double meterFromPower(double dbfs);
} // namespace mix

/// The body of the microphone callback: converts each block to mono 44.1 kHz
/// with one resampler per input stream, leaves out what was captured while
/// paused, mixes in as many system-audio samples (when there is a system-audio
/// buffer), meters, and hands the result to the sink. Runs on the audio
/// thread; it touches only its own state and the mutex-guarded gate, box and
/// buffer.
class CaptureTap
{
public:
    using Sink = std::function<void(const float *samples, size_t count)>;

    CaptureTap(std::shared_ptr<SystemAudioBuffer> system, std::shared_ptr<PauseGate> gate,
        std::shared_ptr<LevelBox> level, Sink sink);

    void process(int stream, const platform::AudioBlock &block);

private:
    /// Moves the first `count` converted (and system) samples that were
    /// captured while running to the front; returns how many there are.
    int keepRunningParts(const platform::AudioBlock &block, int count);

    std::shared_ptr<SystemAudioBuffer> m_system;
    std::shared_ptr<PauseGate> m_gate;
    std::shared_ptr<LevelBox> m_level;
    Sink m_sink;
    std::unique_ptr<platform::Resampler> m_resampler;
    int m_stream = -1;
    std::vector<float> m_converted;
    std::vector<float> m_mixed;
    std::vector<float> m_systemSamples;
    std::vector<std::pair<double, double>> m_runningParts;
};

} // namespace quillet
