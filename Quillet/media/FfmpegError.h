#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

namespace quillet::media {

/// FFmpeg's own words for an error code.
inline QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace quillet::media
