#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quillet::platform {

class SampleRateConverter;

/// Converts interleaved float blocks of one stream to mono 32-bit float at the
/// output rate. It is stateful: the filter history carries from one block to
/// the next, so a stream's blocks join without clicks. One per stream. The
/// converter comes from the media module; without it the resampler is invalid
/// and converts nothing.
class Resampler
{
public:
    Resampler(int inputRate, int inputChannels, int outputRate = 44100);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    [[nodiscard]] bool isValid() const { return m_converter != nullptr; }
    [[nodiscard]] int inputRate() const { return m_inputRate; }
    [[nodiscard]] int inputChannels() const { return m_inputChannels; }

    /// Converts `frames` interleaved frames and appends the output to `out`;
    /// returns how many samples were appended.
    int convert(const float *interleaved, int frames, std::vector<float> &out);
    /// Appends whatever the filter still holds (at the end of a stream).
    int flush(std::vector<float> &out);

private:
    std::unique_ptr<SampleRateConverter> m_converter;
    int m_inputRate;
    int m_inputChannels;
};

} // namespace quillet::platform
