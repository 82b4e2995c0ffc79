#include "platform/AudioInputs.h"
#include "platform/PulseConnection.h"

#include <QLoggingCategory>
#include <QPointer>

#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <vector>
#include <mutex>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcPulseInput, "com.quillet.macos.pulseInput")

namespace quillet::platform {

namespace {

/// One record stream on a connection. Created and destroyed with the
/// connection's lock held; its callbacks run on the loop thread.
class RecordStream
{
public:
    struct Options
    {
        QString device;
        pa_sample_spec spec {};
        std::optional<uint32_t> monitorSinkInput;
        int fragmentMs = 20;
        int id = 0;
    };

    RecordStream(
        PulseConnection &connection, Options options, AudioBlockHandler handler, std::function<void(int)> onEnded)
        : m_connection(connection)
        , m_options(std::move(options))
        , m_handler(std::move(handler))
        , m_onEnded(std::move(onEnded))
    { }

    ~RecordStream() { close(); }

    /// Connects the stream; with `waitReady` also waits until it runs.
    bool open(bool waitReady, QString *error)
    {
        m_stream = pa_stream_new(m_connection.context(), "Quillet capture", &m_options.spec, nullptr);
        if (!m_stream) {
            if (error)
                *error = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())));
            return false;
        }
        if (m_options.monitorSinkInput && pa_stream_set_monitor_stream(m_stream, *m_options.monitorSinkInput) < 0) {
            if (error)
                *error = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())));
            close();
            return false;
        }
        pa_stream_set_state_callback(m_stream, &RecordStream::stateChanged, this);
        pa_stream_set_read_callback(m_stream, &RecordStream::readable, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(m_options.fragmentMs) * PA_USEC_PER_MSEC, &m_options.spec));
        const QByteArray device = m_options.device.toUtf8();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attr, flags) < 0) {
            if (error)
                *error = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())));
            close();
            return false;
        }
        if (!waitReady)
            return true;
        pa_stream *stream = m_stream;
        const bool answered
            = m_connection.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            if (error)
                *error = answered ? QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())))
                                  : QStringLiteral("The sound server didn't answer.");
            close();
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_pacer) {
            pa_threaded_mainloop_get_api(m_connection.loop())->time_free(m_pacer);
            m_pacer = nullptr;
        }
        m_held.clear();
        m_heldFrom = 0;
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    [[nodiscard]] bool isRunning() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }
    /// Whether everything it received has been handed on: once its stream has
    /// ended, nothing more can come and it may go.
    [[nodiscard]] bool isDrained() const { return m_heldFrom == m_held.size() && !m_pacer; }

