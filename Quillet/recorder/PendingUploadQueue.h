#pragma once

#include "APIClient.h"
#include "LaunchServices.h"
#include "PendingUpload.h"
#include "RecordingRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace quillet {

class RecordingNotifications;

/// Moves recorded audio to the service: one entry right after a recording
/// stops (`upload`), or the whole folder once per launch with back-off and a
/// limit on attempts (`retryAll`). All its memory is in the record files.
class PendingUploadQueue : public QObject, public PendingUploadRetrier
{
    Q_OBJECT
public:
    /// Source type of the recordings it creates.
    static inline const QString sourceType = QStringLiteral("menu_bar");
    /// An entry that failed this many retries is kept but never tried again.
    static constexpr qint64 attemptLimit = 6;

    /// `notifications` may be null (nothing is shown then).
    PendingUploadQueue(
        PendingUploadStore store, APIClient &api, RecordingNotifications *notifications, QObject *parent = nullptr);

    /// Seconds to wait after `failedAttempts` failed retries: min(30 × 2^n, 1800).
    [[nodiscard]] static double backoffSeconds(qint64 failedAttempts);

    /// Creates the recording (unless the record has one; the new id is saved
    /// first), uploads the audio, asks for processing, then deletes audio and
    /// record. When the record has a recording, the service is asked first
    /// whether it holds the audio already (an earlier attempt may have lost
    /// only the answer): then the audio is not sent again, and processing is
    /// asked for unless it has begun. Throws the service's APIError (or
    /// EncodeError) unchanged and deletes nothing on failure. Never changes
    /// the attempt count.
    QCoro::Task<Recording> upload(PendingUpload entry, QString audioPath, APIClient::UploadProgress progress = {});
    /// One pass over the folder, oldest first and one at a time: uploads each
    /// entry that is due, counts a failure, and gives an entry up (with one
    /// notification) at its sixth failed retry. Never throws. A pass without
    /// a sign-in does nothing; one the service refuses the sign-in to (401) or
    /// cannot be reached in stops there and counts nothing, since no attempt
    /// was really made. After an unreachable service it watches for the
    /// service to answer again and then runs a pass by itself.
    QCoro::Task<void> retryAll() override;
    /// Gives a record to each recording that a previous run was still writing
    /// when it died (an ".m4a" without a record, last written before this
    /// queue was made): the file is rewritten as a plain one first, so the
    /// next pass uploads it. Files it cannot read are left alone. The files
    /// are read and rewritten off the interface thread.
    QCoro::Task<void> adoptInterruptedRecordings();
    /// Rewrites an interrupted (fragmented) recording as a plain file; the
    /// media module's by default, tests replace it. Runs off the interface thread.
    void setInterruptedRecordingFinisher(std::function<bool(const QString &path, QString *error)> finisher)
    {
        m_finishInterrupted = std::move(finisher);
    }

    [[nodiscard]] const PendingUploadStore &store() const { return m_store; }
    /// The current time; tests replace it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    /// How long the watch waits before asking whether the service answers
    /// again: `first`, doubling up to `longest`.
    void setReconnectDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    [[nodiscard]] bool watchingForService() const { return m_reconnect.isActive(); }

Q_SIGNALS:
    /// A kept recording reached the service in a pass (not the first upload
    /// right after recording, whose caller shows it).
    void keptRecordingUploaded();

private:
    enum class Outcome { Done, Skipped, Counted, Unreachable, SignedOut };
    QCoro::Task<Outcome> retryOne(PendingUpload entry);
    QCoro::Task<void> probeService();
    [[nodiscard]] static bool isFragmented(const QString &path);

    PendingUploadStore m_store;
    APIClient &m_api;
    QPointer<RecordingNotifications> m_notifications;
    std::function<QDateTime()> m_clock;
    std::function<bool(const QString &path, QString *error)> m_finishInterrupted;
    // Files last written before this moment belong to an earlier run.
    QDateTime m_launchedAt;
    // Entries whose upload runs now: the launch pass leaves them to it.
    QSet<QString> m_inFlight;
    bool m_passRunning = false;
    QTimer m_reconnect;
    std::chrono::milliseconds m_reconnectFirst {5000};
    std::chrono::milliseconds m_reconnectLongest {300000};
    std::chrono::milliseconds m_reconnectNext {5000};
};

} // namespace quillet
