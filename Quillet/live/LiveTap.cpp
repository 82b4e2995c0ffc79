/*
 * Turns each microphone block into wire-format audio and its level for the pipe. process rebuilds
 * the resamplers when the stream or format changes, then takes one of two paths, chosen by whether
 * a system-audio buffer was given. Without one, a single resampler goes straight to the wire rate;
 * with one, the block meets system audio at mixRate and a second resampler finishes the job. Both
 * paths end in ingestWire.
 */
#include "live/LiveTap.h"

#include "live/AudioPipe.h"
#include "capture/CaptureTap.h"
#include "platform/Resampler.h"
#include "capture/SystemAudioBuffer.h"

#include <QtEndian>

namespace quillet {

namespace {
constexpr int mixRate = 44100;

// `bytes` and `values` are the tap's own buffers, reused block after block:
// the pipe and the backup copy what they keep, so nothing is laid out per block.
void ingestWire(AudioPipe &pipe, const std::vector<float> &samples, QByteArray &bytes, std::vector<qint16> &values)
{
    wire::toPcm16(samples.data(), qsizetype(samples.size()), bytes);
    values.resize(samples.size());
    // Each sample takes two little-endian bytes, so value 3 is read from bytes 6 and 7.
    for (size_t i = 0; i < samples.size(); ++i)
        values[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    pipe.ingest(bytes, wire::level(values.data(), qsizetype(values.size())));
}
} // namespace

LiveTap::LiveTap(std::shared_ptr<AudioPipe> pipe, std::shared_ptr<SystemAudioBuffer> system)
    : m_pipe(std::move(pipe))
    , m_system(std::move(system))
{ }

// Defined here, where Resampler is a complete type, as the unique_ptr members need to delete it.
LiveTap::~LiveTap() = default;

void LiveTap::process(int stream, const platform::AudioBlock &block)
{
    if (block.frames <= 0 || block.channels <= 0 || block.sampleRate <= 0 || !block.samples)
        return;
    // A new server stream may have another rate or layout: fresh filters.
    if (stream != m_stream || !m_input || m_input->inputRate() != block.sampleRate
        || m_input->inputChannels() != block.channels) {
        m_stream = stream;
        m_input = std::make_unique<platform::Resampler>(
            block.sampleRate, block.channels, m_system ? mixRate : wire::sampleRate);
        // Replaced together with the input resampler; null on the microphone-only path, which the
        // validity check below allows for.
        m_output = m_system ? std::make_unique<platform::Resampler>(mixRate, 1, wire::sampleRate) : nullptr;
    }
    if (!m_input->isValid() || (m_output && !m_output->isValid()))
        return;
    if (m_system)
        convertAndMix(block);
    else
        convertMicOnly(block);
}

void LiveTap::convertMicOnly(const platform::AudioBlock &block)
{
    m_wire.clear();
    m_input->convert(block.samples, block.frames, m_wire);
    ingestWire(*m_pipe, m_wire, m_bytes, m_values);
}

void LiveTap::convertAndMix(const platform::AudioBlock &block)
{
    m_converted.clear();
    m_input->convert(block.samples, block.frames, m_converted);
    const size_t n = m_converted.size();
    // Returning before the read leaves the system audio in its buffer for a later block.
    if (n == 0)
        return;
    // The microphone sets the pace: 480 frames at 48 kHz become about 441 samples here, so about
    // 441 system samples are read to pair with them.
    m_system->read(int64_t(n), m_systemSamples);
    m_mixed.resize(n);
    for (size_t i = 0; i < n; ++i)
        m_mixed[i] = mix::sample(m_systemSamples[i], m_converted[i]);
    m_wire.clear();
    m_output->convert(m_mixed.data(), int(n), m_wire);
    ingestWire(*m_pipe, m_wire, m_bytes, m_values);
}

} // namespace quillet
