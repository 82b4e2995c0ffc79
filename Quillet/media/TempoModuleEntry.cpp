// The tempo module: libavfilter's atempo over mono float audio. Kept apart
// from the media module so playback at the media's own speed never maps
// libavfilter and the libraries it pulls in.
#include "platform/TempoModule.h"
#include "media/FfmpegError.h"

#include <QByteArray>
#include <QLoggingCategory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

Q_LOGGING_CATEGORY(lcTempo, "com.quillet.macos.tempo")

namespace quillet::media {
namespace {

// Formats a tempo for the filter's option and command strings with up to six significant digits,
// so 1.25 gives "1.25" and a third gives "0.333333". QByteArray::number ignores the locale, which
// keeps the decimal separator a point.
QByteArray tempoText(double tempo)
{
    return QByteArray::number(tempo, 'g', 6);
}

// abuffer → atempo → aformat → abuffersink, all mono float at one rate.
class AtempoStretcher final : public platform::TempoStretcher
{
public:
    // Only stores the rate. The graph, its end points and the reusable frame come from build,
    // which has to succeed before any other method is called.
    explicit AtempoStretcher(int sampleRate)
        : m_rate(sampleRate)
    { }

    ~AtempoStretcher() override
    {
        // Freeing the graph also frees the filters in it, so m_source and m_sink need no release
        // of their own. Both calls accept null, which covers a build that stopped early.
        av_frame_free(&m_frame);
        avfilter_graph_free(&m_graph);
    }

