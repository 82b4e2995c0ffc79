/*
 * Resamples interleaved float audio and mixes it down to mono through one libswresample context,
 * which create sets up, convert feeds block by block, and flush empties of its delayed tail after
 * the last block.
 */
#include "media/SwrSampleRateConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace quillet::media {

std::unique_ptr<platform::SampleRateConverter> SwrSampleRateConverter::create(
    int inputRate, int inputChannels, int outputRate)
{
    if (inputRate <= 0 || inputChannels <= 0 || outputRate <= 0)
        return nullptr;
    std::unique_ptr<SwrSampleRateConverter> converter(new SwrSampleRateConverter);
    // A reference to the member, so the allocation and the free below write straight to it. Any
    // failure leaves it null, which is what the later check tests.
    SwrContext *&swr = converter->m_swr;
    AVChannelLayout in {};
    av_channel_layout_default(&in, inputChannels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, outputRate, &in, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr)
            < 0
        || swr_init(swr) < 0) {
        swr_free(&swr);
    }
    av_channel_layout_uninit(&in);
    if (!swr)
        return nullptr;
    return converter;
}

SwrSampleRateConverter::~SwrSampleRateConverter()
{
    swr_free(&m_swr);
}

int SwrSampleRateConverter::convert(const float *interleaved, int frames, std::vector<float> &out)
{
    if (!m_swr || frames <= 0)
        return 0;
    const int capacity = swr_get_out_samples(m_swr, frames);
    if (capacity <= 0)
        return 0;
    const size_t start = out.size();
    // Output is appended: the vector grows by the upper bound, then shrinks to what was written.
    // With 100 values present, a capacity of 500 and 480 produced, it ends at 580; a failed
    // conversion restores 100.
    out.resize(start + size_t(capacity));
    auto *dst = reinterpret_cast<uint8_t *>(out.data() + start);
    const auto *src = reinterpret_cast<const uint8_t *>(interleaved);
    const int produced = swr_convert(m_swr, &dst, capacity, &src, frames);
    out.resize(start + size_t(std::max(produced, 0)));
    return std::max(produced, 0);
}

int SwrSampleRateConverter::flush(std::vector<float> &out)
{
    if (!m_swr)
        return 0;
    const int capacity = swr_get_out_samples(m_swr, 0);
    if (capacity <= 0)
        return 0;
    const size_t start = out.size();
    out.resize(start + size_t(capacity));
    auto *dst = reinterpret_cast<uint8_t *>(out.data() + start);
    // Null input tells libswresample that the stream has ended, so it releases the samples held
    // back for its filter.
    const int produced = swr_convert(m_swr, &dst, capacity, nullptr, 0);
    out.resize(start + size_t(std::max(produced, 0)));
    return std::max(produced, 0);
}

} // namespace quillet::media
