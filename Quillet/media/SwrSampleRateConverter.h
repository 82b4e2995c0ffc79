#pragma once

#include "platform/MediaModule.h"

struct SwrContext;

namespace quillet::media {

/// A sample-rate converter on libswresample: interleaved float in, mono float out.
class SwrSampleRateConverter final : public platform::SampleRateConverter
{
public:
    /// Null when the rates or channel count are unusable.
    static std::unique_ptr<platform::SampleRateConverter> create(int inputRate, int inputChannels, int outputRate);
    ~SwrSampleRateConverter() override;

    int convert(const float *interleaved, int frames, std::vector<float> &out) override;
    int flush(std::vector<float> &out) override;

private:
    SwrSampleRateConverter() = default;
    SwrContext *m_swr = nullptr;
};

} // namespace quillet::media