private:
    static void stateChanged(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<RecordStream *>(userdata);
        self->m_connection.signal();
        const pa_stream_state_t state = pa_stream_get_state(s);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->m_onEnded)
            self->m_onEnded(self->m_options.id);
    }

    static void readable(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<RecordStream *>(userdata);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            // A hole (no data but a length) carries nothing to record.
            if (data) {
                const auto *samples = static_cast<const float *>(data);
                self->m_held.insert(self->m_held.end(), samples, samples + bytes / sizeof(float));
            }
            pa_stream_drop(s);
        }
        self->handOver();
    }

    // Some sources render seconds of audio ahead of time and send it in one
    // burst (a stream opened on them gets that burst at once). Audio is handed
    // on no faster than the clock runs since the stream's first block, so a
    // pause or a stop cuts the recording where the user made it, not seconds
    // later; what is ahead waits here for its time. Each block carries the
    // time of its place in the stream (its first frame's index since the
    // first block), so whoever receives it late still knows when it belongs.
    void handOver()
    {
        const int channels = m_options.spec.channels;
        const pa_usec_t now = pa_rtclock_now();
        if (!m_firstBlockAt) {
            m_firstBlockAt = now;
            m_firstBlockSeconds = monotonicSeconds();
        }
        const double rate = double(m_options.spec.rate);
        const auto due = int64_t(double(now - *m_firstBlockAt) / double(PA_USEC_PER_SEC) * rate)
            + int64_t(rate * aheadAllowanceMs / 1000);
        const size_t heldFrames = (m_held.size() - m_heldFrom) / size_t(channels);
        const auto frames = size_t(std::clamp<int64_t>(due - m_handedOver, 0, int64_t(heldFrames)));
        if (frames > 0) {
            AudioBlock block;
            block.samples = m_held.data() + m_heldFrom;
            block.frames = int(frames);
            block.channels = channels;
            block.sampleRate = int(m_options.spec.rate);
            block.capturedAt = m_firstBlockSeconds + double(m_handedOver) / rate;
            m_handedOver += int64_t(frames);
            m_heldFrom += frames * size_t(channels);
            if (m_handler)
                m_handler(m_options.id, block);
        }
        if (m_heldFrom == m_held.size()) {
            m_held.clear();
            m_heldFrom = 0;
            return;
        }
        if (m_heldFrom >= m_held.size() / 2) {
            m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(m_heldFrom));
            m_heldFrom = 0;
        }
        if (!m_pacer) {
            m_pacer = pa_context_rttime_new(m_connection.context(),
                now + pa_usec_t(m_options.fragmentMs) * PA_USEC_PER_MSEC, &RecordStream::paceDue, this);
        }
    }

    static void paceDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<RecordStream *>(userdata);
        api->time_free(event);
        self->m_pacer = nullptr;
        self->handOver();
    }

    /// How far ahead of the clock audio may be handed on: a block or two of an
    /// ordinary source is never held back.
    static constexpr int aheadAllowanceMs = 100;

    PulseConnection &m_connection;
    Options m_options;
    AudioBlockHandler m_handler;
    std::function<void(int)> m_onEnded;
    pa_stream *m_stream = nullptr;
    std::vector<float> m_held;
    size_t m_heldFrom = 0;
    std::optional<pa_usec_t> m_firstBlockAt;
    double m_firstBlockSeconds = 0; // the same moment in `monotonicSeconds`
    int64_t m_handedOver = 0;
    pa_time_event *m_pacer = nullptr;
};

bool isConnected(const PulseConnection &connection)
{
    PulseConnection::Lock lock(connection);
    return pa_context_get_state(connection.context()) == PA_CONTEXT_READY;
}

pa_sample_spec floatSpec(uint32_t rate, uint8_t channels)
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = rate;
    spec.channels = channels;
    return spec;
}

class PulseMicrophoneInput : public MicrophoneInput
{
public:
    explicit PulseMicrophoneInput(QString fixedSource)
        : m_fixedSource(std::move(fixedSource))
    { }

    ~PulseMicrophoneInput() override
    {
        stop();
        if (m_connection) {
            PulseConnection::Lock lock(*m_connection);
            m_connection->onEvent = nullptr;
        }
        // Joins the loop thread before any member it may touch goes away.
        m_connection.reset();
    }

    bool start(AudioBlockHandler handler, QString *error) override
    {
        stop();
        // A restarted sound server leaves a dead connection behind: open a new one.
        if (m_connection && !isConnected(*m_connection)) {
            {
                PulseConnection::Lock lock(*m_connection);
                m_connection->onEvent = nullptr;
            }
            m_connection.reset();
        }
        if (!m_connection) {
            m_connection = PulseConnection::connect(QStringLiteral("Quillet microphone"), error);
            if (!m_connection)
                return false;
            PulseConnection::Lock lock(*m_connection);
            m_connection->onEvent = [this](pa_subscription_event_type_t t, uint32_t) { serverEvent(t); };
            m_connection->subscribe(PA_SUBSCRIPTION_MASK_SERVER);
        }
        PulseConnection::Lock lock(*m_connection);
        m_defaultSource = m_connection->defaultSourceName();
        const auto facts = m_connection->source(m_fixedSource.isEmpty() ? m_defaultSource : m_fixedSource);
        if (!facts) {
            if (error)
                *error = QStringLiteral("No microphone is available.");
            return false;
        }
        RecordStream::Options options;
        options.device = facts->name;
        options.spec = floatSpec(facts->spec.rate, uint8_t(std::clamp<int>(facts->spec.channels, 1, 8)));
        // Short blocks: little is in flight when a recording stops.
        options.fragmentMs = 40;
        options.id = ++m_nextStreamId;
        QPointer<PulseMicrophoneInput> guard(this);
        auto stream = std::make_unique<RecordStream>(*m_connection, options, std::move(handler), [this, guard](int) {
            m_running = false;
            // Loop thread: only post to our own thread.
            QMetaObject::invokeMethod(
                this,
                [this, guard] {
                    if (guard)
                        Q_EMIT inputStopped();
                },
                Qt::QueuedConnection);
        });
        if (!stream->open(true, error))
            return false;
        m_stream = std::move(stream);
        m_running = true;
        return true;
    }

