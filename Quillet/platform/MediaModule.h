#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace quillet::platform {

class AacFileWriter;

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
    static constexpr int apiVersion = 2;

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
