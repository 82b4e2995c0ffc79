#pragma once

#include "MediaModule.h"

#include <atomic>
#include <memory>

namespace quillet::media {

/// Opens `url` for decoding to mono float at the output rate with a tempo
/// filter; null with a message on failure.
[[nodiscard]] std::unique_ptr<platform::AudioDecoder> openFfmpegAudioDecoder(
    const QString &url, const std::atomic<bool> *cancel, QString *error);

} // namespace quillet::media
