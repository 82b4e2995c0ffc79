/*
 * Plays mono float samples through a PulseAudio stream on a connection of its own. open()
 * connects, creates the stream and waits until the server has it ready; it has to come before
 * write(), latencySeconds(), setPaused() and flush(), which use the connection unchecked. Those
 * methods hold the connection's lock, while the stream callbacks run on the loop thread and do no
 * more than signal, so that a blocked call rechecks its condition. wake() ends a waiting write()
 * early.
 */
#include "platform/AudioOutput.h"
#include "platform/PulseConnection.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>

Q_LOGGING_CATEGORY(lcPulseOutput, "com.quillet.macos.pulseOutput")

namespace quillet::platform {

namespace {

// Target of queued audio: small enough that a pause, seek or rate change is
// heard at once, large enough not to run dry on a loaded machine.
constexpr int targetLatencyMs = 100;

class PulseAudioOutput final : public AudioOutput
{
public:
    // The callbacks hold this object's address, so they are cleared before the stream is dropped.
    // The lock ends with this body and m_connection is destroyed after it, so the stream goes
    // before its context, and the loop is stopped with the lock released.
    ~PulseAudioOutput() override
    {
        if (!m_connection)
            return;
        PulseConnection::Lock lock(*m_connection);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
    }

    bool open(int sampleRate, QString *error) override
    {
        m_connection = PulseConnection::connect(QStringLiteral("Quillet playback"), error);
        if (!m_connection)
            return false;
        PulseConnection::Lock lock(*m_connection);
        m_spec.format = PA_SAMPLE_FLOAT32LE;
        m_spec.rate = uint32_t(sampleRate);
        m_spec.channels = 1;
        m_stream = pa_stream_new(m_connection->context(), "Quillet playback", &m_spec, nullptr);
        if (!m_stream)
            return failed(error);
        pa_stream_set_state_callback(m_stream, &PulseAudioOutput::notify, this);
        pa_stream_set_write_callback(m_stream, &PulseAudioOutput::writable, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // In bytes: at 48000 Hz, 100 ms is 4800 mono samples of 4 bytes, so 19200. The fields set
        // to uint32_t(-1) leave the choice to the server.
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(targetLatencyMs) * PA_USEC_PER_MSEC, &m_spec));
        // No pre-buffering: the last short stretch of a recording plays out
        // instead of waiting for a fill that never comes.
        attr.prebuf = 0;
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // ADJUST_LATENCY makes the target cover the device's buffer too, not just this stream's
        // queue. The two timing flags keep a local, interpolated clock, which latencySeconds()
        // reads without asking the server each time.
        const auto flags
            = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return failed(error);
        pa_stream *stream = m_stream;
        // Leaving CREATING can mean success or failure, hence the separate test for READY below.
        // This wait also gives up the lock while it sleeps, which lets the loop thread process the
        // reply.
        if (!m_connection->waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; })) {
            qCWarning(lcPulseOutput) << "the sound server didn't answer the playback stream";
            if (error)
                *error = QStringLiteral("The sound server didn't answer.");
            return false;
        }
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return failed(error);
        return true;
    }

    // Blocks until there is room for at least one sample, then returns how many it took, which may
    // be fewer than count: with 6000 bytes of room and a count of 4096 it takes 1500. Returns 0
    // after wake() or a timeout, and -1 once the stream is unusable.
    int write(const float *samples, int count) override
    {
        PulseConnection::Lock lock(*m_connection);
        if (!m_stream)
            return -1;
        for (;;) {
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                return -1;
            // Tested before the room, so a wake wins even when samples would fit. The exchange
            // clears the flag: one wake() ends one write(), and a wake that comes between two
            // calls is kept for the next.
            if (m_woken.exchange(false))
                return 0;
            const size_t room = pa_stream_writable_size(m_stream);
            // The error value is the largest size_t, so it must be caught before the comparison
            // below takes it for room.
            if (room == size_t(-1))
                return -1;
            if (room >= sizeof(float)) {
                const int frames = int(std::min<size_t>(room / sizeof(float), size_t(count)));
                // With no free callback the library copies the samples, so the caller may reuse
                // its buffer on return.
                if (pa_stream_write(m_stream, samples, size_t(frames) * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE)
                    < 0)
                    return -1;
                return frames;
            }
            // A stalled server answers nothing: give the caller its turn back
            // so it can notice a stop instead of waiting here for ever.
            if (!m_connection->waitUntil([this] {
                    return m_woken || pa_stream_get_state(m_stream) != PA_STREAM_READY
                        || pa_stream_writable_size(m_stream) >= sizeof(float);
                }))
                return 0;
        }
    }

    // Converts microseconds to seconds, so 85000 gives 0.085. Without a stream, or before timing
    // data has arrived, the answer is 0.
    double latencySeconds() override
    {
        PulseConnection::Lock lock(*m_connection);
        pa_usec_t latency = 0;
        int negative = 0;
        if (!m_stream || pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative)
            return 0;
        return double(latency) / PA_USEC_PER_SEC;
    }

    void setPaused(bool paused) override
    {
        PulseConnection::Lock lock(*m_connection);
        if (m_stream)
            m_connection->wait(pa_stream_cork(m_stream, paused ? 1 : 0, &PulseAudioOutput::done, this));
    }

    void flush() override
    {
        PulseConnection::Lock lock(*m_connection);
        if (m_stream)
            m_connection->wait(pa_stream_flush(m_stream, &PulseAudioOutput::done, this));
    }

    void wake() override
    {
        // The flag is set before the signal, so a woken write() finds it. Signalling under the
        // lock keeps the signal from falling between write()'s check and its sleep, where it would
        // be lost.
        m_woken = true;
        if (m_connection) {
            PulseConnection::Lock lock(*m_connection);
            m_connection->signal();
        }
    }

private:
    // Reads the context's last error, so call it with the lock held and before another request. It
    // returns false to let open() report and leave in one statement.
    bool failed(QString *error)
    {
        const QString message = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection->context())));
        qCWarning(lcPulseOutput).noquote() << "the playback stream failed:" << message;
        if (error)
            *error = message;
        return false;
    }

    // These run on the loop thread, which already holds the lock: they must not wait there or take
    // a Lock.
    static void notify(pa_stream *, void *self) { static_cast<PulseAudioOutput *>(self)->m_connection->signal(); }
    static void writable(pa_stream *, size_t, void *self) { notify(nullptr, self); }
    static void done(pa_stream *, int, void *self) { notify(nullptr, self); }

    std::unique_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    pa_sample_spec m_spec {};
    std::atomic<bool> m_woken = false;
};

} // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput()
{
    return std::make_unique<PulseAudioOutput>();
}

} // namespace quillet::platform