    bool build(double tempo, QString *error)
    {
        m_graph = avfilter_graph_alloc();
        m_frame = av_frame_alloc();
        if (!m_graph || !m_frame)
            return fail(error, QStringLiteral("out of memory"));
        const QByteArray rate = QByteArray::number(m_rate);
        // A time base of one over the rate makes a timestamp tick equal one sample, so process can
        // use its sample count as the timestamp.
        const QByteArray sourceArgs
            = "time_base=1/" + rate + ":sample_rate=" + rate + ":sample_fmt=flt:channel_layout=mono";
        const QByteArray tempoArgs = "tempo=" + tempoText(tempo);
        const QByteArray formatArgs = "sample_fmts=flt:sample_rates=" + rate + ":channel_layouts=mono";
        AVFilterContext *atempo = nullptr;
        AVFilterContext *format = nullptr;
        // From here the first negative code skips every later step and reaches the single check at
        // the end, so the error reported is that of the step that failed.
        int rc = avfilter_graph_create_filter(
            &m_source, avfilter_get_by_name("abuffer"), "in", sourceArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &atempo, avfilter_get_by_name("atempo"), "atempo", tempoArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &format, avfilter_get_by_name("aformat"), "format", formatArgs.constData(), nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(
                &m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, m_graph);
        if (rc >= 0)
            rc = avfilter_link(m_source, 0, atempo, 0);
        if (rc >= 0)
            rc = avfilter_link(atempo, 0, format, 0);
        if (rc >= 0)
            rc = avfilter_link(format, 0, m_sink, 0);
        // Configuring checks the links and settles the formats between filters, so it has to
        // follow the last link and come before any audio.
        if (rc >= 0)
            rc = avfilter_graph_config(m_graph, nullptr);
        if (rc < 0)
            return fail(error, ffmpegError(rc));
        return true;
    }

    bool setTempo(double tempo, QString *error) override
    {
        // The command finds its filter by the name "atempo" given in build. The graph is not
        // rebuilt, so audio already inside it and the m_fed count carry on across the change.
        const int rc
            = avfilter_graph_send_command(m_graph, "atempo", "tempo", tempoText(tempo).constData(), nullptr, 0, 0);
        return rc >= 0 || fail(error, ffmpegError(rc));
    }

    // Returns how many samples were appended to `out`, or -1 on failure. Zero is a normal result
    // while the filter is still gathering input, and a count of zero or less just collects what is
    // ready.
    int process(const float *samples, int count, std::vector<float> &out, QString *error) override
    {
        if (m_finished)
            return failed(error, QStringLiteral("the audio has ended"));
        if (count > 0) {
            AVFrame *input = av_frame_alloc();
            if (!input)
                return failed(error, QStringLiteral("out of memory"));
            input->format = AV_SAMPLE_FMT_FLT;
            input->sample_rate = m_rate;
            input->nb_samples = count;
            // The timestamp is the number of samples fed before this block: after two blocks of
            // 1024, the third starts at 2048.
            input->pts = m_fed;
            av_channel_layout_default(&input->ch_layout, 1);
            // The buffer is sized from the format, sample count and channel layout, so those must
            // be set first.
            int rc = av_frame_get_buffer(input, 0);
            if (rc >= 0) {
                std::memcpy(input->data[0], samples, size_t(count) * sizeof(float));
                rc = av_buffersrc_add_frame_flags(m_source, input, 0);
            }
            // With no flags the source takes over the frame's data on success, leaving an empty
            // shell to free; on failure this releases the data too.
            av_frame_free(&input);
            if (rc < 0)
                return failed(error, ffmpegError(rc));
            m_fed += count;
        }
        return drain(out, error);
    }

    int finish(std::vector<float> &out, QString *error) override
    {
        if (!m_finished) {
            // Set before the end marker is sent, so process refuses further audio even if sending
            // fails, and a repeated finish only drains.
            m_finished = true;
            const int rc = av_buffersrc_add_frame_flags(m_source, nullptr, 0);
            if (rc < 0 && rc != AVERROR_EOF)
                return failed(error, ffmpegError(rc));
        }
        return drain(out, error);
    }

private:
    // Logs the message even when the caller passed no error string. It returns false so that bool
    // methods can return the call itself; failed does the same with -1 for the counting methods.
    bool fail(QString *error, const QString &message)
    {
        qCDebug(lcTempo).noquote() << "tempo stretching failed:" << message;
        if (error)
            *error = message;
        return false;
    }

    int failed(QString *error, const QString &message)
    {
        fail(error, message);
        return -1;
    }

    // Pulls frames until the sink needs more input or has ended, since one block fed may yield
    // several frames or none. On an error, samples from earlier frames stay in `out` although the
    // result is -1.
    int drain(std::vector<float> &out, QString *error)
    {
        int appended = 0;
        for (;;) {
            const int rc = av_buffersink_get_frame(m_sink, m_frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return appended;
            if (rc < 0)
                return failed(error, ffmpegError(rc));
            // Packed mono keeps all samples in the first plane, so nb_samples is also the number
            // of floats.
            const auto *samples = reinterpret_cast<const float *>(m_frame->extended_data[0]);
            out.insert(out.end(), samples, samples + m_frame->nb_samples);
            appended += m_frame->nb_samples;
            // Drops the data but keeps the frame itself for the next round.
            av_frame_unref(m_frame);
        }
    }

    int m_rate;
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    AVFrame *m_frame = nullptr;
    int64_t m_fed = 0;
    bool m_finished = false;
};

class AtempoModule final : public platform::TempoModule
{
public:
    std::unique_ptr<platform::TempoStretcher> createStretcher(
        int sampleRate, double tempo, QString *error) const override
    {
        if (sampleRate <= 0) {
            if (error)
                *error = QStringLiteral("unusable sample rate");
            return nullptr;
        }
        auto stretcher = std::make_unique<AtempoStretcher>(sampleRate);
        // A failed build has already filled in the error, and the partly built stretcher is
        // destroyed on return.
        if (!stretcher->build(tempo, error))
            return nullptr;
        return stretcher;
    }
};

} // namespace
} // namespace quillet::media

extern "C" Q_DECL_EXPORT const quillet::platform::TempoModule *quillet_tempo_module(
    int requestedVersion, int *moduleVersion)
{
    static const quillet::media::AtempoModule module;
    if (moduleVersion)
        *moduleVersion = quillet::platform::TempoModule::apiVersion;
    return requestedVersion == quillet::platform::TempoModule::apiVersion ? &module : nullptr;
}
