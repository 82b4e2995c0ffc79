// How LiveAudioStreamer ends a recording: it asks `live::decideEnd`, lets go
// of what the recording held as the answer says and publishes the outcome,
// then waits for the service to save a stopped recording.
#include "live/LiveAudioStreamer.h"

#include "service/APIClient.h"
#include "live/AudioPipe.h"
#include "live/LetGo.h"
#include "live/LocalRecordingBackup.h"
#include "platform/Background.h"

#include "quilletkit/ChunkOutbox.h"
#include "quilletkit/NumberText.h"

#include <QCoroFuture>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace quillet {

using live::letGo;
using quilletkit::WebSocketChunkSink;

// ---- how a recording ends ----

live::RecordingFacts LiveAudioStreamer::recordingFacts() const
{
    live::RecordingFacts facts;
    facts.elapsedSeconds = m_elapsed;
    facts.hasTranscript = !m_segmentRows.segments().isEmpty();
    facts.capturedAudio = m_audioPipe && m_audioPipe->totalBytesIngested() > 0;
    facts.hasBackup = m_backup != nullptr;
    return facts;
}

QFuture<void> LiveAudioStreamer::endRecording(live::EndCause cause, const QString &failure, const QByteArray &rest)
{
    const live::RecordingEnd end = live::decideEnd(cause, recordingFacts(), failure);
    QFuture<void> onDisk = releaseRecording(end, rest);
    announceEnd(end);
    return onDisk;
}

QCoro::Task<void> LiveAudioStreamer::endBeforeConnecting()
{
    const live::RecordingEnd end = live::decideEnd(live::EndCause::StoppedBeforeConnecting, recordingFacts());
    QPointer<LiveAudioStreamer> self(this);
    const quint64 generation = m_generation;
    // Told once the backup is complete (or gone) on disk and no longer ours.
    co_await qCoro(releaseRecording(end, {})).waitForFinished();
    if (!self || m_generation != generation)
        co_return;
    announceEnd(end);
    if (end.fate == live::AudioFate::Discarded && m_recordingId)
        QCoro::connect(removeEmptyRecording(*m_recordingId), this, [] {});
}

QCoro::Task<void> LiveAudioStreamer::removeEmptyRecording(QString recordingId)
{
    // No socket of it opened, so the service holds none of its audio, and no
    // backup is left to fill it: kept, it would wait at "uploaded" for good,
    // shown everywhere as still being worked on.
    QPointer<LiveAudioStreamer> self(this);
    QPointer<APIClient> api(m_api);
    if (!api)
        co_return;
    try {
        co_await api->deleteRecording(recordingId);
    } catch (...) {
        qCWarning(lcLiveStreamer) << "the empty recording of a recording that never connected could not be deleted";
        co_return;
    }
    if (self)
        Q_EMIT self->emptyRecordingRemoved();
}

QFuture<void> LiveAudioStreamer::releaseRecording(const live::RecordingEnd &end, const QByteArray &rest)
{
    using live::AudioFate;
    using live::SocketEnd;
    if (end.haltsCapture)
        haltCapture();
    switch (end.socket) {
    case SocketEnd::SendsDone:
        if (!rest.isEmpty() && m_outbox)
            m_outbox->enqueue(rest);
        // Stopped while a new socket's handshake is under way: what the outbox
        // holds, within its cap, goes out ahead of "done" once the socket opens.
        if (m_ws && m_outbox && m_outbox->isDetached() && !m_isReconnecting)
            m_outbox->attach(makeSink(m_ws));
        // Audio held for a slow link goes out ahead of "done" too.
        if (m_outbox)
            m_outbox->sendAllHeld();
        if (m_ws)
            WebSocketChunkSink::sendTextQueued(m_ws, live::doneMessage());
        break;
    case SocketEnd::Kept:
        break;
    case SocketEnd::Dropped:
        dropSocket();
        break;
    case SocketEnd::DetachedAndDropped:
        // The input stops on a worker: until it has, the audio thread may
        // still hand chunks to the outbox. Detached (which waits for a send
        // in progress), the outbox holds them instead of the socket that goes.
        if (m_outbox)
            m_outbox->detach();
        dropSocket();
        break;
    }
    if (m_outbox)
        m_outbox->clearPending();
    m_outbox.reset();
    if (end.stopsSystemAudioFirst)
        stopSystemAudio();
    // The input is stopped: the pipe lets go of the backup it fed, so that
    // letting go here ends it; its last writes done, it is no longer in use
    // and a recovery scan may offer it.
    if (end.toldOnceBackupIsOnDisk && m_audioPipe)
        m_audioPipe->setCallbacks({}, {});

    QFuture<void> onDisk = QtFuture::makeReadyFuture();
    const double duration = std::max(0.0, m_elapsed - m_backupSegmentStartElapsed);
    switch (end.fate) {
    case AudioFate::HandedToService:
    case AudioFate::SavedAsReceived:
        if (m_backup)
            m_backup->finalize(duration);
        m_backupFinalized = true;
        break;
    case AudioFate::KeptLocally:
        if (m_backup)
            m_backup->finalize(duration, true);
        onDisk = letGo(std::exchange(m_backup, nullptr));
        m_backupFinalized = false;
        break;
    case AudioFate::Discarded:
        if (m_backup)
            m_backup->discard();
        onDisk = letGo(std::exchange(m_backup, nullptr));
        m_backupFinalized = false;
        break;
    case AudioFate::Cleared:
        if (m_backup && !m_backupFinalized)
            m_backup->discard();
        onDisk = letGo(
            std::exchange(m_audioPipe, nullptr), std::exchange(m_tap, nullptr), std::exchange(m_backup, nullptr));
        m_backupFinalized = false;
        break;
    }
    if (end.haltsCapture && !end.stopsSystemAudioFirst)
        stopSystemAudio();
    return onDisk;
}

