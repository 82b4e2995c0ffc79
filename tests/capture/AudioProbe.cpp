/*
 * Decodes an audio file through libavformat and libavcodec into measurements and samples, and
 * provides a matching generator and single-frequency detector for test signals. The probe first
 * scans the raw bytes for layout markers, then opens the container, picks one audio stream and
 * runs its packets through the decoder. Sample count, duration and RMS all come from the same
 * decoded first channel.
 */
#include "AudioProbe.h"

#include <QFile>

#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quillet::test {

AudioProbe probeAudio(const QString &path)
{
    AudioProbe p;
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly)) {
        // Only the first mebibyte is searched, so a marker further in counts as absent.
        const QByteArray head = raw.read(1 << 20);
        const int moov = head.indexOf("moov");
        const int mdat = head.indexOf("mdat");
        p.indexFirst = moov >= 0 && (mdat < 0 || moov < mdat);
        p.fragmented = head.contains("moof");
    }
    AVFormatContext *fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // A failed open leaves fmt null, so there is nothing to close; the layout flags found above
    // are still returned.
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) < 0) {
        p.error = QStringLiteral("cannot open");
        return p;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        p.error = QStringLiteral("no audio");
        return p;
    }
    // Set only once an audio stream is found, so a readable container without one stays unopened.
    p.opened = true;
    p.container = QString::fromUtf8(fmt->iformat->name);
    AVStream *st = fmt->streams[index];
    p.codec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
    p.sampleRate = st->codecpar->sample_rate;
    p.channels = st->codecpar->ch_layout.nb_channels;
    if (fmt->duration != AV_NOPTS_VALUE)
        p.containerDuration = double(fmt->duration) / AV_TIME_BASE;
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    double sum = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                // Planar float keeps each channel in its own plane, and data[0] is the first.
                // Other formats add zeros, which keep the duration right but not the level.
                const float v
                    = frame->format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<float *>(frame->data[0])[i] : 0.0f;
                p.samples.push_back(v);
                sum += double(v) * v;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) {
            if (avcodec_send_packet(ctx, pkt) < 0)
                ++p.decodeErrors;
            drain();
        }
        av_packet_unref(pkt);
    }
    // A null packet starts the flush; without it, frames the decoder still holds would be lost.
    avcodec_send_packet(ctx, nullptr);
    drain();
    // One sample is kept per frame whatever the channel count, so 88200 samples at 44100 Hz make 2
    // seconds.
    if (p.sampleRate > 0)
        p.decodedDuration = double(p.samples.size()) / p.sampleRate;
    p.rms = p.samples.empty() ? 0 : std::sqrt(sum / double(p.samples.size()));
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return p;
}

double tonePower(const std::vector<float> &samples, double frequency, int sampleRate)
{
    if (samples.empty())
        return 0;
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Dividing by the squared length makes results comparable across lengths: a sine of amplitude
    // 0.5 over whole cycles gives about 0.5² / 4 = 0.0625.
    return power / (double(samples.size()) * double(samples.size()));
}

std::vector<float> sine(double frequency, int frames, int rate, int channels, double amplitude, int startFrame)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // Counting from startFrame keeps the phase continuous across blocks: after 4410 frames
        // from 0, the next block passes 4410.
        const float v = float(amplitude * std::sin(2 * std::numbers::pi * frequency * (startFrame + i) / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

} // namespace quillet::test
