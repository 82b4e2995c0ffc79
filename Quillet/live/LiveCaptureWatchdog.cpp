/*
 * Notices when a live recording stops receiving audio and reopens its input. Once a second the
 * timer compares the captured byte count with the last one seen; a long enough stall, a stopped
 * input or a changed default input leads to the same reopening coroutine, which runs one at a
 * time. Everything about the recording itself is asked and done through the hooks. Only stalls
 * found by the timer use up attempts, and new bytes give them back.
 */
#include "live/LiveCaptureWatchdog.h"

#include "platform/AudioInputs.h"

#include <QPointer>

namespace quillet {

LiveCaptureWatchdog::LiveCaptureWatchdog(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LiveCaptureWatchdog::tick);
    connect(&m_timer, &QTimer::timeout, this, &LiveCaptureWatchdog::beat);
}

void LiveCaptureWatchdog::watch(platform::MicrophoneInput *input, double now, bool runTimer)
{
    m_lastProgressAt = now;
    m_lastProgressBytes = 0;
    m_attempts = 0;
    if (runTimer)
        m_timer.start();
    // Dropped before the null check, so that a null input still lets go of the previous one.
    for (const auto &c : std::as_const(m_inputObservers))
        disconnect(c);
    m_inputObservers.clear();
    if (!input)
        return;
    m_inputObservers.append(connect(input, &platform::MicrophoneInput::inputStopped, this,
        &LiveCaptureWatchdog::onInputStopped, Qt::QueuedConnection));
    m_inputObservers.append(connect(input, &platform::MicrophoneInput::defaultInputChanged, this,
        &LiveCaptureWatchdog::onDefaultInputChanged, Qt::QueuedConnection));
}

void LiveCaptureWatchdog::restartFrom(double now, std::optional<qint64> bytes)
{
    m_lastProgressAt = now;
    // Without a count the old byte mark stays, and only the stall clock and the attempts start
    // afresh.
    if (bytes)
        m_lastProgressBytes = *bytes;
    m_attempts = 0;
}

void LiveCaptureWatchdog::stopWatching()
{
    m_timer.stop();
    for (const auto &c : std::as_const(m_inputObservers))
        disconnect(c);
    m_inputObservers.clear();
}

void LiveCaptureWatchdog::forget()
{
    // A reopening still suspended sees the changed epoch and returns without touching the flag,
    // which by then may belong to a newer reopening.
    ++m_epoch;
    m_recovering = false;
}

void LiveCaptureWatchdog::tick()
{
    // A reopening still at work (a slow input can take the sound server
    // seconds) is the attempt under way: it is judged once it has run.
    if (!m_hooks.isRecording() || m_hooks.isPaused() || m_recovering)
        return;
    const qint64 total = m_hooks.capturedBytes();
    const double now = m_hooks.clock();
    if (total > m_lastProgressBytes) {
        m_lastProgressBytes = total;
        m_lastProgressAt = now;
        m_attempts = 0;
        return;
    }
    // With no progress noted, the stall is counted from the start of the recording; with neither
    // known it is 0. Last progress at 10.0 and a clock at 13.5 give 3.5.
    const double reference = m_lastProgressAt ? *m_lastProgressAt : m_hooks.startedAt().value_or(now);
    const double stalled = now - reference;
    if (stalled < stallThreshold)
        return;
    if (m_attempts >= maxRecoveryAttempts) {
        m_hooks.report(QStringLiteral("captureDead"), {});
        m_hooks.captureDead();
        return;
    }
    ++m_attempts;
    m_hooks.report(QStringLiteral("captureStalled"),
        {{QStringLiteral("attempt"), QString::number(m_attempts)},
            {QStringLiteral("stalledFor"), QString::asprintf("%.1f", stalled)}});
    QCoro::connect(recover(), this, [] {});
}

QCoro::Task<void> LiveCaptureWatchdog::recover()
{
    if (!m_hooks.isRecording() || m_hooks.isPaused() || m_recovering)
        co_return;
    if (!m_hooks.prepareInput()) {
        m_hooks.report(QStringLiteral("captureRecoverGraphFailed"), {});
        co_return;
    }
    m_recovering = true;
    QPointer<LiveCaptureWatchdog> self(this);
    const quint64 epoch = m_epoch;
    QString error;
    const bool started = co_await m_hooks.reopenInput(&error);
    // A reset meanwhile ended the recording and its reopening with it.
    if (!self || m_epoch != epoch)
        co_return;
    m_recovering = false;
    // Stopped or given up meanwhile: what the reopening found is nobody's news.
    if (!m_hooks.isRecording() || m_hooks.isStopping())
        co_return;
    if (started) {
        // Gives the reopened input a full threshold to deliver. The attempts stay as they are
        // until bytes arrive, so an input that opens but remains silent still reaches the limit.
        // After a failed start the old time stands, and the next tick may try again.
        m_lastProgressAt = m_hooks.clock();
        m_hooks.report(QStringLiteral("captureRecovered"), {});
    } else {
        m_hooks.report(QStringLiteral("captureRecoverStartFailed"), {{QStringLiteral("error"), error}});
    }
}

void LiveCaptureWatchdog::onInputStopped()
{
    m_hooks.report(QStringLiteral("engineConfigChange"), {});
    // A start at work on a worker brings the stream back already.
    if (m_hooks.isRecording() && !m_hooks.inputRunningOrStarting())
        QCoro::connect(recover(), this, [] {});
}

void LiveCaptureWatchdog::onDefaultInputChanged()
{
    if (!m_hooks.isRecording())
        return;
    m_hooks.report(QStringLiteral("defaultInputChanged"), {});
    QCoro::connect(recover(), this, [] {});
}

} // namespace quillet
