/*
 * Runs a PulseAudio context on a loop thread and turns its asynchronous replies into blocking
 * calls with a time limit. connect() builds loop and context and returns once the server is ready.
 * After that a request's callback stores its result and signals, which wakes waitUntil(); wait()
 * builds on that for operations, and the queries and subscribe() build on wait(). None of these
 * take the lock themselves, so the caller must hold it, and none may run on the loop thread.
 */
#include "platform/PulseConnection.h"

#include <pulse/rtclock.h>

#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcPulse, "com.quillet.macos.pulse")

namespace quillet::platform {

namespace {

// Lets a waiter tell a timeout from other signals. It lives on the waiter's stack, so the timer
// pointing to it must be freed before the waiter returns.
struct TimeoutFlag
{
    pa_threaded_mainloop *loop;
    bool fired = false;
};

void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *flag = static_cast<TimeoutFlag *>(userdata);
    flag->fired = true;
    pa_threaded_mainloop_signal(flag->loop, 0);
}

} // namespace

// Returns null on failure, with the reason in error if given. The early returns rely on the
// destructor coping with a connection that has only a loop, or a loop and a context.
std::unique_ptr<PulseConnection> PulseConnection::connect(const QString &clientName, QString *error)
{
    std::unique_ptr<PulseConnection> c(new PulseConnection);
    c->m_loop = pa_threaded_mainloop_new();
    if (!c->m_loop) {
        if (error)
            *error = QStringLiteral("Couldn't create the sound-server loop.");
        return {};
    }
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quillet");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quillet");
    c->m_context
        = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->m_loop), clientName.toUtf8().constData(), props);
    pa_proplist_free(props);
    if (!c->m_context) {
        if (error)
            *error = QStringLiteral("Couldn't create a sound-server context.");
        return {};
    }
    pa_context_set_state_callback(
        c->m_context,
        [](pa_context *context, void *userdata) {
            auto *self = static_cast<PulseConnection *>(userdata);
            const pa_context_state_t state = pa_context_get_state(context);
            // onLost runs on the loop thread, at most once, and only for a connection that had
            // been ready; a failure while connecting is reported through connect()'s error
            // instead. The loss is recorded even with no onLost set, so a handler installed later
            // isn't called for it.
            if (state == PA_CONTEXT_READY)
                self->m_wasReady = true;
            else if (!PA_CONTEXT_IS_GOOD(state) && self->m_wasReady && !std::exchange(self->m_lost, true)
                && self->onLost)
                self->onLost();
            self->signal();
        },
        c.get());
    pa_context_set_subscribe_callback(
        c->m_context,
        [](pa_context *, pa_subscription_event_type_t t, uint32_t idx, void *userdata) {
            auto *self = static_cast<PulseConnection *>(userdata);
            if (self->onEvent)
                self->onEvent(t, idx);
        },
        c.get());

    // Both callbacks are in place before the thread starts and the connection is attempted, so no
    // state change goes unseen.
    if (pa_threaded_mainloop_start(c->m_loop) < 0) {
        if (error)
            *error = QStringLiteral("Couldn't start the sound-server loop.");
        return {};
    }
    // Declared after c, so on a failed return it is released before c is destroyed. The destructor
    // needs that, because the loop can't be stopped by a thread that holds its lock.
    Lock lock(*c);
    // NOAUTOSPAWN makes this fail when no server is running, rather than start one.
    if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(pa_context_errno(c->m_context)));
        return {};
    }
    // One timer covers the whole handshake, so signals from intermediate states don't extend the
    // limit. Without it a silent server would leave the wait below asleep.
    TimeoutFlag flag {c->m_loop};
    pa_time_event *timer = pa_context_rttime_new(
        c->m_context, pa_rtclock_now() + pa_usec_t(defaultTimeoutMs) * PA_USEC_PER_MSEC, onTimeout, &flag);
    // Each signal only means that something changed, so the state is read again. READY is tested
    // before the timer, so a connection that completes just at the limit still counts.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || flag.fired) {
            if (error)
                *error = flag.fired ? QStringLiteral("The sound server didn't answer.")
                                    : QString::fromUtf8(pa_strerror(pa_context_errno(c->m_context)));
            pa_threaded_mainloop_get_api(c->m_loop)->time_free(timer);
            return {};
        }
        pa_threaded_mainloop_wait(c->m_loop);
    }
    pa_threaded_mainloop_get_api(c->m_loop)->time_free(timer);
    return c;
}

