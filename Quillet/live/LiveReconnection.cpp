#include "live/LiveReconnection.h"

#include "service/APIClient.h"
#include "live/LiveProtocol.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillet {

LiveReconnection::LiveReconnection(APIClient *api, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_hooks(std::move(hooks))
{ }

void LiveReconnection::forget()
{
    ++m_epoch;
}

void LiveReconnection::setRunning(bool running)
{
    m_running = running;
    m_hooks.publishReconnecting(running);
}

QCoro::Task<void> LiveReconnection::run()
{
    // A loop left over from a recording that has since been reset does not
    // hold back the loop of the recording that followed it.
    if (!m_hooks.isRecording() || (m_running && m_runningEpoch == m_epoch))
        co_return;
    QPointer<LiveReconnection> self(this);
    const quint64 epoch = m_epoch;
    // The loop belongs to one recording: a reset (and perhaps a new start)
    // while it waits ends it like a stop does.
    const auto live = [&] { return self && m_epoch == epoch && m_hooks.isRecording(); };
    m_runningEpoch = epoch;
    setRunning(true);
    m_hooks.holdAudio();
    std::optional<QString> continuation;
    for (int n = 1; n <= maxAttempts; ++n) {
        if (!live())
            break;
        co_await m_hooks.sleep(std::min(std::pow(2.0, n - 1), 8.0));
        if (!self)
            co_return;
        if (!live())
            break;
        const bool connected = co_await attempt(epoch, continuation);
        if (!self)
            co_return;
        if (connected) {
            m_hooks.report(QStringLiteral("reconnectSucceeded"), {{QStringLiteral("attempt"), QString::number(n)}});
            break;
        }
        if (m_epoch != epoch)
            break;
        if (n < maxAttempts) {
            m_hooks.report(QStringLiteral("reconnectAttemptFailed"), {{QStringLiteral("attempt"), QString::number(n)}});
        } else {
            m_hooks.report(
                QStringLiteral("reconnectGaveUp"), {{QStringLiteral("attempts"), QString::number(maxAttempts)}});
            co_await m_hooks.giveUp();
            if (!self)
                co_return;
        }
    }
    if (m_runningEpoch == epoch)
        setRunning(false);
}

QCoro::Task<bool> LiveReconnection::attempt(quint64 epoch, std::optional<QString> &continuation)
{
    if (!m_hooks.canCarryOn())
        co_return false;
    QPointer<LiveReconnection> self(this);
    const auto ours = [&] { return self && m_epoch == epoch; };
    // Once this outage has made a recording to go on in, that is where the
    // audio goes: another would be one more recording left empty.
    if (const auto current = m_hooks.details().recordingId; current && !continuation) {
        const bool same = co_await resumeSameRecording(*current, epoch);
        if (!ours())
            co_return false;
        if (same)
            co_return true;
    }
    const Details details = m_hooks.details();
    // No socket of the recording ever opened: the service holds none of its
    // audio, and a continuation would only be one more empty recording.
    if (!details.socketOpened)
        co_return false;
    CreateRecordingBody body;
    body.title = details.title;
    body.useCaseType = quilletkit::toWire(details.useCase);
    body.sourceType = QStringLiteral("live");
    body.language = details.language;
    body.continuesRecordingId = details.continues;
    QString token;
    try {
        if (!continuation) {
            const quillet::Recording created = co_await m_api->createRecording(body, requestTimeout);
            if (!ours())
                co_return false;
            continuation = created.id;
        }
        token = co_await m_api->fetchStreamToken(requestTimeout);
    } catch (...) {
        co_return false;
    }
    if (!ours())
        co_return false;
    const auto url = live::socketUrl(m_api->baseURL(), *continuation, token);
    if (!url)
        co_return false;
    co_return co_await m_hooks.continueIn(*continuation, *url);
}

QCoro::Task<bool> LiveReconnection::resumeSameRecording(QString recordingId, quint64 epoch)
{
    QPointer<LiveReconnection> self(this);
    const auto ours = [&] { return self && m_epoch == epoch; };
    QString token;
    try {
        const ProcessingStatus status = co_await m_api->getProcessingStatus(recordingId, requestTimeout);
        const auto known = quilletkit::fromWire<quilletkit::RecordingStatus>(status.status);
        if (known && *known != quilletkit::RecordingStatus::uploaded)
            co_return false;
        if (!ours())
            co_return false;
        token = co_await m_api->fetchStreamToken(requestTimeout);
    } catch (...) {
        co_return false;
    }
    if (!ours())
        co_return false;
    const auto url = live::socketUrl(m_api->baseURL(), recordingId, token);
    if (!url)
        co_return false;
    co_return co_await m_hooks.resumeOn(*url);
}

} // namespace quillet
