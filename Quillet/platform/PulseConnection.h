#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillet::platform {

/// One connection to the sound server: a threaded libpulse main loop and a
/// context on it. Every libpulse call on objects of this connection must be
/// made while holding `Lock`; callbacks run on the loop's thread with the lock
/// held, so whoever holds the lock knows no callback is running.
class PulseConnection
{
public:
    /// Connects to the default server (PULSE_SERVER) and waits until the
    /// context is ready; returns none with a message in `error` otherwise.
    static std::unique_ptr<PulseConnection> connect(const QString &clientName, QString *error);
    ~PulseConnection();

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    class Lock
    {
    public:
        explicit Lock(const PulseConnection &c)
            : m_loop(c.m_loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    [[nodiscard]] pa_context *context() const { return m_context; }
    [[nodiscard]] pa_threaded_mainloop *loop() const { return m_loop; }
    /// True while we run on the loop's own thread (inside a callback).
    [[nodiscard]] bool inLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop); }

    /// Waits (lock held) until `op` is done or `timeoutMs` passed; unrefs it.
    /// Callbacks of the operation must call `signal()`. Returns false on time-out.
    bool wait(pa_operation *op, int timeoutMs = defaultTimeoutMs) const;
    /// Waits (lock held) until `done` holds or `timeoutMs` passed; false on
    /// time-out. Whatever makes `done` true must call `signal()`.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs = defaultTimeoutMs) const;
    /// How long any one wait on the server may last: a stalled server fails
    /// the request instead of holding the caller.
    static constexpr int defaultTimeoutMs = 3000;
    void signal() const { pa_threaded_mainloop_signal(m_loop, 0); }

    struct SourceFacts
    {
        QString name;
        pa_sample_spec spec {};
    };
    /// Name of the server's default source / sink (lock held); empty when unknown.
    [[nodiscard]] QString defaultSourceName() const;
    [[nodiscard]] QString defaultSinkName() const;
    /// Facts of one source by name (lock held).
    [[nodiscard]] std::optional<SourceFacts> source(const QString &name) const;

    /// Server events the connection reports, on the loop's thread with the lock held.
    std::function<void(pa_subscription_event_type_t, uint32_t)> onEvent;
    /// The server went away once ready (it quit, restarted or dropped this
    /// client): on the loop's thread with the lock held, once. Nothing of
    /// this connection works afterwards.
    std::function<void()> onLost;
    /// Subscribes to the given events (lock held); `onEvent` receives them.
    bool subscribe(pa_subscription_mask_t mask) const;

private:
    PulseConnection() = default;
    struct ServerNames
    {
        QString source;
        QString sink;
    };
    [[nodiscard]] ServerNames serverNames() const;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    // Loop thread, lock held.
    bool m_wasReady = false;
    bool m_lost = false;
};

} // namespace quillet::platform
