#include "media/FfmpegAacFileWriter.h"
#include "media/FfmpegError.h"

#include "platform/PrivateFiles.h"

#include "platform/WriteFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

Q_LOGGING_CATEGORY(lcAacWriter, "com.quillet.macos.aacWriter")

namespace quillet::media {

using platform::AacFileWriter;

namespace {

/// A libav failure as the user reads it. File errors are negated error
/// numbers; the libraries' own codes are tags far below them.
QString writeFailure(int code)
{
    if (code < 0 && code > -4096)
        return platform::recordingWriteFailure(platform::writeFailureReason(-code));
    return platform::recordingWriteFailure(ffmpegError(code));
}

/// Cuts a fragmented recording whose writing failed back to its last whole
/// fragment: a header ("moof") whose samples ("mdat") are all on disk.
/// Whether any fragment is left.
bool keepWholeFragments(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    qint64 whole = 0;
    bool fragmentOpen = false;
    bool hasAudio = false;
    while (at + 8 <= size) {
        if (!file.seek(at))
            break;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        quint64 headerLength = 8;
        if (length == 1) {
            if (header.size() < 16)
                break;
            length = qFromBigEndian<quint64>(header.constData() + 8);
            headerLength = 16;
        } else if (length == 0) {
            length = quint64(size - at); // runs to the end of the file
        }
        if (length < headerLength || length > quint64(size - at))
            break;
        at += qint64(length);
        if (type == "moof") {
            fragmentOpen = true;
            continue;
        }
        hasAudio = hasAudio || (fragmentOpen && type == "mdat");
        fragmentOpen = false;
        whole = at;
    }
    if (whole < size && !file.resize(whole))
        qCWarning(lcAacWriter) << "couldn't cut the recording back to its last whole fragment:" << file.errorString();
    return hasAudio;
}

void quietenLibraries()
{
    // The encoder's and muxer's progress notes are not for the user's log.
    static const bool quiet = [] {
        if (av_log_get_level() > AV_LOG_WARNING)
            av_log_set_level(AV_LOG_WARNING);
        return true;
    }();
    Q_UNUSED(quiet);
}

} // namespace

static bool remuxInPlace(const QString &path, int primingSamples, bool keepReadablePart, QString *error)
{
    const QFileInfo info(path);
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".remux");
    QFile::remove(temporary);
    if (!remuxToPlainMp4(path, temporary, primingSamples, error, keepReadablePart))
        return false;
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

struct FfmpegAacFileWriter::Encoder
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<float> fifo; // writer thread only
    int64_t nextPts = 0;
    int priming = 0;

    ~Encoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Drains encoded packets into the file; false on a write error.
    bool drain(QString *error)
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                *error = writeFailure(r);
                return false;
            }
            // Timestamps start at zero in the fragments; the priming is trimmed when remuxing.
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += priming;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += priming;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (w < 0) {
                *error = writeFailure(w);
                return false;
            }
        }
    }
};

FfmpegAacFileWriter::FfmpegAacFileWriter(QString path)
    : AacFileWriter(std::move(path))
{ }

