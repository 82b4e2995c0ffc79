#include "platform/Resampler.h"

#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"

namespace quillet::platform {

Resampler::Resampler(int inputRate, int inputChannels, int outputRate)
    : m_inputRate(inputRate)
    , m_inputChannels(inputChannels)
{
    // Usually made on an audio thread: the module was loaded on the main thread
    // when the capture started, so this finds it without waiting.
    if (const MediaModule *media = MediaLibrary::module())
        m_converter = media->createSampleRateConverter(inputRate, inputChannels, outputRate);
}

Resampler::~Resampler() = default;

int Resampler::convert(const float *interleaved, int frames, std::vector<float> &out)
{
    return m_converter ? m_converter->convert(interleaved, frames, out) : 0;
}

int Resampler::flush(std::vector<float> &out)
{
    return m_converter ? m_converter->flush(out) : 0;
}

} // namespace quillet::platform