// The state callback is cleared before disconnecting, so a deliberate close isn't reported through
// onLost. The inner block releases the lock before the stop, which would otherwise deadlock with
// the loop thread. The context is released before the loop whose API it uses.
PulseConnection::~PulseConnection()
{
    if (m_loop && m_context) {
        Lock lock(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    // Stopping joins the loop thread: no callback of this connection runs afterwards.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

// Sleeps until done() holds or the time is up, and returns done()'s last answer. done() runs on
// the calling thread with the lock held, and whatever makes it true has to signal, or it is
// noticed only at the timeout. A negative timeout counts as 0.
bool PulseConnection::waitUntil(const std::function<bool()> &done, int timeoutMs) const
{
    if (done())
        return true;
    TimeoutFlag flag {m_loop};
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(std::max(0, timeoutMs)) * PA_USEC_PER_MSEC, onTimeout, &flag);
    bool ok = false;
    // done() is evaluated before the flag, so a condition met together with the timeout is a
    // success.
    while (!(ok = done()) && !flag.fired)
        pa_threaded_mainloop_wait(m_loop);
    pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return ok;
}

// Takes over the caller's reference to op. A null op, meaning the request couldn't be issued,
// gives false.
bool PulseConnection::wait(pa_operation *op, int timeoutMs) const
{
    if (!op)
        return false;
    // A request's callback signals just before its operation is marked done. That is enough, since
    // the waiter can't go on until the loop thread lets go of the lock, after the state has
    // changed.
    waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // Cancelling keeps the callback from running later, when the Ctx on the caller's stack that it
    // writes to would be gone.
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done)
        qCWarning(lcPulse) << "a sound-server request did not finish";
    return done;
}

// Both names stay empty if the request fails or times out. The strings are copied inside the
// callback because info is valid only during it.
PulseConnection::ServerNames PulseConnection::serverNames() const
{
    struct Ctx
    {
        const PulseConnection *self;
        ServerNames names;
    } ctx {this, {}};
    pa_operation *op = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *userdata) {
            auto *c = static_cast<Ctx *>(userdata);
            if (info) {
                c->names.source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                c->names.sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            }
            c->self->signal();
        },
        &ctx);
    wait(op);
    return ctx.names;
}

// Asks the server anew on each call, as does defaultSinkName(); use serverNames() when both are
// needed.
QString PulseConnection::defaultSourceName() const
{
    return serverNames().source;
}

QString PulseConnection::defaultSinkName() const
{
    return serverNames().sink;
}

// The reply comes as a list: a call with eol 0 for the source, then one with eol non-zero to end
// it. An unknown name brings only a negative eol, so the result is empty. Only the closing call
// signals, as the operation isn't finished before it.
std::optional<PulseConnection::SourceFacts> PulseConnection::source(const QString &name) const
{
    struct Ctx
    {
        const PulseConnection *self;
        std::optional<SourceFacts> facts;
    } ctx {this, {}};
    const QByteArray utf8 = name.toUtf8();
    pa_operation *op = pa_context_get_source_info_by_name(
        m_context, utf8.constData(),
        [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
            auto *c = static_cast<Ctx *>(userdata);
            if (info && eol == 0)
                c->facts = SourceFacts {QString::fromUtf8(info->name), info->sample_spec};
            if (eol != 0)
                c->self->signal();
        },
        &ctx);
    wait(op);
    return ctx.facts;
}

// Selects which events reach onEvent, through the callback set in connect(). True means the server
// replied in time. The const_cast is there because userdata is a plain void pointer; the callback
// only signals.
bool PulseConnection::subscribe(pa_subscription_mask_t mask) const
{
    pa_operation *op = pa_context_subscribe(
        m_context, mask, [](pa_context *, int, void *userdata) { static_cast<PulseConnection *>(userdata)->signal(); },
        const_cast<PulseConnection *>(this));
    return wait(op);
}

} // namespace quillet::platform