std::unique_ptr<AacFileWriter> FfmpegAacFileWriter::create(const QString &path, QString *error)
{
    quietenLibraries();
    auto enc = std::make_unique<Encoder>();
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return std::unique_ptr<AacFileWriter>();
    };
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("The recording file already exists."));

    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(QStringLiteral("No AAC encoder is available."));
    const QByteArray utf8 = QFile::encodeName(path);
    int r = avformat_alloc_output_context2(&enc->format, nullptr, "mp4", utf8.constData());
    if (r < 0 || !enc->format)
        return fail(ffmpegError(r));
    enc->codec = avcodec_alloc_context3(codec);
    enc->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->codec->sample_rate = sampleRate;
    enc->codec->bit_rate = bitRate;
    enc->codec->time_base = AVRational {1, sampleRate};
    av_channel_layout_default(&enc->codec->ch_layout, 1);
    if (enc->format->oformat->flags & AVFMT_GLOBALHEADER)
        enc->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(enc->codec, codec, nullptr)) < 0)
        return fail(ffmpegError(r));
    enc->priming = enc->codec->initial_padding;
    enc->stream = avformat_new_stream(enc->format, nullptr);
    enc->stream->time_base = AVRational {1, sampleRate};
    avcodec_parameters_from_context(enc->stream->codecpar, enc->codec);
    // The folder may be gone, read-only or full: the system's reason is the user's.
    if ((r = avio_open(&enc->format->pb, utf8.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(writeFailure(r));
    // Recordings are the user's alone; libavformat creates files as the umask allows.
    QFile::setPermissions(path, privateFileMode);

    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
    // Each finished fragment goes to disk at once, not when the I/O buffer fills.
    av_dict_set(&options, "flush_packets", "1", 0);
    r = avformat_write_header(enc->format, &options);
    av_dict_free(&options);
    if (r < 0) {
        enc.reset();
        QFile::remove(path);
        return fail(ffmpegError(r));
    }
    enc->frame = av_frame_alloc();
    enc->packet = av_packet_alloc();
    // Made only now: a writer always has its encoder, which finishing it needs.
    std::unique_ptr<FfmpegAacFileWriter> w(new FfmpegAacFileWriter(path));
    w->m_encoder = std::move(enc);
    w->m_thread = std::thread([raw = w.get()] { raw->run(); });
    return w;
}

FfmpegAacFileWriter::~FfmpegAacFileWriter()
{
    if (!m_finished)
        finish();
}

void FfmpegAacFileWriter::setWrittenHandler(std::function<void(int64_t)> handler)
{
    m_written = std::move(handler);
}

void FfmpegAacFileWriter::append(const float *samples, size_t count)
{
    if (count == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // After a failure nothing more is taken; a disk that stopped taking
        // data fails the recording once the audio waiting for it reaches the bound.
        if (!m_error.isEmpty())
            return;
        if (m_pending.size() + count > maxQueuedSamples) {
            m_error = platform::recordingWriteFailure(platform::diskTooSlowReason());
            return;
        }
        m_pending.insert(m_pending.end(), samples, samples + count);
    }
    m_wake.notify_one();
}

void FfmpegAacFileWriter::noteFailure(const QString &message)
{
    std::lock_guard lock(m_mutex);
    if (m_error.isEmpty())
        m_error = message;
}

QString FfmpegAacFileWriter::writeError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void FfmpegAacFileWriter::run()
{
    std::vector<float> batch;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            batch.swap(m_pending);
            stopping = m_stopping;
        }
        // Once the file took no more, what follows is dropped at once.
        if (!m_outputFailed) {
            auto &fifo = m_encoder->fifo;
            fifo.insert(fifo.end(), batch.begin(), batch.end());
            encodeAvailable(false);
        }
        batch.clear();
        if (stopping)
            return;
    }
}

bool FfmpegAacFileWriter::encodeAvailable(bool final)
{
    Encoder &e = *m_encoder;
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    size_t offset = 0;
    int64_t written = 0;
    QString error;
    bool ok = true;
    while (ok && (e.fifo.size() - offset >= size_t(frameSize) || (final && e.fifo.size() > offset))) {
        const int n = int(std::min<size_t>(size_t(frameSize), e.fifo.size() - offset));
        // The encoder may still hold the last frame's buffer; a new one is made only then.
        if (!e.frame->buf[0] || e.frame->nb_samples != n || av_frame_make_writable(e.frame) < 0) {
            av_frame_unref(e.frame);
            e.frame->format = AV_SAMPLE_FMT_FLTP;
            e.frame->sample_rate = sampleRate;
            e.frame->nb_samples = n;
            av_channel_layout_default(&e.frame->ch_layout, 1);
        }
        if (!e.frame->buf[0] && av_frame_get_buffer(e.frame, 0) < 0) {
            error = writeFailure(AVERROR(ENOMEM));
            ok = false;
            break;
        }
        std::copy_n(e.fifo.data() + offset, n, reinterpret_cast<float *>(e.frame->data[0]));
        e.frame->pts = e.nextPts;
        e.nextPts += n;
        offset += size_t(n);
        const int r = avcodec_send_frame(e.codec, e.frame);
        if (r < 0) {
            error = writeFailure(r);
            ok = false;
            break;
        }
        ok = e.drain(&error);
        if (ok)
            written += n;
    }
    e.fifo.erase(e.fifo.begin(), e.fifo.begin() + ptrdiff_t(std::min(offset, e.fifo.size())));
    if (!ok) {
        // The output keeps a failed write's error (and a torn fragment may
        // end the file): nothing more is written to it.
        m_outputFailed = true;
        e.fifo.clear();
        noteFailure(error);
        qCWarning(lcAacWriter) << "couldn't write audio:" << error;
    }
    if (written > 0 && m_written)
        m_written(written);
    return ok;
}

void FfmpegAacFileWriter::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void FfmpegAacFileWriter::discard()
{
    if (m_finished)
        return;
    m_finished = true;
    stopThread();
    m_encoder.reset();
    QFile::remove(path());
}