    void stop() override
    {
        if (!m_connection)
            return;
        PulseConnection::Lock lock(*m_connection);
        m_running = false;
        m_stream.reset();
    }

    // Asked from the interface thread: the loop holds its lock while it
    // hands audio over, and for as long as a slow server keeps it busy.
    bool isRunning() const override { return m_running; }

private:
    void serverEvent(pa_subscription_event_type_t t)
    {
        if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        // Loop thread: ask for the new default without waiting.
        pa_operation *op = pa_context_get_server_info(
            m_connection->context(),
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *self = static_cast<PulseMicrophoneInput *>(userdata);
                if (!info || !info->default_source_name)
                    return;
                const QString name = QString::fromUtf8(info->default_source_name);
                if (name == self->m_defaultSource)
                    return;
                self->m_defaultSource = name;
                QMetaObject::invokeMethod(
                    self, [self] { Q_EMIT self->defaultInputChanged(); }, Qt::QueuedConnection);
            },
            this);
        if (op)
            pa_operation_unref(op);
    }

    std::unique_ptr<PulseConnection> m_connection;
    std::unique_ptr<RecordStream> m_stream;
    const QString m_fixedSource;
    QString m_defaultSource; // loop lock
    int m_nextStreamId = 0;
    // The stream is open and the server has not ended it: set under the
    // loop lock, read without it.
    std::atomic<bool> m_running = false;
};

class PulseSystemAudioSource : public SystemAudioSource
{
public:
    ~PulseSystemAudioSource() override
    {
        stop();
        m_connection.reset();
    }

    StartError startWholeOutput(AudioBlockHandler handler, QString *message) override
    {
        // The output's monitor would carry what this process plays too (the
        // recording page's player): every other process's stream on the
        // default output is followed on its own instead, like an application's.
        return follow(std::make_shared<OtherProcesses>(), true, std::move(handler), message);
    }

    StartError startApplication(
        std::shared_ptr<const ApplicationStreamMatcher> matcher, AudioBlockHandler handler, QString *message) override
    {
        return follow(std::move(matcher), false, std::move(handler), message);
    }

    void stop() override
    {
        if (!m_connection)
            return;
        PulseConnection::Lock lock(*m_connection);
        m_connection->onEvent = nullptr;
        m_connection->onLost = nullptr;
        if (m_recheck) {
            pa_threaded_mainloop_get_api(m_connection->loop())->time_free(m_recheck);
            m_recheck = nullptr;
        }
        if (m_release) {
            pa_threaded_mainloop_get_api(m_connection->loop())->time_free(m_release);
            m_release = nullptr;
        }
        m_streams.clear();
        m_finished.clear();
        m_matcher.reset();
        m_onlySink.clear();
        m_handler = nullptr;
        m_ended = false;
    }

    int heldStreamCount() const override
    {
        if (!m_connection)
            return 0;
        PulseConnection::Lock lock(*m_connection);
        return int(m_streams.size() + m_finished.size());
    }

private:
    /// Matches every stream that another process plays; never ends by itself.
    class OtherProcesses : public ApplicationStreamMatcher
    {
    public:
        bool matches(const PlaybackStreamFacts &stream) const override { return stream.processId != m_own; }
        bool applicationRunning() const override { return true; }

