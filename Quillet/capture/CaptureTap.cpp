/*
 * Turns input blocks into resampled audio with the paused stretches cut out, mixed with queued
 * system audio when there is a buffer for it. CaptureTap::process drives the work: it resamples,
 * drains the system buffer, has the gate name the stretches that ran, closes the gaps in both
 * sample arrays, then meters and calls the sink. The gate and the level box are shared between
 * threads, so their methods here lock their own mutex. The tap's scratch vectors have no lock, so
 * calls to process must not overlap.
 */
#include "capture/CaptureTap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

std::optional<double> LevelBox::takeAveragePower()
{
    std::lock_guard lock(m_mutex);
    if (m_powerCount == 0)
        return std::nullopt;
    const double meanSquare = m_powerSum / double(m_powerCount);
    m_powerSum = 0;
    m_powerCount = 0;
    // Zero has no logarithm, so pure silence reads as -160; a mean square of 0.01 gives -20.
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -160.0;
}

void PauseGate::pause(double at)
{
    std::lock_guard lock(m_mutex);
    if (m_pauses.empty() || m_pauses.back().to)
        m_pauses.push_back({at, std::nullopt});
}

void PauseGate::resume(double at)
{
    std::lock_guard lock(m_mutex);
    // A resume stamped before its pause closes it at zero length, so no interval ever runs
    // backwards.
    if (!m_pauses.empty() && !m_pauses.back().to)
        m_pauses.back().to = std::max(at, m_pauses.back().from);
}

bool PauseGate::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return !m_pauses.empty() && !m_pauses.back().to;
}

size_t PauseGate::pauseCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pauses.size();
}

void PauseGate::runningParts(double from, double to, std::vector<std::pair<double, double>> &out)
{
    out.clear();
    std::lock_guard lock(m_mutex);
    const auto ended = std::find_if(
        m_pauses.cbegin(), m_pauses.cend(), [from](const Pause &pause) { return !pause.to || *pause.to > from; });
    m_pauses.erase(m_pauses.cbegin(), ended);
    // `at` is where the next running stretch would begin. For [10, 12) and one pause from 10.5 to
    // 11, the result is [10, 10.5) and [11, 12). A pause still open moves it to infinity, so
    // nothing follows.
    double at = from;
    for (const Pause &pause : m_pauses) {
        if (at >= to || pause.from >= to)
            break;
        const double end = pause.to.value_or(std::numeric_limits<double>::infinity());
        if (end <= at)
            continue;
        if (pause.from > at)
            out.emplace_back(at, pause.from);
        at = end;
    }
    if (at < to)
        out.emplace_back(at, to);
}

namespace mix {

double block(const float *system, const float *microphone, float *out, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const float s = sample(system[i], microphone[i]);
        out[i] = s;
        sum += double(s) * double(s);
    }
    if (n == 0)
        return 0;
    // A mean square of 0.0625 gives a level of 0.5.
    return std::min(1.0, std::sqrt(std::sqrt(sum / double(n))));
}

double meterFromPower(double dbfs)
{
    // -50 maps to 0 and -25 to 0.5; only the lower end is bounded, so a power above 0 gives more
    // than 1.
    const float x = (float(dbfs) + 50.0f) / 50.0f;
    return (std::isnan(x) || x < 0) ? 0.0 : double(x);
}

} // namespace mix

CaptureTap::CaptureTap(std::shared_ptr<SystemAudioBuffer> system, std::shared_ptr<PauseGate> gate,
    std::shared_ptr<LevelBox> level, Sink sink)
    : m_system(std::move(system))
    , m_gate(std::move(gate))
    , m_level(std::move(level))
    , m_sink(std::move(sink))
{ }

void CaptureTap::process(int stream, const platform::AudioBlock &block)
{
    // The resampler is kept from block to block and replaced only when the stream, rate or channel
    // count changes.
    if (!m_resampler || stream != m_stream || m_resampler->inputRate() != block.sampleRate
        || m_resampler->inputChannels() != block.channels) {
        m_resampler = std::make_unique<platform::Resampler>(block.sampleRate, block.channels);
        m_stream = stream;
    }
    m_converted.clear();
    const int converted = m_resampler->convert(block.samples, block.frames, m_converted);
    if (converted <= 0)
        return;
    // System audio drains at the microphone's pace, paused or not.
    if (m_system)
        m_system->read(converted, m_systemSamples);
    const int n = m_gate ? keepRunningParts(block, converted) : converted;
    if (n <= 0)
        return;
    if (m_system) {
        m_mixed.resize(size_t(n));
        const double lvl = mix::block(m_systemSamples.data(), m_converted.data(), m_mixed.data(), size_t(n));
        if (m_level)
            m_level->smooth(lvl);
        // The samples lie in a vector the next call overwrites, so a sink must copy whatever it
        // keeps.
        m_sink(m_mixed.data(), m_mixed.size());
    } else {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += double(m_converted[size_t(i)]) * double(m_converted[size_t(i)]);
        if (m_level)
            m_level->addPower(sum, n);
        m_sink(m_converted.data(), size_t(n));
    }
}

int CaptureTap::keepRunningParts(const platform::AudioBlock &block, int count)
{
    // An input that cannot tell when it captured is judged as the gate stands now.
    if (!block.capturedAt || block.frames <= 0 || block.sampleRate <= 0)
        return m_gate->isPaused() ? 0 : count;
    const double from = *block.capturedAt;
    const double duration = double(block.frames) / double(block.sampleRate);
    m_gate->runningParts(from, from + duration, m_runningParts);
    // The converted samples spread evenly over the time the block covers.
    const auto index
        = [&](double t) { return int(std::clamp<long long>(std::llround((t - from) / duration * count), 0, count)); };
    int kept = 0;
    for (const auto &[partFrom, partTo] : m_runningParts) {
        const int begin = index(partFrom);
        const int end = index(partTo);
        if (end <= begin)
            continue;
        // Parts come in order, so `kept` never passes `begin` and the forward copy may overlap.
        // With 1000 samples over 0.1 s and a pause from 0.03 to 0.07, samples 700 to 999 move to
        // 300, leaving 600.
        if (begin != kept) {
            std::copy(m_converted.begin() + begin, m_converted.begin() + end, m_converted.begin() + kept);
            if (m_system)
                std::copy(
                    m_systemSamples.begin() + begin, m_systemSamples.begin() + end, m_systemSamples.begin() + kept);
        }
        kept += end - begin;
    }
    return kept;
}

} // namespace quillet
