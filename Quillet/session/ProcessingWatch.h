#pragma once

#include "quilletkit/WireVocabulary.h"

#include <QLoggingCategory>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace quillet {

class APIClient;
class RecordingNotifications;

/// One uploaded recording followed until the service has processed it: its
/// status is asked for every `interval`, `polls` times at most, and the outcome
/// is announced as a desktop notice (ready, failed, or still processing once
/// the polls run out). A poll that fails changes nothing and still counts.
struct ProcessingWatch
{
    /// Polls of the processing status before a recording is no longer followed.
    static constexpr int polls = 120;
    /// The time between two polls.
    static constexpr std::chrono::milliseconds interval {2500};
    /// Told to the user when the service gives no reason for a failure.
    static inline const QString failedMessage = QStringLiteral("Processing failed.");

    QString recordingId;
    QString title;
    std::chrono::milliseconds pollInterval = interval;
    /// Whether the watch goes on: false once whoever started it is gone. Asked
    /// before each poll and after each wait; the watch then ends in silence.
    std::function<bool()> alive;
    /// The service client to ask; null ends the watch in silence.
    std::function<APIClient *()> api;
    /// Where the outcome is announced; null announces nothing.
    std::function<RecordingNotifications *()> notifications;
    /// Each status the service answers, before the outcome it may be.
    std::function<void(quilletkit::RecordingStatus)> onStatus;
    std::function<void()> onReady;
    std::function<void(const QString &message)> onFailed;
    /// The polls ran out with the recording still being processed.
    std::function<void()> onStillProcessing;
    /// Where a failed poll is logged.
    const QLoggingCategory &(*log)() = nullptr;
};

/// Follows `watch` to its end.
QCoro::Task<void> followProcessing(ProcessingWatch watch);

} // namespace quillet