void LiveAudioStreamer::announceEnd(const live::RecordingEnd &end)
{
    switch (end.fate) {
    case live::AudioFate::HandedToService:
        setPhase(Phase::Processing);
        if (!end.awaitsDone)
            break;
        // A "done" can only come over an open socket (a stop during a reconnection
        // has none), and a service may never send it: the recording is saved
        // either way, its backup judged by the usual rule.
        if (!m_ws || m_ws->state() != QAbstractSocket::ConnectedState)
            finishSavingLater();
        else
            m_savingTimer.start();
        break;
    case live::AudioFate::SavedAsReceived:
        // No "done" comes: the kept backup, if any, may hold audio the service lacks.
        announceSaved();
        break;
    case live::AudioFate::KeptLocally:
        setPhase(Phase::Failed, end.message);
        Q_EMIT savedLocally();
        break;
    case live::AudioFate::Discarded:
        setPhase(Phase::Failed, end.message);
        break;
    case live::AudioFate::Cleared:
        setPaused(false);
        m_accumulated = 0;
        m_startedAt.reset();
        setPhase(Phase::Idle);
        clearSegments();
        setElapsed(0);
        setRecordingId(std::nullopt);
        setFinished(false);
        setBackupNotice({});
        break;
    }
}

void LiveAudioStreamer::announceSaved()
{
    setPhase(Phase::Processing);
    setFinished(true);
}

// ---- saving a stopped recording ----

QCoro::Task<void> LiveAudioStreamer::handleDone(live::DoneMessage message)
{
    if (m_savingEnded)
        co_return;
    m_doneReceived = true;
    // An empty id names no recording: the one streamed to stays.
    if (message.recordingId && !message.recordingId->isEmpty())
        setRecordingId(message.recordingId);
    if (m_phase == Phase::Recording) {
        // The service ended the recording while it is still captured: what
        // comes from here on has nowhere to go. The capture ends as at a stop
        // (without a "done" of ours), and the backup is finalized so that,
        // when judged needed below, it outlasts the reset after the outcome.
        QPointer<LiveAudioStreamer> self(this);
        const quint64 generation = m_generation;
        co_await stopCapture();
        if (!self || m_generation != generation || m_savingEnded)
            co_return;
        if (m_phase == Phase::Recording)
            endRecording(live::EndCause::ServiceDone);
    }
    co_await finishSaving();
}

void LiveAudioStreamer::finishSavingLater()
{
    QCoro::connect(finishSaving(), this, [] {});
}

QCoro::Task<void> LiveAudioStreamer::finishSaving()
{
    if (m_savingEnded)
        co_return;
    m_savingEnded = true;
    m_savingTimer.stop();
    QPointer<LiveAudioStreamer> self(this);
    const quint64 generation = m_generation;
    if (m_backup) {
        std::shared_ptr<LocalRecordingBackup> backup = m_backup;
        // The backup is judged by all the audio it was given: its writer may
        // still hold seconds of it for a slow disk. Measured once that is on
        // disk, on a worker.
        auto measuring = [backup] {
            backup->waitForWrites();
            return LocalRecordingBackup::effectiveDuration(backup->manifestSnapshot());
        };
        const double local = co_await inBackground(std::move(measuring));
        if (!self || m_generation != generation)
            co_return;
        double server = 0;
        try {
            const ProcessingStatus status
                = co_await m_api->getProcessingStatus(m_recordingId.value_or(QString()), reconnectRequestTimeout);
            server = status.durationSeconds.value_or(0);
        } catch (...) {
            server = 0;
        }
        // A reset during the status request has ended this recording on the client.
        if (!self || m_generation != generation)
            co_return;
        if (live::backupStillNeeded(local, server)) {
            recordDiagnostic(QStringLiteral("doneWithBackupGap"),
                {{QStringLiteral("localEstimate"), quilletkit::shortestDoubleText(local)},
                    {QStringLiteral("serverDuration"), quilletkit::shortestDoubleText(server)}});
            // The service's "done" says it has what it got; without one it
            // may still lack any of it, and the backup stays marked so.
            if (m_doneReceived && m_backup == backup)
                backup->confirm();
        } else if (m_backup == backup) {
            m_backup->discard();
            m_backup.reset();
            setPipeCallbacks(nullptr);
            m_backupFinalized = false;
            // Saved is told once the backup is gone from the disk.
            co_await qCoro(letGo(std::move(backup))).waitForFinished();
            if (!self || m_generation != generation)
                co_return;
        }
    }
    announceSaved();
}

} // namespace quillet
