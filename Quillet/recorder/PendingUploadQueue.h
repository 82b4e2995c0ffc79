#pragma once

#include "service/APIClient.h"
#include "core/PendingUploadRetrier.h"
#include "recorder/PendingUpload.h"
#include "service/RecordingRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quillet {

class RecordingNotifications;

/// Moves recorded audio to the service: one entry right after a recording
/// stops (`uploadStopped`), or the whole folder once per launch with back-off
/// and a limit on attempts (`retryAll`). A recording whose upload failed is
/// tried again in the running session once its back-off has passed. What
/// outlives the session is in the record files.
class PendingUploadQueue : public QObject, public PendingUploadRetrier
{
    Q_OBJECT
public:
    /// Source type of the recordings it creates.
    static inline const QString sourceType = QStringLiteral("menu_bar");
    /// An entry that failed this many retries is kept but never tried again.
    static constexpr qint64 attemptLimit = 6;
    /// Why a retry failed when the failure says nothing of its own.
    static inline const QString failedReason = QStringLiteral("The upload failed.");
    /// Why audio left by an interrupted recording is not uploaded when it holds nothing.
    static inline const QString noAudioReason = QStringLiteral("It holds no audio.");

    /// Whether `error` is a refusal no retry mends: the file is larger than
    /// the plan allows (413).
    [[nodiscard]] static bool isFinalRefusal(const APIError &error);

    /// `notifications` may be null (nothing is shown then).
    PendingUploadQueue(
        PendingUploadStore store, APIClient &api, RecordingNotifications *notifications, QObject *parent = nullptr);

    /// Seconds to wait after `failedAttempts` failed retries: min(30 × 2^n, 1800).
    [[nodiscard]] static double backoffSeconds(qint64 failedAttempts);

