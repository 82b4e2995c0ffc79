#include "recorder/QuickRecorderModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "session/ProcessingWatch.h"
#include "capture/AudioCaptureTarget.h"
#include "capture/AudioRecorder.h"
#include "recorder/PendingUploadQueue.h"
#include "core/Preferences.h"
#include "recorder/ProcessingSteps.h"
#include "core/RecordingNotifications.h"
#include "platform/SettingsPages.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <QCoro/QCoroTimer>

Q_LOGGING_CATEGORY(lcQuickRecorder, "com.quillet.macos.quickRecorder")

namespace quillet {

using quilletkit::RecordingStatus;
using quilletkit::UseCaseType;

QuickRecorderModel::QuickRecorderModel(AppState &appState, std::unique_ptr<AudioRecorder> recorder,
    PendingUploadQueue &uploads, RecordingNotifications *notifications, Preferences *preferences, QObject *parent)
    : QuickRecorder(parent)
    , m_appState(appState)
    , m_recorder(std::move(recorder))
    , m_uploads(uploads)
    , m_notifications(notifications)
    , m_preferences(preferences)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_openMicrophoneSettings([] {
        if (!platform::openSettingsPage(platform::SettingsPage::Microphone))
            qCInfo(lcQuickRecorder) << "no settings application to open for the microphone";
    })
{
    // Views observe the model for what it shows; the elapsed time has its own
    // signal and the level (read from the recorder by the meter) none, since
    // both move 20 times a second and the rest need not hear them.
    AudioRecorder *r = m_recorder.get();
    connect(r, &AudioRecorder::elapsedChanged, this, &QuickRecorder::elapsedChanged);
    for (auto signal : {&AudioRecorder::isPausedChanged, &AudioRecorder::isSystemAudioActiveChanged,
             &AudioRecorder::hasConfirmedSystemAudioChanged, &AudioRecorder::systemAudioNoticeChanged,
             &AudioRecorder::micCaptureNoticeChanged}) {
        connect(r, signal, this, &QuickRecorder::changed);
    }
    connect(r, &AudioRecorder::stateChanged, this, [this] {
        Q_EMIT changed();
        // A recorder that fails mid-recording is stopped as the user would:
        // whatever it wrote is kept, and the stop tells why it ended.
        if (m_recorder->state() == AudioRecorder::State::Error && m_phase == Phase::Recording)
            QMetaObject::invokeMethod(
                this, [this] { QCoro::connect(stop(), this, [] {}); }, Qt::QueuedConnection);
    });
    // The library lists the recordings whose audio waits here as waiting to upload.
    connect(&m_uploads, &PendingUploadQueue::waitingChanged, this, [this] {
        m_appState.setRecordingsWaitingToUpload(m_uploads.waitingRecordingIds(), m_uploads.givenUpRecordingIds());
    });
    // The notice of a failed upload follows the retries of that recording;
    // the notice of a full disk stays, saying what became of the part kept.
    connect(&m_uploads, &PendingUploadQueue::keptRecordingUploaded, this, [this](const QString &audioFilename) {
        if (!m_uploadNotice || m_uploadNotice->audioFilename != audioFilename)
            return;
        if (!m_uploadNotice->writeFailure) {
            dismissUploadNotice();
            return;
        }
        m_uploadNotice->uploaded = true;
        Q_EMIT changed();
    });
    connect(&m_uploads, &PendingUploadQueue::retryFailed, this,
        [this](const QString &audioFilename, const QString &reason, bool gaveUp) {
            if (!m_uploadNotice || m_uploadNotice->audioFilename != audioFilename)
                return;
            m_uploadNotice->reason = reason;
            m_uploadNotice->gaveUp = gaveUp;
            Q_EMIT changed();
        });
}

QuickRecorderModel::~QuickRecorderModel() = default;

double QuickRecorderModel::elapsed() const
{
    return m_recorder->elapsed();
}

bool QuickRecorderModel::isPaused() const
{
    return m_recorder->isPaused();
}

QString QuickRecorderModel::micCaptureNotice() const
{
    return m_recorder->micCaptureNotice();
}

QString QuickRecorderModel::confirmedSystemAudioTarget() const
{
    if (!m_recorder->hasConfirmedSystemAudio() || !m_preferences)
        return {};
    const auto saved = captureSettings::savedTarget(*m_preferences);
    return saved ? saved->applicationName : QString();
}

QString QuickRecorderModel::useCaseLabel() const
{
    return quilletkit::meta(m_selectedUseCase).label;
}

void QuickRecorderModel::setSelectedUseCase(UseCaseType useCase)
{
    if (std::exchange(m_selectedUseCase, useCase) != useCase)
        Q_EMIT changed();
}

QString QuickRecorderModel::selectedUseCaseWire() const
{
    return quilletkit::toWire(m_selectedUseCase);
}

void QuickRecorderModel::setSelectedUseCaseWire(const QString &wire)
{
    if (const auto useCase = quilletkit::fromWire<UseCaseType>(wire))
        setSelectedUseCase(*useCase);
}

std::optional<RecordingStatus> QuickRecorderModel::processingStatus() const
{
    if (m_phase != Phase::Processing)
        return std::nullopt;
    return m_status;
}

QString QuickRecorderModel::processingStatusWire() const
{
    const auto status = processingStatus();
    return status ? quilletkit::toWire(*status) : QString();
}

QString QuickRecorderModel::processingLabel() const
{
    const auto status = processingStatus();
    return status ? processing::label(*status) : QString();
}

double QuickRecorderModel::processingProgress() const
{
    const auto status = processingStatus();
    return status ? processing::progressFraction(*status) : 0.0;
}

QObject *QuickRecorderModel::preferencesObject() const
{
    return m_preferences;
}

void QuickRecorderModel::setPhase(Phase phase)
{
    m_phase = phase;
    // A session the service refuses meanwhile ends once this recording has.
    m_appState.setRecordingRunning(this, phase == Phase::Recording);
    Q_EMIT changed();
}

void QuickRecorderModel::presentPhase(
    Phase phase, const QString &resultId, const QString &detail, bool hasLocalRecording)
{
    if (phase == Phase::Done) {
        m_resultId = resultId;
        m_resultTitle = detail;
    } else if (phase == Phase::Failed) {
        m_failure = detail;
        m_hasLocalRecording = hasLocalRecording;
    }
    setPhase(phase);
}

void QuickRecorderModel::setFailed(const QString &message, bool hasLocalRecording)
{
    m_failure = message;
    m_hasLocalRecording = hasLocalRecording;
    setPhase(Phase::Failed);
}

void QuickRecorderModel::setProcessing(RecordingStatus status)
{
    m_status = status;
    setPhase(Phase::Processing);
}

void QuickRecorderModel::stopFollowing()
{
    ++m_generation;
}

void QuickRecorderModel::announceKeptUpload(
    const PendingUpload &record, const QString &reason, bool retried, bool recorded)
{
    // A disk that stopped the recording stays the headline; the upload's fate follows it.
    if (m_uploadNotice && m_uploadNotice->writeFailure && m_uploadNotice->audioFilename == record.audioFilename) {
        m_uploadNotice->reason = reason;
        m_uploadNotice->gaveUp = !retried;
    } else {
        m_uploadNotice
            = UploadNotice {record.audioFilename, record.title, reason, !retried, !recorded, std::nullopt, false};
    }
    Q_EMIT changed();
    // A failure the queue mends needs no word beyond the main window's; a
    // refusal no retry mends is told wherever the user is.
    if (!retried && m_notifications)
        m_notifications->notifyUploadRefused(record.title, reason);
}

void QuickRecorderModel::announceWriteFailure(const QString &message, const std::optional<PendingUpload> &kept)
{
    m_uploadNotice = UploadNotice {kept ? kept->audioFilename : QString(), kept ? kept->title : QString(), QString(),
        false, false, message, false};
    Q_EMIT changed();
    if (m_notifications)
        m_notifications->notifyRecordingNotWritten(message, kept.has_value());
}

QString QuickRecorderModel::uploadNoticeTitle() const
{
    if (!m_uploadNotice)
        return {};
    if (m_uploadNotice->writeFailure)
        return *m_uploadNotice->writeFailure;
    return QStringLiteral("Couldn\u2019t upload \u201C%1\u201D").arg(m_uploadNotice->title);
}

QString QuickRecorderModel::uploadNoticeText() const
{
    if (!m_uploadNotice)
        return {};
    QString reason = m_uploadNotice->reason.trimmed();
    if (!reason.isEmpty() && !reason.endsWith(u'.') && !reason.endsWith(u'!') && !reason.endsWith(u'?'))
        reason += u'.';
    QString next;
    if (m_uploadNotice->writeFailure) {
        if (m_uploadNotice->audioFilename.isEmpty())
            return QStringLiteral("Nothing of the recording could be saved.");
        if (m_uploadNotice->uploaded)
            return QStringLiteral("What was recorded until then has been uploaded.");
        next = m_uploadNotice->gaveUp
            ? QStringLiteral("What was recorded until then is still saved on this computer, but won\u2019t be "
                             "uploaded again automatically.")
            : QStringLiteral("What was recorded until then is saved on this computer and will be uploaded "
                             "automatically.");
    } else if (m_uploadNotice->gaveUp) {
        next
            = QStringLiteral("It\u2019s still saved on this computer, but won\u2019t be uploaded again automatically.");
    } else if (m_uploadNotice->unrecorded) {
        next = QStringLiteral("It\u2019s saved on this computer and will be uploaded when Quillet next starts.");
    } else {
        next = QStringLiteral("It\u2019s saved on this computer and will be uploaded again automatically.");
    }
    return reason.isEmpty() ? next : reason + u' ' + next;
}

void QuickRecorderModel::dismissUploadNotice()
{
    if (std::exchange(m_uploadNotice, std::nullopt))
        Q_EMIT changed();
}

QCoro::Task<void> QuickRecorderModel::start()
{
    stopFollowing();
    m_micDenied = false;
    Q_EMIT changed();
    QPointer<QuickRecorderModel> self(this);
    co_await m_recorder->start();
    if (!self)
        co_return;
    switch (m_recorder->state()) {
    case AudioRecorder::State::Error:
        setFailed(m_recorder->errorMessage(), false);
        break;
    case AudioRecorder::State::Recording:
        setPhase(Phase::Recording);
        break;
    case AudioRecorder::State::Denied:
        m_micDenied = true;
        setPhase(Phase::Ready);
        break;
    case AudioRecorder::State::Idle:
    case AudioRecorder::State::Finished:
    case AudioRecorder::State::Stopping:
        break;
    }
}

void QuickRecorderModel::openMicrophoneSettings()
{
    if (m_openMicrophoneSettings)
        m_openMicrophoneSettings();
}

PendingUpload QuickRecorderModel::describeRecording(double duration)
{
    PendingUpload record;
    record.title = makeTitle();
    record.useCaseRaw = quilletkit::toWire(m_selectedUseCase);
    record.durationSeconds = duration;
    record.createdAt = m_clock().toUTC();
    return record;
}

QuickRecorderModel::KeptAudio QuickRecorderModel::keepAudio(const QString &file, PendingUpload record)
{
    record.audioFilename = QFileInfo(file).fileName();
    m_uploads.store().save(record);
    return KeptAudio {record, file};
}

QCoro::Task<QuickRecorderModel::KeptAudio> QuickRecorderModel::keepAudioApart(QString file, PendingUpload record)
{
    record.audioFilename = QFileInfo(file).fileName();
    const bool recorded = co_await m_uploads.keep(record);
    co_return KeptAudio {record, file, recorded};
}

QCoro::Task<void> QuickRecorderModel::stop()
{
    // The phase moves on before anything suspends, so a second stop or
    // toggle meanwhile does nothing: the popover shows its busy state while
    // the recorder completes the file, and the upload and the poll follow. A
    // quit meanwhile leaves a file without a record, which the next launch
    // adopts as an interrupted recording.
    if (m_phase != Phase::Recording)
        co_return;
    // Named now, while the recording is still the one started: once the phase
    // moves on, a meeting's title and use case give way to the user's again.
    const PendingUpload described = describeRecording(m_recorder->elapsed());
    setPhase(Phase::Uploading);
    const quint64 generation = m_generation;
    QPointer<QuickRecorderModel> self(this);
    const std::optional<QString> file = co_await m_recorder->stop();
    if (!self)
        co_return;
    // The disk took no more of the recording: that is what the user hears
    // of, wherever they are, and the audio it kept goes up as any other (a
    // record the full disk could not take is made good at the next launch).
    const QString writeFailure = m_recorder->writeFailure();
    if (!file) {
        if (!writeFailure.isEmpty())
            announceWriteFailure(writeFailure, std::nullopt);
        if (m_generation == generation)
            setFailed(writeFailure.isEmpty() ? nothingRecordedMessage : writeFailure, false);
        co_return;
    }
    // The record is on disk before anything relies on it: the upload, or the retrier.
    const std::optional<KeptAudio> kept = co_await keepAudioApart(*file, described);
    if (!self)
        co_return;
    if (!writeFailure.isEmpty()) {
        announceWriteFailure(writeFailure, kept->record);
        if (m_generation == generation)
            setFailed(writeFailure, true);
        co_await uploadKeptAfterWriteFailure(*kept);
        co_return;
    }
    std::optional<Recording> uploaded;
    std::optional<QString> failure;
    QString reason;
    bool final = false;
    try {
        uploaded = co_await m_uploads.uploadStopped(kept->record, kept->path);
    } catch (const APIError &error) {
        failure = error.message();
        reason = *failure;
        // A file larger than the plan allows is not tried again: it waits for the user.
        final = PendingUploadQueue::isFinalRefusal(error);
    } catch (const std::exception &error) {
        qCWarning(lcQuickRecorder) << "upload failed:" << error.what();
        failure = uploadFailedMessage;
        reason = PendingUploadQueue::failedReason;
    }
    if (!self)
        co_return;
    if (failure) {
        // The audio and its record stay for the queue, which tries again in a
        // while. The user hears of it wherever they are, and the library lists
        // the recording the service may already hold as waiting for its audio.
        announceKeptUpload(kept->record, reason, !final, kept->recorded);
        m_appState.renewLibraryRefreshToken();
        if (m_generation == generation)
            setFailed(*failure, !final);
        co_return;
    }
    m_appState.renewLibraryRefreshToken();
    if (m_generation == generation)
        setProcessing(RecordingStatus::queued);
    co_await pollStatus(uploaded->id, kept->record.title, generation);
}

QCoro::Task<void> QuickRecorderModel::uploadKeptAfterWriteFailure(KeptAudio kept)
{
    // The phase keeps telling of the disk; the upload goes on behind it, and
    // a failed one is tried again by the queue after its back-off.
    QPointer<QuickRecorderModel> self(this);
    bool uploaded = false;
    bool final = false;
    QString reason;
    try {
        co_await m_uploads.uploadStopped(kept.record, kept.path);
        uploaded = true;
    } catch (const APIError &error) {
        reason = error.message();
        final = PendingUploadQueue::isFinalRefusal(error);
    } catch (const std::exception &error) {
        qCWarning(lcQuickRecorder) << "upload of the part kept failed:" << error.what();
        reason = PendingUploadQueue::failedReason;
    }
    if (!self)
        co_return;
    m_appState.renewLibraryRefreshToken();
    if (!m_uploadNotice || m_uploadNotice->audioFilename != kept.record.audioFilename)
        co_return;
    if (uploaded) {
        m_uploadNotice->uploaded = true;
    } else {
        m_uploadNotice->reason = reason;
        m_uploadNotice->gaveUp = final;
    }
    Q_EMIT changed();
}

QCoro::Task<void> QuickRecorderModel::pollStatus(QString recordingId, QString title, quint64 generation)
{
    // A reset or cancel ends the poll (at its next turn): the library
    // follows the recording from there.
    QPointer<QuickRecorderModel> self(this);
    const auto shown = [this, generation] { return m_generation == generation; };
    ProcessingWatch watch;
    watch.recordingId = recordingId;
    watch.title = title;
    watch.pollInterval = m_pollInterval;
    watch.alive = [self, generation] { return self && self->m_generation == generation; };
    watch.api = [this] { return &m_appState.api(); };
    watch.notifications = [this] { return m_notifications.data(); };
    watch.log = lcQuickRecorder;
    watch.onStatus = [this, shown](RecordingStatus status) {
        if (shown())
            setProcessing(status);
        m_appState.renewLibraryRefreshToken();
    };
    watch.onReady = [this, shown, recordingId, title] {
        if (shown()) {
            m_resultId = recordingId;
            m_resultTitle = title;
            setPhase(Phase::Done);
        }
    };
    watch.onFailed = [this, shown](const QString &message) {
        if (shown())
            setFailed(message, false);
    };
    watch.onStillProcessing = [this, shown] {
        // Nothing follows the recording here any more: the library shows how
        // it ends, and the recorder is ready for the next one.
        if (shown()) {
            m_recorder->reset();
            setPhase(Phase::Ready);
        }
    };
    co_await followProcessing(std::move(watch));
}

QCoro::Task<void> QuickRecorderModel::toggleRecording()
{
    if (m_phase == Phase::Recording)
        co_await stop();
    else if (canStartRecording())
        co_await start();
}

void QuickRecorderModel::togglePause()
{
    if (m_recorder->isPaused())
        m_recorder->resume();
    else
        m_recorder->pause();
}

std::optional<KeptRecording> QuickRecorderModel::prepareForQuit()
{
    if (m_phase != Phase::Recording)
        return std::nullopt;
    const PendingUpload described = describeRecording(m_recorder->elapsed());
    // At quit nothing is left to keep turning: the file is completed here.
    const std::optional<QString> file = m_recorder->stopNow();
    if (!file)
        return std::nullopt;
    const std::optional<KeptAudio> kept = keepAudio(*file, described);
    // No upload now: the retrier takes it at the next launch.
    setPhase(Phase::Ready);
    return KeptRecording {kept->record.audioFilename, kept->record.durationSeconds};
}

void QuickRecorderModel::showDemoRecording()
{
    setPhase(Phase::Recording);
}

void QuickRecorderModel::cancelRecording()
{
    stopFollowing();
    // Once stopped, the audio belongs to the upload queue (uploading, or kept
    // for the retrier): only a recording still running is discarded.
    if (m_phase == Phase::Recording)
        m_recorder->cancel();
    else
        m_recorder->reset();
    setPhase(Phase::Ready);
}

void QuickRecorderModel::resetToReady()
{
    stopFollowing();
    m_recorder->reset();
    setPhase(Phase::Ready);
}

void QuickRecorderModel::openResult()
{
    if (m_phase != Phase::Done)
        return;
    m_appState.openRecording(m_resultId);
}

QString QuickRecorderModel::makeTitle()
{
    const std::optional<QString> override = std::exchange(m_pendingTitleOverride, std::nullopt);
    if (override) {
        const QString trimmed = override->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return defaultRecordingTitle(m_selectedUseCase, m_clock());
}

} // namespace quillet