    private:
        pid_t m_own = getpid();
    };

    /// Follows the matched streams, now and later; with `defaultSinkOnly`
    /// only those played on the output that is the default at the start.
    StartError follow(std::shared_ptr<const ApplicationStreamMatcher> matcher, bool defaultSinkOnly,
        AudioBlockHandler handler, QString *message)
    {
        stop();
        if (!ensureConnection(message))
            return StartError::ServerRefused;
        PulseConnection::Lock lock(*m_connection);
        const QString sink = m_connection->defaultSinkName();
        if (sink.isEmpty())
            return StartError::NoOutput;
        m_handler = std::move(handler);
        m_matcher = std::move(matcher);
        m_onlySink = defaultSinkOnly ? sink : QString();
        m_connection->onEvent = [this](pa_subscription_event_type_t t, uint32_t index) { sinkInputEvent(t, index); };
        // Every stream followed goes with the server, and no new one can come:
        // the capture has ended, whatever the application is doing.
        m_connection->onLost = [this] {
            if (m_matcher)
                postEnded();
        };
        if (!m_connection->subscribe(PA_SUBSCRIPTION_MASK_SINK_INPUT)) {
            if (message)
                *message = QStringLiteral("the sound server didn't answer");
            return StartError::Failed;
        }
        pa_operation *op = pa_context_get_sink_input_info_list(m_connection->context(), &sinkInputListed, this);
        if (!m_connection->wait(op)) {
            if (message)
                *message = QStringLiteral("the sound server didn't list its streams");
            return StartError::Failed;
        }
        return StartError::None;
    }

    bool ensureConnection(QString *message)
    {
        if (m_connection && !isConnected(*m_connection))
            m_connection.reset();
        if (!m_connection)
            m_connection = PulseConnection::connect(QStringLiteral("Quillet system audio"), message);
        return m_connection != nullptr;
    }

    void postEnded()
    {
        if (m_ended)
            return;
        m_ended = true;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
    }

    static void sinkInputListed(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<PulseSystemAudioSource *>(userdata);
        if (eol != 0 || !info) {
            self->m_connection->signal();
            return;
        }
        self->consider(info);
    }

    static void sinkInputFound(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
    {
        if (eol == 0 && info)
            static_cast<PulseSystemAudioSource *>(userdata)->consider(info);
    }

    // Loop thread, lock held.
    void consider(const pa_sink_input_info *info)
    {
        if (!m_matcher || m_streams.count(info->index))
            return;
        PlaybackStreamFacts facts;
        facts.index = info->index;
        if (const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
            facts.processId = pid_t(QByteArray(pid).toLong());
        if (const char *binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY))
            facts.binary = QString::fromUtf8(binary);
        if (const char *name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME))
            facts.applicationName = QString::fromUtf8(name);
        if (!m_matcher->matches(facts))
            return;
        // A monitor stream of one sink input reads from that input's sink monitor.
        struct Request
        {
            PulseSystemAudioSource *self;
            uint32_t sinkInput;
        };
        auto *request = new Request {this, info->index};
        pa_operation *op = pa_context_get_sink_info_by_index(
            m_connection->context(), info->sink,
            [](pa_context *, const pa_sink_info *sink, int eol, void *userdata) {
                auto *r = static_cast<Request *>(userdata);
                if (eol == 0 && sink && r->self->followsSink(sink))
                    r->self->monitor(r->sinkInput, QString::fromUtf8(sink->monitor_source_name));
                if (eol != 0)
                    delete r;
            },
            request);
        if (op)
            pa_operation_unref(op);
        else
            delete request;
    }

    bool followsSink(const pa_sink_info *sink) const
    {
        return m_onlySink.isEmpty() || QString::fromUtf8(sink->name) == m_onlySink;
    }

