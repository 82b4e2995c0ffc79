#include "FfmpegAudioDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcAudioDecoder, "com.quillet.macos.audioDecoder")

namespace quillet::media {

namespace {

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int interruptRequested(void *opaque)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(opaque);
    return cancel && cancel->load() ? 1 : 0;
}

// Pre-roll before a seek target: the first AAC frame after a decoder flush
// decodes wrongly, so decoding starts a little early and drops up to the target.
constexpr double seekPreroll = 0.05;

class FfmpegAudioDecoder final : public platform::AudioDecoder
{
public:
    FfmpegAudioDecoder(QByteArray url, QByteArray whitelist, const std::atomic<bool> *cancel)
        : m_url(std::move(url))
        , m_whitelist(std::move(whitelist))
        , m_cancel(cancel)
    {
    }

    ~FfmpegAudioDecoder() override { close(); }

    bool open(QString *error)
    {
        m_format = avformat_alloc_context();
        if (!m_format)
            return fail(error, QStringLiteral("out of memory"));
        m_format->interrupt_callback.callback = &interruptRequested;
        m_format->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(m_cancel);
        AVDictionary *options = nullptr;
        // Only the protocols of the address's own scheme: a redirect or a
        // playlist cannot turn it into a local file or another protocol.
        av_dict_set(&options, "protocol_whitelist", m_whitelist.constData(), 0);
        av_dict_set(&options, "rw_timeout", "30000000", 0);
        av_dict_set(&options, "reconnect", "1", 0);
        int rc = avformat_open_input(&m_format, m_url.constData(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) {
            m_format = nullptr;
            return fail(error, ffmpegError(rc));
        }
        if ((rc = avformat_find_stream_info(m_format, nullptr)) < 0)
            return fail(error, ffmpegError(rc));
        const AVCodec *codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return fail(error, QStringLiteral("no audio stream"));
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec)
            return fail(error, QStringLiteral("out of memory"));
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        m_codec->pkt_timebase = m_format->streams[m_stream]->time_base;
        if ((rc = avcodec_open2(m_codec, codec, nullptr)) < 0)
            return fail(error, ffmpegError(rc));
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame)
            return fail(error, QStringLiteral("out of memory"));
        m_seekable = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL);
        return buildGraph(error);
    }

    double durationSeconds() const override
    {
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            return double(m_format->duration) / AV_TIME_BASE;
        const AVStream *stream = m_format->streams[m_stream];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        return 0;
    }

    bool seek(double seconds, QString *error) override
    {
        seconds = std::max(0.0, seconds);
        if (!m_seekable) {
            // Without byte ranges a seek can land anywhere: read again from
            // the start and drop everything before the target.
            close();
            if (!open(error))
                return false;
            m_dropUntil = seconds;
            return true;
        }
        const double from = std::max(0.0, seconds - seekPreroll);
        const auto timestamp = int64_t(from * AV_TIME_BASE);
        const int rc = av_seek_frame(m_format, -1, timestamp, AVSEEK_FLAG_BACKWARD);
        if (rc < 0)
            return fail(error, ffmpegError(rc));
        avcodec_flush_buffers(m_codec);
        m_inputEnded = false;
        m_dropUntil = seconds;
        return buildGraph(error);
    }

    void setTempo(double tempo) override
    {
        m_tempo = tempo;
        const QByteArray value = QByteArray::number(tempo, 'g', 6);
        if (m_graph)
            avfilter_graph_send_command(m_graph, "atempo", "tempo", value.constData(), nullptr, 0, 0);
    }

    int read(std::vector<float> &out, QString *error) override
    {
        for (;;) {
            int rc = av_buffersink_get_frame(m_sink, m_frame);
            if (rc >= 0) {
                const auto *samples = reinterpret_cast<const float *>(m_frame->extended_data[0]);
                const int count = m_frame->nb_samples;
                out.insert(out.end(), samples, samples + count);
                av_frame_unref(m_frame);
                return count;
            }
            if (rc == AVERROR_EOF)
                return 0;
            if (rc != AVERROR(EAGAIN)) {
                fail(error, ffmpegError(rc));
                return -1;
            }
            if (!feed(error))
                return -1;
        }
    }

