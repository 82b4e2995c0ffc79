#pragma once

#include "platform/AudioInputs.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace quillet {

class AudioPipe;
class SystemAudioBuffer;

namespace platform {
class Resampler;
}

/// The body of the live microphone callback: converts each block to 16 kHz
/// 16-bit mono, mixed at 44.1 kHz with as many system-audio samples when a
/// system-audio buffer is given, measures its level and hands it to the pipe.
/// Runs on the audio thread and touches only its own state, the pipe and the
/// buffer. A new tap is made for every installation.
class LiveTap
{
public:
    LiveTap(std::shared_ptr<AudioPipe> pipe, std::shared_ptr<SystemAudioBuffer> system);
    ~LiveTap();

    void process(int stream, const platform::AudioBlock &block);

private:
    void convertMicOnly(const platform::AudioBlock &block);
    void convertAndMix(const platform::AudioBlock &block);

    std::shared_ptr<AudioPipe> m_pipe;
    std::shared_ptr<SystemAudioBuffer> m_system;
    std::unique_ptr<platform::Resampler> m_input;
    std::unique_ptr<platform::Resampler> m_output; // mixed path: 44.1 kHz → 16 kHz
    int m_stream = -1;
    std::vector<float> m_converted;
    QByteArray m_bytes;
    std::vector<qint16> m_values;
    std::vector<float> m_systemSamples;
    std::vector<float> m_mixed;
    std::vector<float> m_wire;
};

} // namespace quillet
