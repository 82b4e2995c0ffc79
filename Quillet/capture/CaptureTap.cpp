#include "CaptureTap.h"

#include <cmath>

namespace quillet {

std::optional<double> LevelBox::takeAveragePower()
{
    std::lock_guard lock(m_mutex);
    if (m_powerCount == 0)
        return std::nullopt;
    const double meanSquare = m_powerSum / double(m_powerCount);
    m_powerSum = 0;
    m_powerCount = 0;
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -160.0;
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
    return std::min(1.0, std::sqrt(std::sqrt(sum / double(n))));
}

double meterFromPower(double dbfs)
{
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
    if (!m_resampler || stream != m_stream || m_resampler->inputRate() != block.sampleRate
        || m_resampler->inputChannels() != block.channels) {
        m_resampler = std::make_unique<platform::Resampler>(block.sampleRate, block.channels);
        m_stream = stream;
    }
    m_converted.clear();
    const int n = m_resampler->convert(block.samples, block.frames, m_converted);
    if (n <= 0)
        return;
    // System audio drains at the microphone's pace, paused or not.
    if (m_system)
        m_system->read(n, m_systemSamples);
    if (m_gate && m_gate->isPaused())
        return;
    if (m_system) {
        m_mixed.resize(size_t(n));
        const double lvl = mix::block(m_systemSamples.data(), m_converted.data(), m_mixed.data(), size_t(n));
        if (m_level)
            m_level->smooth(lvl);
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

} // namespace quillet
