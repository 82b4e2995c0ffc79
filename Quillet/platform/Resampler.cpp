#include "Resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace quillet::platform {

Resampler::Resampler(int inputRate, int inputChannels, int outputRate)
    : m_inputRate(inputRate)
    , m_inputChannels(inputChannels)
    , m_outputRate(outputRate)
{
    if (inputRate <= 0 || inputChannels <= 0)
        return;
    AVChannelLayout in {};
    av_channel_layout_default(&in, inputChannels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_FLT, outputRate, &in, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr)
            < 0
        || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
    }
    av_channel_layout_uninit(&in);
}

Resampler::~Resampler()
{
    swr_free(&m_swr);
}

int Resampler::convert(const float *interleaved, int frames, std::vector<float> &out)
{
    if (!m_swr || frames <= 0)
        return 0;
    const int capacity = swr_get_out_samples(m_swr, frames);
    if (capacity <= 0)
        return 0;
    const size_t start = out.size();
    out.resize(start + size_t(capacity));
    auto *dst = reinterpret_cast<uint8_t *>(out.data() + start);
    const auto *src = reinterpret_cast<const uint8_t *>(interleaved);
    const int produced = swr_convert(m_swr, &dst, capacity, &src, frames);
    out.resize(start + size_t(std::max(produced, 0)));
    return std::max(produced, 0);
}

int Resampler::flush(std::vector<float> &out)
{
    if (!m_swr)
        return 0;
    const int capacity = swr_get_out_samples(m_swr, 0);
    if (capacity <= 0)
        return 0;
    const size_t start = out.size();
    out.resize(start + size_t(capacity));
    auto *dst = reinterpret_cast<uint8_t *>(out.data() + start);
    const int produced = swr_convert(m_swr, &dst, capacity, nullptr, 0);
    out.resize(start + size_t(std::max(produced, 0)));
    return std::max(produced, 0);
}

uint32_t convertedCapacity(int frames, double inputRate, double outputRate)
{
    return uint32_t(double(frames) * (outputRate / inputRate) + 4.0);
}

} // namespace quillet::platform
