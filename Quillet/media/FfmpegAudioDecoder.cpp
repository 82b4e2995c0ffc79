/*
 * Turns the audio of a local file or an http(s) address into mono float samples at one fixed
 * output rate. The opening function picks the allowed protocols from the scheme and returns a
 * decoder only once it is open. From then on reading pulls: while no output is ready, one packet
 * at a time is demuxed, decoded, trimmed to the seek target, resampled and, at a changed tempo,
 * stretched. A seek empties these stages, while the tempo carries over.
 */
#include "media/FfmpegAudioDecoder.h"
#include "media/FfmpegError.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcAudioDecoder, "com.quillet.macos.audioDecoder")

namespace quillet::media {

namespace {

// libavformat polls this during blocking I/O, and a nonzero answer makes the blocked call give up
// with an error. With a null flag nothing is ever interrupted.
int interruptRequested(void *opaque)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(opaque);
    return cancel && cancel->load() ? 1 : 0;
}

// FFmpeg's words for a failure, but one word for every answer of the server
// that refuses the address: a signed address that expired is refused, and a
// fresh one may play the same audio.
QString failureText(int code)
{
    switch (code) {
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_OTHER_4XX:
        qCDebug(lcAudioDecoder).noquote() << "the server refused the address:" << ffmpegError(code);
        return platform::addressRefusedMessage();
    default:
        return ffmpegError(code);
    }
}

// Pre-roll before a seek target: the first AAC frame after a decoder flush
// decodes wrongly, so decoding starts a little early and drops up to the target.
constexpr double seekPreroll = 0.05;

// Nothing here is locked: calls must come one at a time, and only the cancel flag may be set from
// another thread meanwhile.
class FfmpegAudioDecoder final : public platform::AudioDecoder
{
public:
    FfmpegAudioDecoder(
        QByteArray url, QByteArray whitelist, const std::atomic<bool> *cancel, platform::TempoModuleSource tempo)
        : m_url(std::move(url))
        , m_whitelist(std::move(whitelist))
        , m_cancel(cancel)
        , m_tempoSource(tempo)
    { }

    ~FfmpegAudioDecoder() override
    {
        close();
        // Freed apart from close, which leaves the layout alone: it belongs to the description of
        // the last converter, and convert replaces it.
        av_channel_layout_uninit(&m_swrLayout);
    }

    // Runs once for a new decoder and again when seek has to start over, so it expects the
    // pointers close leaves null. A failure midway returns at once; what was built by then is
    // released by the next close or by the destructor.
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
        // The timeout is in microseconds: 30000000 is 30 seconds for a single network read or
        // write.
        av_dict_set(&options, "rw_timeout", "30000000", 0);
        av_dict_set(&options, "reconnect", "1", 0);
        int rc = avformat_open_input(&m_format, m_url.constData(), nullptr, &options);
        // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
        // whether or not the opening worked.
        av_dict_free(&options);
        if (rc < 0) {
            // A failed avformat_open_input has already freed the context, so close must not find
            // it again.
            m_format = nullptr;
            return fail(error, failureText(rc));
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
        // Tells the decoder the unit of the packets' timestamps, which it needs to work out frame
        // times.
        m_codec->pkt_timebase = m_format->streams[m_stream]->time_base;
        if ((rc = avcodec_open2(m_codec, codec, nullptr)) < 0)
            return fail(error, ffmpegError(rc));
        m_packet = av_packet_alloc();
        if (!m_packet)
            return fail(error, QStringLiteral("out of memory"));
        // Decides which way seek goes: a jump within the input, or a new opening that reads from
        // the start.
        m_seekable = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL);
        return restartOutput(error);
    }

