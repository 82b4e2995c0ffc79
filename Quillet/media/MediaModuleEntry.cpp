/*
 * Puts the FFmpeg-based AAC writer, sample-rate converter, duration probe and audio decoder behind
 * the platform::MediaModule interface and hands out one stateless instance through a C function
 * that checks the interface version.
 */
#include "media/FfmpegAacFileWriter.h"
#include "media/FfmpegAudioDecoder.h"
#include "platform/MediaModule.h"
#include "media/MediaProbe.h"
#include "media/SwrSampleRateConverter.h"

#include <QtGlobal>

namespace quillet::media {
namespace {

class FfmpegMediaModule final : public platform::MediaModule
{
public:
    std::unique_ptr<platform::AacFileWriter> createAacWriter(const QString &path, QString *error) const override
    {
        return FfmpegAacFileWriter::create(path, error);
    }
    std::unique_ptr<platform::SampleRateConverter> createSampleRateConverter(
        int inputRate, int inputChannels, int outputRate) const override
    {
        return SwrSampleRateConverter::create(inputRate, inputChannels, outputRate);
    }
    // The media:: qualifier picks the free function; the bare name would find this member first
    // and recurse without end.
    double probeDurationSeconds(const QString &path) const override { return media::probeDurationSeconds(path); }
    bool finishInterruptedRecording(const QString &path, QString *error) const override
    {
        return media::finishInterruptedRecording(path, error);
    }
    std::unique_ptr<platform::AudioDecoder> openAudioDecoder(const QString &url, const std::atomic<bool> *cancel,
        platform::TempoModuleSource tempo, QString *error) const override
    {
        return openFfmpegAudioDecoder(url, cancel, tempo, error);
    }
};

} // namespace
} // namespace quillet::media

extern "C" Q_DECL_EXPORT const quillet::platform::MediaModule *quillet_media_module(
    int requestedVersion, int *moduleVersion)
{
    static const quillet::media::FfmpegMediaModule module;
    // The version is written before the comparison, so a caller refused with null still learns
    // which one the module has.
    if (moduleVersion)
        *moduleVersion = quillet::platform::MediaModule::apiVersion;
    return requestedVersion == quillet::platform::MediaModule::apiVersion ? &module : nullptr;
}
