/*
 * Finds how long a local media file plays, taking the container's stated duration first and the
 * longest stream's duration when there is none.
 */
#include "media/MediaProbe.h"

#include <QFile>
#include <QLoggingCategory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcMediaProbe, "com.quillet.macos.mediaProbe")

namespace quillet::media {

double probeDurationSeconds(const QString &path)
{
    if (path.isEmpty())
        return 0;
    // The "file:" prefix and the protocol whitelist keep a name that looks like
    // a URL or a demuxer directive ("concat:", "http:") from reaching anything
    // but the local file.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *context = nullptr;
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    // Opening leaves unused options in the dictionary, so it is freed on success and failure
    // alike. A failed open has already freed the context, so the early return has nothing to
    // close.
    av_dict_free(&options);
    if (opened < 0) {
        qCDebug(lcMediaProbe) << "cannot open media file";
        return 0;
    }
    double seconds = 0;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
            // AV_TIME_BASE is a million ticks a second, so 90500000 becomes 90.5.
            seconds = double(context->duration) / AV_TIME_BASE;
        } else {
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                const AVStream *stream = context->streams[i];
                // Stream durations count in the stream's own time base: 441000 ticks of 1/44100
                // make 10 seconds.
                if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                    seconds = std::max(seconds, double(stream->duration) * av_q2d(stream->time_base));
            }
        }
    }
    avformat_close_input(&context);
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

} // namespace quillet::media