    double durationSeconds() const override
    {
        // The container's duration counts in AV_TIME_BASE units (microseconds), the stream's in
        // its own time base. The result is 0 when neither is known.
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
        // Stream index -1 makes the timestamp count in AV_TIME_BASE units. A seek to 10 s asks for
        // 9.95 s, timestamp 9950000, and the backward flag lands at or before it; trimBeforeTarget
        // then drops what lies before 10 s. A seek to 0.02 s starts at 0.
        const double from = std::max(0.0, seconds - seekPreroll);
        const auto timestamp = int64_t(from * AV_TIME_BASE);
        const int rc = av_seek_frame(m_format, -1, timestamp, AVSEEK_FLAG_BACKWARD);
        if (rc < 0)
            return fail(error, failureText(rc));
        // Besides dropping old frames, this ends the draining state the decoder is in once the
        // input has ended; without it no packet would be accepted after a seek back from the end.
        avcodec_flush_buffers(m_codec);
        m_dropUntil = seconds;
        return restartOutput(error);
    }

    bool setTempo(double tempo, QString *error) override
    {
        // Once stretching, the stretcher follows every change itself, keeping
        // what it holds, so the sound goes on in order (back at 1 too, until
        // the next seek starts the output afresh).
        QString detail;
        if (m_stretcher) {
            if (!m_stretcher->setTempo(tempo, &detail))
                return speedFailure(error, detail);
            m_tempo = tempo;
            return true;
        }
        if (tempo == 1.0)
            return true;
        // The module is fetched at the first speed other than 1 and then kept, so audio played
        // only at its own speed never asks for it.
        if (!m_tempoModule) {
            if (!m_tempoSource)
                return speedFailure(error, QStringLiteral("no tempo module given"));
            // Its message is the user's already.
            m_tempoModule = m_tempoSource(error);
            if (!m_tempoModule)
                return false;
        }
        // What was converted but not yet read still comes out at the old speed.
        std::unique_ptr<platform::TempoStretcher> stretcher
            = m_tempoModule->createStretcher(platform::AudioDecoder::outputRate, tempo, &detail);
        if (!stretcher)
            return speedFailure(error, detail);
        // Stretcher and tempo change together and only after success, so a failure leaves the
        // output running as before.
        m_stretcher = std::move(stretcher);
        m_tempo = tempo;
        return true;
    }