    void monitor(uint32_t sinkInput, const QString &monitorSource)
    {
        if (!m_matcher || m_streams.count(sinkInput))
            return;
        RecordStream::Options options;
        options.device = monitorSource;
        options.spec = floatSpec(48000, 2);
        options.monitorSinkInput = sinkInput;
        options.id = ++m_nextStreamId;
        auto stream = std::make_unique<RecordStream>(
            *m_connection, options, m_handler, [this, sinkInput](int) { streamEnded(sinkInput); });
        QString error;
        if (!stream->open(false, &error)) {
            qCWarning(lcPulseInput) << "couldn't follow a playing stream:" << error;
            return;
        }
        m_streams.emplace(sinkInput, std::move(stream));
    }

    void sinkInputEvent(pa_subscription_event_type_t t, uint32_t index)
    {
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
            pa_operation *op = pa_context_get_sink_input_info(m_connection->context(), index, &sinkInputFound, this);
            if (op)
                pa_operation_unref(op);
        } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            streamEnded(index);
        }
    }

    void streamEnded(uint32_t sinkInput)
    {
        // Destroying a stream from inside its own state callback is not allowed:
        // a finished stream is set aside here and freed from a timer once what
        // it still held back has been handed on.
        auto it = m_streams.find(sinkInput);
        if (it != m_streams.end() && !it->second->isRunning()) {
            m_finished.push_back(std::move(it->second));
            m_streams.erase(it);
            scheduleRelease(0);
        }
        if (!m_streams.empty() || !m_matcher)
            return;
        if (!m_matcher->applicationRunning()) {
            postEnded();
            return;
        }
        // A player that quits closes its sound connection a moment before the
        // system counts it as exited: look again shortly, a few times.
        m_rechecks = 0;
        scheduleRecheck();
    }

    void scheduleRecheck()
    {
        if (m_recheck)
            return;
        m_recheck
            = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + recheckInterval, &recheckDue, this);
    }

    static void recheckDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<PulseSystemAudioSource *>(userdata);
        api->time_free(event);
        self->m_recheck = nullptr;
        if (!self->m_streams.empty() || !self->m_matcher)
            return;
        if (!self->m_matcher->applicationRunning())
            self->postEnded();
        else if (++self->m_rechecks < maxRechecks)
            self->scheduleRecheck();
    }

    void scheduleRelease(pa_usec_t after)
    {
        if (m_release)
            return;
        m_release = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + after, &releaseDue, this);
    }

    static void releaseDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<PulseSystemAudioSource *>(userdata);
        api->time_free(event);
        self->m_release = nullptr;
        std::erase_if(self->m_finished, [](const std::unique_ptr<RecordStream> &s) { return s->isDrained(); });
        // One still handing on audio it was sent ahead of time: look again later.
        if (!self->m_finished.empty())
            self->scheduleRelease(releaseInterval);
    }

    static constexpr pa_usec_t recheckInterval = 200 * PA_USEC_PER_MSEC;
    static constexpr pa_usec_t releaseInterval = 100 * PA_USEC_PER_MSEC;
    static constexpr int maxRechecks = 10;

    std::unique_ptr<PulseConnection> m_connection;
    // All below: loop lock.
    std::map<uint32_t, std::unique_ptr<RecordStream>> m_streams;
    std::vector<std::unique_ptr<RecordStream>> m_finished; // ended, still handing on what they held back
    std::shared_ptr<const ApplicationStreamMatcher> m_matcher;
    QString m_onlySink; // the output followed, or empty for every output
    AudioBlockHandler m_handler;
    int m_nextStreamId = 0;
    bool m_ended = false;
    pa_time_event *m_recheck = nullptr;
    int m_rechecks = 0;
    pa_time_event *m_release = nullptr; // frees the finished streams that are drained
};

} // namespace

std::unique_ptr<MicrophoneInput> makePulseMicrophoneInput(const QString &source)
{
    return std::make_unique<PulseMicrophoneInput>(source);
}

std::unique_ptr<SystemAudioSource> makePulseSystemAudioSource()
{
    return std::make_unique<PulseSystemAudioSource>();
}

} // namespace quillet::platform