bool FfmpegAacFileWriter::finish(QString *error)
{
    if (m_finished)
        return true;
    m_finished = true;
    stopThread();

    Encoder &e = *m_encoder;
    if (!m_outputFailed) {
        e.fifo.insert(e.fifo.end(), m_pending.begin(), m_pending.end());
        encodeAvailable(true);
    }
    m_pending.clear();
    if (!m_outputFailed) {
        QString message;
        if (avcodec_send_frame(e.codec, nullptr) >= 0 && !e.drain(&message))
            noteFailure(message);
        if (const int t = av_write_trailer(e.format); t < 0)
            noteFailure(writeFailure(t));
    }
    if (m_outputFailed) {
        // What the encoder still holds has nowhere to go.
        avcodec_send_frame(e.codec, nullptr);
        while (avcodec_receive_packet(e.codec, e.packet) >= 0)
            av_packet_unref(e.packet);
    }
    const int priming = e.priming;
    m_encoder.reset(); // closes the file
    const QString failure = writeError();
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        // What reached the disk may end in a torn fragment, which no player
        // reads to its end; the whole fragments before it are the recording.
        if (!keepWholeFragments(path())) {
            QFile::remove(path());
            return false;
        }
    }

    QString remuxError;
    if (!remuxInPlace(path(), priming, false, &remuxError)) {
        // The fragmented file is complete and playable; keep it as it is.
        qCWarning(lcAacWriter) << "couldn't rewrite the recording as a plain file:" << remuxError;
    }
    return failure.isEmpty();
}

bool finishInterruptedRecording(const QString &path, QString *error)
{
    quietenLibraries();
    // The writer's encoder primes every file with the same number of samples.
    static const int priming = [] {
        const AVCodec *codec = avcodec_find_encoder_by_name("aac");
        AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
        int samples = 1024;
        if (context) {
            context->sample_fmt = AV_SAMPLE_FMT_FLTP;
            context->sample_rate = AacFileWriter::sampleRate;
            context->bit_rate = AacFileWriter::bitRate;
            av_channel_layout_default(&context->ch_layout, 1);
            if (avcodec_open2(context, codec, nullptr) >= 0)
                samples = context->initial_padding;
            avcodec_free_context(&context);
        }
        return samples;
    }();
    return remuxInPlace(path, priming, true, error);
}

bool remuxToPlainMp4(
    const QString &input, const QString &output, int primingSamples, QString *error, bool keepReadablePart)
{
    AVFormatContext *in = nullptr;
    AVFormatContext *out = nullptr;
    AVPacket *packet = av_packet_alloc();
    const QByteArray inPath = QFile::encodeName(input);
    const QByteArray outPath = QFile::encodeName(output);
    int r = 0;
    bool ok = false;
    auto cleanup = [&] {
        av_packet_free(&packet);
        avformat_close_input(&in);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    };
    do {
        if ((r = avformat_open_input(&in, inPath.constData(), nullptr, nullptr)) < 0)
            break;
        if ((r = avformat_find_stream_info(in, nullptr)) < 0)
            break;
        const int audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0) {
            r = audio;
            break;
        }
        if ((r = avformat_alloc_output_context2(&out, nullptr, "mp4", outPath.constData())) < 0)
            break;
        AVStream *src = in->streams[audio];
        AVStream *dst = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(dst->codecpar, src->codecpar);
        dst->codecpar->codec_tag = 0;
        dst->time_base = src->time_base;
        // A file cut off before its first packet states no frame size; AAC frames hold 1024 samples.
        if (dst->codecpar->frame_size <= 0)
            dst->codecpar->frame_size = 1024;
        if ((r = avio_open(&out->pb, outPath.constData(), AVIO_FLAG_WRITE)) < 0)
            break;
        QFile::setPermissions(QFile::decodeName(outPath), privateFileMode);
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        r = avformat_write_header(out, &options);
        av_dict_free(&options);
        if (r < 0)
            break;
        const int64_t shift = av_rescale_q(primingSamples, AVRational {1, AacFileWriter::sampleRate}, dst->time_base);
        int64_t copied = 0;
        while ((r = av_read_frame(in, packet)) >= 0) {
            if (packet->stream_index != audio) {
                av_packet_unref(packet);
                continue;
            }
            av_packet_rescale_ts(packet, src->time_base, dst->time_base);
            // Negative timestamps at the start become an edit list that hides the priming.
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
            packet->stream_index = 0;
            packet->pos = -1;
            r = av_write_frame(out, packet);
            av_packet_unref(packet);
            if (r < 0)
                break;
            ++copied;
        }
        // A file cut off mid-fragment ends in a read error after its last whole packet.
        if (r < 0 && r != AVERROR_EOF && !(keepReadablePart && copied > 0 && r != AVERROR(ENOSPC)))
            break;
        if ((r = av_write_trailer(out)) < 0)
            break;
        ok = true;
    } while (false);
    if (!ok && error)
        *error = ffmpegError(r);
    cleanup();
    if (!ok)
        QFile::remove(output);
    return ok;
}

} // namespace quillet::media