    // Appends to what `out` already holds and returns the number of samples added, 0 at the end,
    // or -1 on failure. feed can succeed without output, for instance on another stream's packet
    // or on pre-roll that is dropped, hence the loop. Ready samples are checked before the end
    // flag, so the tail that the final flush produced is still handed out.
    int read(std::vector<float> &out, QString *error) override
    {
        for (;;) {
            if (!m_ready.empty()) {
                const int count = int(m_ready.size());
                out.insert(out.end(), m_ready.begin(), m_ready.end());
                m_ready.clear();
                return count;
            }
            if (m_ended)
                return 0;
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

    bool speedFailure(QString *error, const QString &detail)
    {
        qCWarning(lcAudioDecoder).noquote() << "couldn't change the speed:" << detail;
        if (error)
            *error = QStringLiteral("Couldn't change the playback speed.");
        return false;
    }

    // Each of these calls nulls the pointer it is given, so closing twice does no harm. The tempo,
    // its module and the address stay for a later open.
    void close()
    {
        swr_free(&m_swr);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_format)
            avformat_close_input(&m_format);
    }

    // Drops what the converters hold, after a seek: at the media's own speed
    // libswresample alone, else a fresh stretcher at the current tempo.
    bool restartOutput(QString *error)
    {
        // With no converter left, convert builds a new one at the next frame, so no samples from
        // before the seek can leak into the output.
        swr_free(&m_swr);
        m_ready.clear();
        m_ended = false;
        m_stretcher.reset();
        // A tempo other than 1 is stored only once a stretcher was made, so the module is known to
        // be set below this check.
        if (m_tempo == 1.0)
            return true;
        m_stretcher = m_tempoModule->createStretcher(platform::AudioDecoder::outputRate, m_tempo, error);
        return m_stretcher != nullptr;
    }

    // Decodes the next packet's frames into the output; at the end of the
    // input, flushes decoder, converter and stretcher.
    bool feed(QString *error)
    {
        int rc = av_read_frame(m_format, m_packet);
        // Any other read error also counts as the end when the input itself reports that nothing
        // is left.
        if (rc == AVERROR_EOF || (rc < 0 && avio_feof(m_format->pb))) {
            // The null packet makes the decoder give out the frames it holds back. The order
            // matters: each stage's tail is input for the next, so the stretcher finishes last.
            avcodec_send_packet(m_codec, nullptr);
            if (!drainDecoder(error) || !flushConverter(error))
                return false;
            if (m_stretcher && m_stretcher->finish(m_ready, error) < 0)
                return false;
            m_ended = true;
            return true;
        }
        if (rc < 0)
            return fail(error, failureText(rc));
        if (m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet);
            return true;
        }
        rc = avcodec_send_packet(m_codec, m_packet);
        // The decoder keeps its own reference to the data, so the packet can be released before
        // the result is looked at.
        av_packet_unref(m_packet);
        // A packet the decoder finds invalid is skipped and decoding goes on with the next one, so
        // a damaged spot does not stop playback.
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
                // EAGAIN means the decoder wants another packet, EOF that it is empty after the
                // null packet. Both are the normal way out of the loop.
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                    return true;
                return fail(error, ffmpegError(rc));
            }
            const bool keep = trimBeforeTarget(decoded);
            const bool ok = !keep || convert(decoded, error);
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
        // Without a timestamp the frame cannot be placed, so trimming is given up and everything
        // from here on is kept.
        if (pts == AV_NOPTS_VALUE) {
            m_dropUntil = 0;
            return true;
        }
        const double start = double(pts) * av_q2d(m_format->streams[m_stream]->time_base);
        const double end = start + double(frame->nb_samples) / frame->sample_rate;
        if (end <= m_dropUntil)
            return false;
        // With a target of 10 s at 48000 Hz, a 1024-sample frame starting at 9.96 s ends near
        // 9.981 s and is dropped whole above. One starting at 9.99 s ends after the target: 480
        // samples go and 544 stay. A frame that starts after the target gives a negative number,
        // clamped to 0.
        const int drop = std::clamp(int(std::lround((m_dropUntil - start) * frame->sample_rate)), 0, frame->nb_samples);
        m_dropUntil = 0;
        if (drop == 0)
            return true;
        const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int remaining = frame->nb_samples - drop;
        // Planar audio has one buffer per channel, interleaved audio a single one for all.
        // Dropping 480 samples of stereo float moves each plane by 1920 bytes, but the interleaved
        // buffer by 3840. The ranges can overlap, hence memmove.
        if (planar) {
            for (int c = 0; c < channels; ++c)
                memmove(frame->extended_data[c], frame->extended_data[c] + drop * bytesPerSample,
                    size_t(remaining) * bytesPerSample);
        } else {
            memmove(frame->extended_data[0], frame->extended_data[0] + drop * bytesPerSample * channels,
                size_t(remaining) * bytesPerSample * channels);
        }
        frame->nb_samples = remaining;
        frame->pts
            = pts + av_rescale_q(drop, AVRational {1, frame->sample_rate}, m_format->streams[m_stream]->time_base);
        return true;
    }

    // Converts a decoded frame to mono float at the output rate; a stream
    // whose format changes midway gets a new converter, after the old one's tail.
    bool convert(const AVFrame *frame, QString *error)
    {
        AVChannelLayout layout {};
        // A stream may state only how many channels it has; the converter then gets the usual
        // layout for that number, such as stereo for two.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return fail(error, QStringLiteral("out of memory"));
        const bool same = m_swr && m_swrFormat == frame->format && m_swrRate == frame->sample_rate
            && av_channel_layout_compare(&m_swrLayout, &layout) == 0;
        if (!same) {
            // The old converter may still hold delayed samples, which have to come out before
            // anything from the new one.
            if (m_swr && !flushConverter(error)) {
                av_channel_layout_uninit(&layout);
                return false;
            }
            swr_free(&m_swr);
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            int rc = swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLT, platform::AudioDecoder::outputRate, &layout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            if (rc >= 0)
                rc = swr_init(m_swr);
            if (rc < 0) {
                swr_free(&m_swr);
                av_channel_layout_uninit(&layout);
                return fail(error, ffmpegError(rc));
            }
            av_channel_layout_uninit(&m_swrLayout);
            // The plain assignment hands over whatever the layout owns, so the local copy is not
            // released on this path, unlike in the branch below.
            m_swrLayout = layout;
            m_swrFormat = frame->format;
            m_swrRate = frame->sample_rate;
        } else {
            av_channel_layout_uninit(&layout);
        }
        return resample(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, error);
    }

    bool flushConverter(QString *error) { return !m_swr || resample(nullptr, 0, error); }

    // Passes `frames` input frames (none to drain) through the converter and
    // on to the output, stretched when the tempo asks for it.
    bool resample(const uint8_t **input, int frames, QString *error)
    {
        // An upper bound that counts the samples the converter still holds. The block is sized by
        // it, but only the first `produced` values are valid, one float per sample since the
        // output is mono.
        const int capacity = swr_get_out_samples(m_swr, frames);
        if (capacity <= 0)
            return true;
        m_converted.resize(size_t(capacity));
        auto *output = reinterpret_cast<uint8_t *>(m_converted.data());
        const int produced = swr_convert(m_swr, &output, capacity, input, frames);
        if (produced < 0)
            return fail(error, ffmpegError(produced));
        if (m_stretcher)
            return m_stretcher->process(m_converted.data(), produced, m_ready, error) >= 0;
        m_ready.insert(m_ready.end(), m_converted.begin(), m_converted.begin() + produced);
        return true;
    }

    // The address and protocol list are kept because a seek in an input without byte ranges opens
    // it again.
    QByteArray m_url;
    QByteArray m_whitelist;
    // Not owned: the flag has to outlive the decoder, whose I/O callback reads it.
    const std::atomic<bool> *m_cancel = nullptr;
    platform::TempoModuleSource m_tempoSource = nullptr;
    const platform::TempoModule *m_tempoModule = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    SwrContext *m_swr = nullptr;
    AVChannelLayout m_swrLayout {};
    int m_swrFormat = -1;
    int m_swrRate = 0;
    std::unique_ptr<platform::TempoStretcher> m_stretcher;
    // Output converted but not yet read, and a scratch block for the converter.
    std::vector<float> m_ready;
    std::vector<float> m_converted;
    int m_stream = -1;
    bool m_seekable = false;
    bool m_ended = false;
    double m_tempo = 1.0;
    // Seek target in seconds of the media's own time; 0 when there is nothing left to drop.
    double m_dropUntil = 0;
};

} // namespace

std::unique_ptr<platform::AudioDecoder> openFfmpegAudioDecoder(
    const QString &url, const std::atomic<bool> *cancel, platform::TempoModuleSource tempo, QString *error)
{
    // In strict mode a malformed address gives an empty URL, which has no scheme and so ends as
    // unsupported.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    QByteArray whitelist;
    QByteArray location;
    if (scheme == QLatin1String("file") && parsed.isLocalFile()) {
        whitelist = "file";
        // The prefix names the protocol outright, so a colon in the path cannot be read as the end
        // of a protocol name.
        location = "file:" + QFile::encodeName(parsed.toLocalFile());
    } else if (scheme == QLatin1String("http")) {
        whitelist = "http,tcp";
        location = parsed.toEncoded();
    } else if (scheme == QLatin1String("https")) {
        // FFmpeg opens the layers under https as protocols of their own, so tls and tcp must be
        // listed too or the connection is refused.
        whitelist = "https,http,tls,tcp";
        location = parsed.toEncoded();
    } else {
        if (error)
            *error = QStringLiteral("unsupported address");
        return nullptr;
    }
    auto decoder = std::make_unique<FfmpegAudioDecoder>(location, whitelist, cancel, tempo);
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

} // namespace quillet::media