private:
    bool fail(QString *error, const QString &message)
    {
        qCDebug(lcAudioDecoder).noquote() << "audio decoding failed:" << message;
        if (error)
            *error = message;
        return false;
    }

    void close()
    {
        avfilter_graph_free(&m_graph);
        m_source = m_sink = nullptr;
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_format)
            avformat_close_input(&m_format);
        m_inputEnded = false;
    }

    bool buildGraph(QString *error)
    {
        avfilter_graph_free(&m_graph);
        m_graphFlushed = false;
        m_graph = avfilter_graph_alloc();
        if (!m_graph)
            return fail(error, QStringLiteral("out of memory"));
        char layout[128] = {};
        AVChannelLayout channels = m_codec->ch_layout;
        if (channels.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&channels, channels.nb_channels);
        av_channel_layout_describe(&channels, layout, sizeof layout);
        const AVRational timeBase = m_format->streams[m_stream]->time_base;
        const QByteArray sourceArgs = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                                          .arg(timeBase.num)
                                          .arg(timeBase.den)
                                          .arg(m_codec->sample_rate)
                                          .arg(QString::fromLatin1(av_get_sample_fmt_name(m_codec->sample_fmt)))
                                          .arg(QString::fromLatin1(layout))
                                          .toLatin1();
        const QByteArray tempoArgs = "tempo=" + QByteArray::number(m_tempo, 'g', 6);
        const QByteArray formatArgs
            = "sample_fmts=flt:sample_rates=" + QByteArray::number(platform::AudioDecoder::outputRate)
            + ":channel_layouts=mono";
        AVFilterContext *tempo = nullptr;
        AVFilterContext *format = nullptr;
        int rc = avfilter_graph_create_filter(
            &m_source, avfilter_get_by_name("abuffer"), "in", sourceArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &tempo, avfilter_get_by_name("atempo"), "atempo", tempoArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &format, avfilter_get_by_name("aformat"), "format", formatArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_link(m_source, 0, tempo, 0);
        if (rc >= 0)
            rc = avfilter_link(tempo, 0, format, 0);
        if (rc >= 0)
            rc = avfilter_link(format, 0, m_sink, 0);
        if (rc >= 0)
            rc = avfilter_graph_config(m_graph, nullptr);
        if (rc < 0)
            return fail(error, ffmpegError(rc));
        return true;
    }

    // Decodes the next packet's frames into the filter graph; at the end of
    // the input, flushes decoder and graph.
    bool feed(QString *error)
    {
        if (m_inputEnded)
            return pushFrame(nullptr, error);
        int rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF || (rc < 0 && avio_feof(m_format->pb))) {
            avcodec_send_packet(m_codec, nullptr);
            if (!drainDecoder(error))
                return false;
            m_inputEnded = true;
            return pushFrame(nullptr, error);
        }
        if (rc < 0)
            return fail(error, ffmpegError(rc));
        if (m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet);
            return true;
        }
        rc = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
            return fail(error, ffmpegError(rc));
        return drainDecoder(error);
    }

    bool drainDecoder(QString *error)
    {
        for (;;) {
            AVFrame *decoded = av_frame_alloc();
            const int rc = avcodec_receive_frame(m_codec, decoded);
            if (rc < 0) {
                av_frame_free(&decoded);
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                    return true;
                return fail(error, ffmpegError(rc));
            }
            const bool keep = trimBeforeTarget(decoded);
            const bool ok = !keep || pushFrame(decoded, error);
            av_frame_free(&decoded);
            if (!ok)
                return false;
        }
    }

    // Drops the samples of a frame that lie before the seek target; false when
    // nothing of the frame is left.
    bool trimBeforeTarget(AVFrame *frame)
    {
        if (m_dropUntil <= 0)
            return true;
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            m_dropUntil = 0;
            return true;
        }
        const double start = double(pts) * av_q2d(m_format->streams[m_stream]->time_base);
        const double end = start + double(frame->nb_samples) / frame->sample_rate;
        if (end <= m_dropUntil)
            return false;
        const int drop = std::clamp(int(std::lround((m_dropUntil - start) * frame->sample_rate)), 0, frame->nb_samples);
        m_dropUntil = 0;
        if (drop == 0)
            return true;
        const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int remaining = frame->nb_samples - drop;
        if (planar) {
            for (int c = 0; c < channels; ++c)
                memmove(frame->extended_data[c], frame->extended_data[c] + drop * bytesPerSample,
                    size_t(remaining) * bytesPerSample);
        } else {
            memmove(frame->extended_data[0], frame->extended_data[0] + drop * bytesPerSample * channels,
                size_t(remaining) * bytesPerSample * channels);
        }
        frame->nb_samples = remaining;
        frame->pts = pts + av_rescale_q(drop, AVRational {1, frame->sample_rate}, m_format->streams[m_stream]->time_base);
        return true;
    }

    bool pushFrame(AVFrame *frame, QString *error)
    {
        if (!frame && m_graphFlushed)
            return true;
        const int rc = av_buffersrc_add_frame_flags(m_source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (!frame)
            m_graphFlushed = true;
        if (rc < 0 && rc != AVERROR_EOF)
            return fail(error, ffmpegError(rc));
        return true;
    }

    QByteArray m_url;
    QByteArray m_whitelist;
    const std::atomic<bool> *m_cancel = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    int m_stream = -1;
    bool m_seekable = false;
    bool m_inputEnded = false;
    bool m_graphFlushed = false;
    double m_tempo = 1.0;
    double m_dropUntil = 0;
};

} // namespace

std::unique_ptr<platform::AudioDecoder> openFfmpegAudioDecoder(
    const QString &url, const std::atomic<bool> *cancel, QString *error)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    QByteArray whitelist;
    QByteArray location;
    if (scheme == QLatin1String("file") && parsed.isLocalFile()) {
        whitelist = "file";
        location = "file:" + QFile::encodeName(parsed.toLocalFile());
    } else if (scheme == QLatin1String("http")) {
        whitelist = "http,tcp";
        location = parsed.toEncoded();
    } else if (scheme == QLatin1String("https")) {
        whitelist = "https,http,tls,tcp";
        location = parsed.toEncoded();
    } else {
        if (error)
            *error = QStringLiteral("unsupported address");
        return nullptr;
    }
    auto decoder = std::make_unique<FfmpegAudioDecoder>(location, whitelist, cancel);
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

} // namespace quillet::media
