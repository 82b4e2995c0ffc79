#pragma once

#include <QString>

#include <memory>

namespace quillet::platform {

/// One mono 32-bit float playback stream to the sound server. write() runs on
/// a playback thread; wake() may be called from any thread.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    /// Connects the stream at `sampleRate`; false with a message on failure.
    virtual bool open(int sampleRate, QString *error) = 0;
    /// Queues samples, waiting for room; returns how many were taken (possibly
    /// fewer, 0 after wake()), or -1 when the stream failed.
    virtual int write(const float *samples, int count) = 0;
    /// Seconds of queued audio not heard yet.
    [[nodiscard]] virtual double latencySeconds() = 0;
    /// Holds (true) or resumes what is queued.
    virtual void setPaused(bool paused) = 0;
    /// Drops what is queued and not heard yet.
    virtual void flush() = 0;
    /// Makes a waiting write() return at once.
    virtual void wake() = 0;
};

/// A playback stream on the default sink of the sound server.
[[nodiscard]] std::unique_ptr<AudioOutput> makePulseAudioOutput();

} // namespace quillet::platform