    /// Creates the recording (unless the record has one; the new id is saved
    /// first; after an unanswered creation of this session it goes on with the
    /// recording that creation made, when the service lists one), uploads the
    /// audio to it, asks for processing, then deletes
    /// audio and record. A later attempt after a failure sends the audio again
    /// to the same recording. Throws the service's APIError (or EncodeError)
    /// unchanged and deletes nothing on failure. Never changes the attempt count.
    QCoro::Task<Recording> upload(PendingUpload entry, QString audioPath, APIClient::UploadProgress progress = {});
    /// Writes the record of a stopped recording's audio on a worker; a retry
    /// pass meanwhile leaves that audio alone. False when it was not written.
    QCoro::Task<bool> keep(PendingUpload record);
    /// The upload right after a recording stops: `upload`, and when it fails
    /// (the entry is kept as `upload` keeps it) a pass tries it again once the
    /// back-off of a first failure has passed; a refusal of the file's size
    /// gives the entry up at once (it is kept, never tried again by itself).
    /// Throws what `upload` throws.
    QCoro::Task<Recording> uploadStopped(
        PendingUpload entry, QString audioPath, APIClient::UploadProgress progress = {});
    /// One pass over the folder, oldest first and one at a time: uploads each
    /// entry that is due, counts a failure, and gives an entry up (with one
    /// notification) at its sixth failed retry, or at once when the service
    /// refuses the file's size. Never throws. A pass without
    /// a sign-in does nothing; one the service refuses the sign-in to (401) or
    /// cannot be reached in stops there and counts nothing, since no attempt
    /// was really made. After an unreachable service it watches for the
    /// service to answer again and then runs a pass by itself. An entry that
    /// failed is tried again by a pass of its own when its back-off is over;
    /// in this session the back-off also grows with the failures not counted.
    /// Asked for while a pass runs, another pass follows it.
    QCoro::Task<void> retryAll() override;
    /// Gives a record to each recording that a previous run was still writing
    /// when it died (an ".m4a" without a readable record, last written before
    /// this queue was made): the file is rewritten as a plain one first, so the
    /// next pass uploads it, to the recording an unreadable record still
    /// names, if any. Audio that holds nothing is kept under a record that
    /// gives it up, and the user is told once. Files it cannot read are left alone; audio
    /// marked as discarded (cancelled, a self-test's) is never adopted, and
    /// what an earlier run left of it is deleted. The files are read and
    /// rewritten off the interface thread.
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
    /// When a pass will next run to retry a kept recording; none when none waits for one.
    [[nodiscard]] std::optional<QDateTime> nextRetryAt() const;
    /// Real time per second of back-off while a retry waits (1); tests shrink it.
    void setRetryTimeScale(double scale) { m_retryTimeScale = scale; }
    /// The service's ids of the recordings whose audio is kept here for a retry,
    /// but for one whose upload is running.
    [[nodiscard]] QStringList waitingRecordingIds() const;
    /// The service's ids of the recordings whose audio is kept here but given
    /// up: refused for its size, or failed too often; no retry sends it.
    [[nodiscard]] QStringList givenUpRecordingIds() const;

Q_SIGNALS:
    /// A kept recording reached the service in a pass (not the first upload
    /// right after recording, whose caller shows it).
    void keptRecordingUploaded(const QString &audioFilename);
    /// A pass brought one kept recording or more to the service: once when
    /// the pass ends, however many it brought (a launch may bring hundreds),
    /// so a list of recordings reloads once for them all.
    void passUploadedRecordings();
    /// A pass's retry of a kept recording failed for `reason`; with `gaveUp`
    /// it is not tried again by itself.
    void retryFailed(const QString &audioFilename, const QString &reason, bool gaveUp);
    /// `waitingRecordingIds` or `givenUpRecordingIds` changed.
    void waitingChanged();

private:
    enum class Outcome { Done, Skipped, Counted, Unreachable, SignedOut };
    QCoro::Task<Outcome> retryOne(PendingUpload entry);
    /// The recording an unanswered creation of `entry`, first tried at
    /// `firstTry`, made on the service: among the newest, the one of the same
    /// title and source made since, holding no audio yet and kept for no other
    /// record. None when there is none. Throws the service's APIError.
    QCoro::Task<std::optional<QString>> findUnansweredCreation(PendingUpload entry, QDateTime firstTry);
    static constexpr int unansweredLookupSize = 50;
    static constexpr qint64 unansweredClockSlackSeconds = 120;
    /// Writes `entry` (as on disk, with a recording id a failed attempt saved)
    /// given up: it stays, and is never tried again by itself. The record as written.
    QCoro::Task<PendingUpload> giveUp(PendingUpload entry);
    QCoro::Task<void> probeService();
    /// Deletes, off the interface thread, the records whose audio is gone.
    QCoro::Task<void> removeRecordsWithoutAudio();
    [[nodiscard]] static bool isFragmented(const QString &path);
    /// The recording id an unreadable record still names; none when it names none.
    [[nodiscard]] static std::optional<QString> recordingIdIn(const QString &recordPath);
    /// When `entry` may be tried again; none: at once.
    [[nodiscard]] std::optional<QDateTime> retryDueAt(const PendingUpload &entry) const;
    /// A try of `entry` failed now: its back-off starts, and a pass is set for its end.
    void noteFailedTry(const PendingUpload &entry);
    void scheduleRetry(const QDateTime &at);
    /// Lists the entry as waiting under the recording id its record holds now.
    QCoro::Task<> noteWaiting(QString audioFilename);
    /// A kept recording that exists on the service, and whether it was given up.
    struct Kept
    {
        QString recordingID;
        bool givenUp = false;
        bool operator==(const Kept &) const = default;
    };
    [[nodiscard]] static Kept keptOf(const PendingUpload &record);
    void setWaiting(QHash<QString, Kept> waiting);
    [[nodiscard]] QStringList keptIds(bool givenUp) const;

    PendingUploadStore m_store;
    APIClient &m_api;
    QPointer<RecordingNotifications> m_notifications;
    std::function<QDateTime()> m_clock;
    std::function<bool(const QString &path, QString *error)> m_finishInterrupted;
    // Files last written before this moment belong to an earlier run.
    QDateTime m_launchedAt;
    // Audio file name -> when its recording was first asked for, for the
    // entries whose creation went unanswered: the service may hold it.
    QHash<QString, QDateTime> m_unansweredCreates;
    // Entries whose upload runs now: the launch pass leaves them to it.
    QSet<QString> m_inFlight;
    bool m_passRunning = false;
    bool m_passAgain = false;
    // Failed tries of this session, first uploads included: the back-off of
    // an entry grows with them also where the record's count does not.
    struct Tries
    {
        QDateTime last;
        int failures = 0;
    };
    QHash<QString, Tries> m_tries;
    QTimer m_retry;
    QDateTime m_retryAt;
    bool m_retryAsked = false; // since the pass began
    double m_retryTimeScale = 1.0;
    // Audio file name -> the service's id, for kept recordings that exist there.
    QHash<QString, Kept> m_waiting;
    QTimer m_reconnect;
    // The watch found the service silent since the last pass.
    bool m_serviceWasDown = false;
    std::chrono::milliseconds m_reconnectFirst {5000};
    std::chrono::milliseconds m_reconnectLongest {300000};
    std::chrono::milliseconds m_reconnectNext {5000};
};

} // namespace quillet
