#pragma once

#include "recorder/PendingUpload.h"
#include "core/QuickRecorder.h"
#include "session/ProcessingWatch.h"
#include "quilletkit/WireVocabulary.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class AppState;
class AudioRecorder;
class PendingUploadQueue;
class Preferences;
class RecordingNotifications;

/// The one controller of file recordings: starts and stops the file recorder,
/// keeps each stopped recording on disk as a pending upload, uploads it and
/// follows the service's processing to ready or failed, announcing either.
class QuickRecorderModel : public QuickRecorder
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application")
    Q_PROPERTY(quillet::AudioRecorder *recorder READ recorder CONSTANT)
    /// Wire string of the use case of the next recording ("general").
    Q_PROPERTY(QString selectedUseCase READ selectedUseCaseWire WRITE setSelectedUseCaseWire NOTIFY changed)
    Q_PROPERTY(bool micDenied READ micDenied NOTIFY changed)
    /// The last status seen while processing ("queued"); empty in other phases.
    Q_PROPERTY(QString processingStatus READ processingStatusWire NOTIFY changed)
    /// The finished recording's id and title while done.
    Q_PROPERTY(QString resultRecordingId READ resultRecordingId NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    /// The sentence shown while failed, and whether the audio stays for a retry.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(bool hasLocalRecording READ hasLocalRecording NOTIFY changed)
    /// The processing status as the popover words it ("Queued") and its share of the work.
    Q_PROPERTY(QString processingLabel READ processingLabel NOTIFY changed)
    Q_PROPERTY(double processingProgress READ processingProgress NOTIFY changed)
    /// Processing went on past the polls: the recording is left to the library
    /// and a new one may start.
    Q_PROPERTY(bool stoppedFollowing READ stoppedFollowing NOTIFY changed)
    /// The settings the system-audio control edits; null in tests without them.
    Q_PROPERTY(QObject *preferences READ preferencesObject CONSTANT)
public:
    /// Polls of the processing status before the model stops following a recording.
    static constexpr int maxPolls = ProcessingWatch::polls;
    static inline const QString nothingRecordedMessage = QStringLiteral("Nothing was recorded.");
    static inline const QString uploadFailedMessage
        = QStringLiteral("Upload failed. We kept your recording so you can retry.");
    static inline const QString processingFailedMessage = ProcessingWatch::failedMessage;

    /// Works with the session's client and the upload queue; owns `recorder`.
    /// `notifications` and `preferences` may be null.
    QuickRecorderModel(AppState &appState, std::unique_ptr<AudioRecorder> recorder, PendingUploadQueue &uploads,
        RecordingNotifications *notifications, Preferences *preferences, QObject *parent = nullptr);
    ~QuickRecorderModel() override;

    // QuickRecorder
    [[nodiscard]] Phase phase() const override { return m_phase; }
    [[nodiscard]] double elapsed() const override;
    [[nodiscard]] bool isPaused() const override;
    [[nodiscard]] QString micCaptureNotice() const override;
    [[nodiscard]] QString confirmedSystemAudioTarget() const override;
    [[nodiscard]] QString useCaseLabel() const override;
    /// Also while processing once the model stopped following the recording.
    [[nodiscard]] bool canStartRecording() const override;
    /// Also while the last recording uploads or is processed, once its file is complete.
    [[nodiscard]] bool isFreeToRecord() const override;
    /// Starts only while someone is signed in: a recording nobody can see or
    /// upload must not run. A press while the last recording's file is being
    /// completed starts the next one as soon as it is.
    QCoro::Task<void> toggleRecording() override;
    void togglePause() override;
    QCoro::Task<void> stop() override;
    void cancel() override { cancelRecording(); }
    std::optional<KeptRecording> prepareForQuit() override;
    void showDemoRecording() override;
    /// Shows `phase` without recording anything (the prompt-gate self-test):
    /// done takes `resultId` and `detail` as its recording, failed `detail` as
    /// its message (and `hasLocalRecording` whether its audio is kept).
    void presentPhase(
        Phase phase, const QString &resultId = {}, const QString &detail = {}, bool hasLocalRecording = false);

    /// Starts the file recorder; the phase follows what the recorder reports.
    /// A recording still uploading or processing goes on in the background.
    QCoro::Task<void> start();
    /// Discards the running recording (audio and record), back to ready. A
    /// recording already stopped goes on uploading in the background.
    Q_INVOKABLE void cancelRecording();
    /// Clears the recorder, back to ready; deletes nothing. A recording still
    /// uploading or processing goes on in the background.
    Q_INVOKABLE void resetToReady();
    /// While done: asks the main window to open the recording and the library to reload.
    Q_INVOKABLE void openResult();
    /// Fire-and-forget `start` for QML.
    Q_INVOKABLE void startLater();
    /// Opens the desktop's microphone settings (after a refused start).
    Q_INVOKABLE void openMicrophoneSettings();

    [[nodiscard]] AudioRecorder *recorder() const { return m_recorder.get(); }
    [[nodiscard]] quilletkit::UseCaseType selectedUseCase() const { return m_selectedUseCase; }
    void setSelectedUseCase(quilletkit::UseCaseType useCase);
    [[nodiscard]] QString selectedUseCaseWire() const;
    /// Unknown wire strings are ignored.
    void setSelectedUseCaseWire(const QString &wire);
    [[nodiscard]] bool micDenied() const { return m_micDenied; }
    [[nodiscard]] std::optional<quilletkit::RecordingStatus> processingStatus() const;
    [[nodiscard]] QString processingStatusWire() const;
    [[nodiscard]] QString processingLabel() const;
    [[nodiscard]] double processingProgress() const;
    [[nodiscard]] bool stoppedFollowing() const { return m_phase == Phase::Processing && m_stoppedFollowing; }
    [[nodiscard]] QObject *preferencesObject() const;
    [[nodiscard]] QString resultRecordingId() const { return m_phase == Phase::Done ? m_resultId : QString(); }
    [[nodiscard]] QString resultTitle() const { return m_phase == Phase::Done ? m_resultTitle : QString(); }
    [[nodiscard]] QString failureMessage() const { return m_phase == Phase::Failed ? m_failure : QString(); }
    [[nodiscard]] bool hasLocalRecording() const { return m_phase == Phase::Failed && m_hasLocalRecording; }
    [[nodiscard]] double uploadProgress() const override { return m_phase == Phase::Uploading ? m_uploadProgress : -1; }
    /// "Couldn’t upload “<title>”" after the upload of a recording failed,
    /// until it goes up or the notice is dismissed; the disk's reason
    /// ("Quillet couldn't write the recording: the disk is full.") after a
    /// recording its file could not take, until dismissed.
    [[nodiscard]] QString uploadNoticeTitle() const override;
    /// The reason, then that the audio stays on this computer and whether it
    /// will be uploaded again by itself (for a recording the disk stopped:
    /// what became of the part it kept).
    [[nodiscard]] QString uploadNoticeText() const override;
    void dismissUploadNotice() override;

    /// The title the next stop uses instead of the generated one (blank: generated).
    void setPendingTitleOverride(std::optional<QString> title) { m_pendingTitleOverride = std::move(title); }
    [[nodiscard]] const std::optional<QString> &pendingTitleOverride() const { return m_pendingTitleOverride; }
    /// The override, trimmed, when not blank; else "<use case> — <MMM d, h:mm AP>"
    /// at the current time. Clears the override either way.
    QString makeTitle();

    /// Time between two status polls (2.5 s); tests shorten it.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    /// The current time for titles and records; tests replace it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    /// What opens the microphone settings; tests replace it.
    void setMicrophoneSettingsOpener(std::function<void()> opener) { m_openMicrophoneSettings = std::move(opener); }

private:
    /// Follows the service's processing; the phase shows it while `generation` is current.
    QCoro::Task<void> pollStatus(QString recordingId, QString title, quint64 generation);
    struct KeptAudio
    {
        PendingUpload record;
        QString path;
        /// The record is on disk: the queue knows to try the audio again.
        bool recorded = true;
    };
    /// Writes the upload record of a stopped recording's file.
    /// The record of the recording being stopped: its title, use case and length.
    PendingUpload describeRecording(double duration);
    KeptAudio keepAudio(const QString &file, PendingUpload record);
    /// The same, the record written on a worker.
    QCoro::Task<KeptAudio> keepAudioApart(QString file, PendingUpload record);
    /// Uploads what the disk kept of a recording it stopped; the notice tells how that went.
    QCoro::Task<void> uploadKeptAfterWriteFailure(KeptAudio kept);
    void setPhase(Phase phase);
    void setFailed(const QString &message, bool hasLocalRecording);
    void setProcessing(quilletkit::RecordingStatus status);
    /// The phase no longer shows the recording stopped last: its upload and
    /// processing go on in the background, told by notifications and the library.
    void stopFollowing();
    /// The upload of `record` failed for `reason`: told in the main window and
    /// by a notification, with whether the queue tries it again (`retried`).
    void announceKeptUpload(const PendingUpload &record, const QString &reason, bool retried, bool recorded = true);
    /// The disk stopped the recording (`message`); `kept` names what it kept,
    /// if anything: told in the main window and by a notification.
    void announceWriteFailure(const QString &message, const std::optional<PendingUpload> &kept);

    AppState &m_appState;
    std::unique_ptr<AudioRecorder> m_recorder;
    PendingUploadQueue &m_uploads;
    QPointer<RecordingNotifications> m_notifications;
    Preferences *m_preferences = nullptr;

    Phase m_phase = Phase::Ready;
    double m_uploadProgress = -1;
    quilletkit::RecordingStatus m_status = quilletkit::RecordingStatus::queued;
    QString m_resultId;
    QString m_resultTitle;
    QString m_failure;
    bool m_hasLocalRecording = false;
    bool m_stoppedFollowing = false;
    quilletkit::UseCaseType m_selectedUseCase = quilletkit::UseCaseType::general;
    bool m_micDenied = false;
    std::optional<QString> m_pendingTitleOverride;
    // Renewed by start, cancel and reset: the upload and poll of an older
    // recording then go on without touching the phase.
    quint64 m_generation = 0;
    // The failed upload the main window tells of: its audio file, title and
    // reason, and whether it will still be retried by itself.
    struct UploadNotice
    {
        QString audioFilename;
        QString title;
        QString reason;
        bool gaveUp = false;
        // The record could not be written (a full disk): only the next
        // launch, which adopts audio without a record, tries it again.
        bool unrecorded = false;
        // Set when the disk stopped the recording: its reason. The notice then
        // tells of the part kept (named by `audioFilename`, empty for none)
        // and stays until dismissed.
        std::optional<QString> writeFailure;
        bool uploaded = false;
    };
    std::optional<UploadNotice> m_uploadNotice;
    // The recorder is completing the file of the recording stopped last.
    bool m_completingFile = false;
    // A press came while it was: the next recording starts once the file is complete.
    bool m_startWhenComplete = false;
    std::chrono::milliseconds m_pollInterval {ProcessingWatch::interval};
    std::function<QDateTime()> m_clock;
    std::function<void()> m_openMicrophoneSettings;
};

} // namespace quillet
