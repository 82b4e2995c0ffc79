/*
 * Follows one recording by asking the service for its status up to 120 times, with a wait after
 * each round that settles nothing. A ready or failed answer calls the matching callback first,
 * then posts the notice and ends the coroutine. Any other answer, or a request that throws, leads
 * to the wait and the next round. The watch is taken by value, so its callbacks live in the
 * coroutine's frame across the suspensions.
 */
#include "session/ProcessingWatch.h"

#include "core/RecordingNotifications.h"
#include "service/APIClient.h"

#include <QCoro/QCoroTimer>

namespace quillet {

namespace {

RecordingNotifications *notificationsOf(const ProcessingWatch &watch)
{
    return watch.notifications ? watch.notifications() : nullptr;
}

} // namespace

QCoro::Task<void> followProcessing(ProcessingWatch watch)
{
    // A watch without this callback counts as wanted and runs to its end.
    const auto alive = [&] { return !watch.alive || watch.alive(); };
    for (int poll = 0; poll < ProcessingWatch::polls; ++poll) {
        if (!alive())
            co_return;
        APIClient *api = watch.api ? watch.api() : nullptr;
        if (!api)
            co_return;
        std::optional<ProcessingStatus> answer;
        try {
            answer = co_await api->getProcessingStatus(watch.recordingId);
        } catch (const std::exception &error) {
            if (watch.log)
                qCDebug(watch.log) << "status poll failed:" << error.what();
        }
        // The request suspended this coroutine, so whoever started it may have gone meanwhile; the
        // callbacks below must not run then.
        if (!alive())
            co_return;
        if (answer) {
            const quilletkit::RecordingStatus status = answer->recordingStatus();
            if (watch.onStatus)
                watch.onStatus(status);
            if (status == quilletkit::RecordingStatus::ready) {
                if (watch.onReady)
                    watch.onReady();
                if (auto *notifications = notificationsOf(watch))
                    notifications->notifyReady(watch.recordingId, watch.title);
                co_return;
            }
            if (status == quilletkit::RecordingStatus::failed) {
                const QString message = answer->errorMessage.value_or(ProcessingWatch::failedMessage);
                if (watch.onFailed)
                    watch.onFailed(message);
                if (auto *notifications = notificationsOf(watch))
                    notifications->notifyProcessingFailed(watch.recordingId, message);
                co_return;
            }
        }
        // The last poll is followed by a wait too: with the defaults, 120 waits of 2.5 seconds
        // make at least five minutes before the recording is announced as still processing.
        co_await QCoro::sleepFor(watch.pollInterval);
    }
    if (!alive())
        co_return;
    if (watch.onStillProcessing)
        watch.onStillProcessing();
    if (auto *notifications = notificationsOf(watch))
        notifications->notifyStillProcessing(watch.recordingId, watch.title);
}

} // namespace quillet
