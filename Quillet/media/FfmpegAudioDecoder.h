#pragma once

#include "platform/MediaModule.h"

#include <atomic>
#include <memory>

namespace quillet::media {

/// Opens `url` for decoding to mono float at the output rate, stretched by
/// the tempo module from `tempo` once another speed is set; null with a
/// message on failure.
[[nodiscard]] std::unique_ptr<platform::AudioDecoder> openFfmpegAudioDecoder(
    const QString &url, const std::atomic<bool> *cancel, platform::TempoModuleSource tempo, QString *error);

} // namespace quillet::media
