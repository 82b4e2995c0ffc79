#pragma once

#include "platform/TempoModule.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace quillet::platform {

class AacFileWriter;

/// Decodes one piece of audio, from a local file or an http(s) address, to
/// mono 32-bit float at `outputRate`, stretched in time by a tempo without
/// changing pitch. Made by the media module; used from one thread at a time.
/// At the media's own speed it converts with libswresample alone; the first
/// other tempo loads the tempo module.
class AudioDecoder
{
public:
    static constexpr int outputRate = 44100;

    virtual ~AudioDecoder() = default;
    /// Length in seconds as the container states it; 0 when unknown.
    [[nodiscard]] virtual double durationSeconds() const = 0;
    /// Moves so the next samples start exactly at `seconds` of the media.
    virtual bool seek(double seconds, QString *error) = 0;
    /// Playback speed for the samples read from now on (0.5 to 4). False with
    /// a user-facing message when the tempo module is unavailable; the
    /// speed then stays as it was.
    virtual bool setTempo(double tempo, QString *error) = 0;
    /// Appends some output samples to `out`; returns how many, 0 at the end
    /// of the audio, or -1 with a message on failure.
    virtual int read(std::vector<float> &out, QString *error) = 0;
};

/// The message of a decoder that could not open, or go on reading, because
/// the server refused the address (an HTTP 4xx answer), as a signed address
/// that expired is refused: the same audio may still play from a fresh one.
inline QString addressRefusedMessage()
{
    // Not a literal: the module's literals go when it is unloaded, and the
    // message outlives the decoder that gave it.
    return QString::fromLatin1("The server refused the audio's address.");
}

/// Converts interleaved float blocks of one stream to mono 32-bit float at the
/// output rate, keeping the filter history from block to block. Made by the
/// media module; `convert` runs on audio threads.
class SampleRateConverter
{
public:
    virtual ~SampleRateConverter() = default;
    /// Converts `frames` interleaved frames and appends the output to `out`;
    /// returns how many samples were appended.
    virtual int convert(const float *interleaved, int frames, std::vector<float> &out) = 0;
    /// Appends whatever the filter still holds (at the end of a stream).
    virtual int flush(std::vector<float> &out) = 0;
};

/// The media work that needs the FFmpeg libraries. It lives in the separately
/// loaded `quillet_media` module so the application starts without them; the
/// application reaches it through `MediaLibrary`.
class MediaModule
{
public:
    /// Raised whenever this interface or the classes it hands out change.
    static constexpr int apiVersion = 5;

    /// Creates the file (which must not exist) and starts writing; null with a message on failure.
    [[nodiscard]] virtual std::unique_ptr<AacFileWriter> createAacWriter(const QString &path, QString *error) const = 0;
    /// A converter for one stream; null when the rates or channel count are unusable.
    [[nodiscard]] virtual std::unique_ptr<SampleRateConverter> createSampleRateConverter(
        int inputRate, int inputChannels, int outputRate) const = 0;
    /// Length in seconds of the local audio or video file at `path`; 0 when it
    /// cannot be opened or states no length. Blocks on the disk.
    [[nodiscard]] virtual double probeDurationSeconds(const QString &path) const = 0;
    /// Rewrites a recording left fragmented by a writer that never finished
    /// (the process died) as a plain file in place, keeping every whole packet
    /// it can read; false with a message when nothing could be read. Blocks on the disk.
    [[nodiscard]] virtual bool finishInterruptedRecording(const QString &path, QString *error) const = 0;
    /// Opens `url` (file, http or https only) for decoding. Blocks on the disk
    /// or network; `cancel`, when set from another thread, makes it give up;
    /// `tempo` is asked for the tempo module when a speed other than 1 is set.
    /// Null with a message on failure.
    [[nodiscard]] virtual std::unique_ptr<AudioDecoder> openAudioDecoder(
        const QString &url, const std::atomic<bool> *cancel, TempoModuleSource tempo, QString *error) const = 0;

protected:
    ~MediaModule() = default;
};

} // namespace quillet::platform

/// The one symbol the module exports. It stores its own interface version in
/// `*moduleVersion` and returns the module only when that equals `requestedVersion`.
extern "C" {
using QuilletMediaEntry = const quillet::platform::MediaModule *(*)(int requestedVersion, int *moduleVersion);
}
#define QUILLET_MEDIA_ENTRY_NAME "quillet_media_module"
