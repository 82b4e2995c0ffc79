#pragma once

#include "AudioInputs.h"
#include "Resampler.h"
#include "SystemAudioBuffer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet {

/// Whether a recording is paused. Set on the main thread, read by the audio thread.
class PauseGate
{
public:
    void setPaused(bool paused)
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    [[nodiscard]] bool isPaused() const
    {
        std::lock_guard lock(m_mutex);
        return m_paused;
    }

private:
    mutable std::mutex m_mutex;
    bool m_paused = false;
};

/// The level and the count of frames that reached the file. Written by the
/// audio and writer threads, read on the main thread.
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

private:
    mutable std::mutex m_mutex;
    double m_value = 0;
    int64_t m_framesWritten = 0;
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
/// with one resampler per input stream, mixes in as many system-audio samples
/// (when there is a system-audio buffer), meters, and hands the result to the
/// sink. Runs on the audio thread; it touches only its own state and the
/// mutex-guarded gate, box and buffer.
class CaptureTap
{
public:
    using Sink = std::function<void(const float *samples, size_t count)>;

    CaptureTap(std::shared_ptr<SystemAudioBuffer> system, std::shared_ptr<PauseGate> gate,
        std::shared_ptr<LevelBox> level, Sink sink);

    void process(int stream, const platform::AudioBlock &block);

private:
    std::shared_ptr<SystemAudioBuffer> m_system;
    std::shared_ptr<PauseGate> m_gate;
    std::shared_ptr<LevelBox> m_level;
    Sink m_sink;
    std::unique_ptr<platform::Resampler> m_resampler;
    int m_stream = -1;
    std::vector<float> m_converted;
    std::vector<float> m_mixed;
    std::vector<float> m_systemSamples;
};

} // namespace quillet
