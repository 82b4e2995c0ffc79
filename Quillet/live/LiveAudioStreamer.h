#pragma once

#include "capture/AudioCaptureTarget.h"
#include "quilletkit/WireVocabulary.h"
#include "live/LiveCaptureWatchdog.h"
#include "live/LiveProtocol.h"
#include "live/LiveReconnection.h"
#include "live/LiveRecordingEnd.h"
#include "live/LiveSegmentsModel.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace quilletkit {
class ChunkOutbox;
class ChunkSink;
} // namespace quilletkit

namespace quillet {

class APIClient;
class AudioPipe;
class LiveTap;
class LocalRecordingBackup;
class SystemAudioCapture;

namespace platform {
class MicrophoneInput;
}

Q_DECLARE_LOGGING_CATEGORY(lcLiveStreamer)

/// The engine of live recordings: captures the microphone (mixed with one
/// application's audio when asked), streams it as 16 kHz 16-bit mono PCM over
/// the live socket, keeps a local backup, and publishes elapsed time, level
/// and the transcript. Survives broken sockets by reconnecting or continuing
/// in a new recording. Main thread; it throws nothing: every failure ends in
/// `Failed` with the sentence to show.
class LiveAudioStreamer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the live screen")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY phaseChanged)
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY segmentsChanged)
    /// The segments as rows for the transcript list, changed in place.
    Q_PROPERTY(quillet::LiveSegmentsModel *segmentRows READ segmentRows CONSTANT)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString recordingId READ recordingIdText NOTIFY recordingIdChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    /// Finished without the service's "done": the service may lack some of
    /// the audio.
    Q_PROPERTY(bool unconfirmed READ unconfirmed NOTIFY finishedChanged)
    /// Finished with the recording's local backup kept on disk.
    Q_PROPERTY(bool keptBackup READ keptBackup NOTIFY finishedChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool isReconnecting READ isReconnecting NOTIFY isReconnectingChanged)
    Q_PROPERTY(bool isSystemAudioActive READ isSystemAudioActive NOTIFY systemAudioChanged)
    Q_PROPERTY(bool hasConfirmedSystemAudio READ hasConfirmedSystemAudio NOTIFY systemAudioChanged)
    Q_PROPERTY(QString systemAudioNotice READ systemAudioNoticeText NOTIFY systemAudioChanged)
    /// A sentence when the recording's local backup misses audio (a full or
    /// failing disk); empty otherwise.
    Q_PROPERTY(QString backupNotice READ backupNotice NOTIFY backupNoticeChanged)
public:
    enum class Phase { Failed, Idle, Requesting, Connecting, Recording, Processing };
    Q_ENUM(Phase)

    static constexpr int chunkBytes = 96000;
    static constexpr int maxReconnectAttempts = LiveReconnection::maxAttempts;
    static constexpr double reconnectRequestTimeout = LiveReconnection::requestTimeout;
    static constexpr double firstConnectionTimeout = 18000;
    static constexpr double reconnectionTimeout = 14400;
    static constexpr double stallThreshold = LiveCaptureWatchdog::stallThreshold;
    static constexpr int maxRecoveryAttempts = LiveCaptureWatchdog::maxRecoveryAttempts;
    /// How long a quit waits for the backup's writes (a stalled disk).
    static constexpr std::chrono::milliseconds quitWriteBound {2000};
    /// How long a stopped recording waits for the service's "done".
    static constexpr std::chrono::milliseconds savingTimeout {30000};
    /// The largest message the service may send (a "segments" message is a
    /// few KiB); a larger one ends the connection as a service error.
    static constexpr qint64 maxIncomingMessageBytes = 4 * 1024 * 1024;
    /// Bytes of messages waiting while one is handled (each counted with
    /// `waitingMessageOverhead` more); more is a service error too.
    static constexpr qint64 maxWaitingBytes = 2 * maxIncomingMessageBytes;
    static constexpr qint64 waitingMessageOverhead = 64;
    /// Seconds without a word from the service after which the socket is
    /// asked for a pong, and after which it counts as broken (a connection
    /// whose peer is gone without a reset carries nothing, and the system
    /// would notice only after minutes), unless audio waiting in it or in the
    /// system still moved out within as long: a slow link, where the pong
    /// waits behind it.
    static constexpr double keepAlivePingAfter = 5;
    static constexpr double keepAliveGiveUpAfter = 15;
    /// Bytes that count as audio moving out (a ping is a few).
    static constexpr qint64 keepAliveProgressBytes = 1024;

    /// What the engine works with; `linuxEnvironment` gives the real ones.
    struct Environment
    {
        std::function<std::unique_ptr<platform::MicrophoneInput>()> makeMicrophone;
        std::function<std::unique_ptr<SystemAudioCapture>()> makeSystemAudioCapture;
        /// Microphone access; the desktop has no prompt, so this reports granted.
        std::function<bool()> microphoneAccess;
        /// Seconds on a monotonic clock.
        std::function<double()> clock;
        /// Waits `seconds` between reconnection attempts.
        std::function<QCoro::Task<void>(double seconds)> sleep;
        /// Off in tests that drive the ticks themselves.
        bool automaticTimers = true;
        /// Seconds a socket may take for its opening handshake before it
        /// counts as failed (the request's transfer time-out does not cover it).
        double handshakeTimeout = 20;
        /// The sink that hands the audio to a socket; a `WebSocketChunkSink`
        /// when unset. Tests watch what reaches a socket through it.
        std::function<std::shared_ptr<quilletkit::ChunkSink>(QWebSocket *)> makeChunkSink;
    };
    static Environment linuxEnvironment();

    LiveAudioStreamer(APIClient *api, Environment environment, QObject *parent = nullptr);
    ~LiveAudioStreamer() override;

    /// Starts a live recording from `Idle`; does nothing in any other phase.
    QCoro::Task<void> start(quilletkit::UseCaseType useCase, QString title, std::optional<QString> language,
        std::optional<AudioCaptureTarget> systemAudioTarget);
    /// Ends a running recording: flushes, sends "done", finalizes the backup; then `Processing`.
    /// The recording is saved (`finished`) when the service answers "done", or
    /// else once the socket is closed or `savingTimeout` has passed.
    QCoro::Task<void> stop();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    /// Back to `Idle` from any phase; a backup not finalized is discarded.
    Q_INVOKABLE void reset();
    /// Fire-and-forget form of `stop` for QML.
    Q_INVOKABLE void stopLater();
    /// At quit (also on a termination signal): a recording whose backup is
    /// not finalized yet ends here, at once. The input stops, and the backup,
    /// with all the audio it was given, is finalized with its length (marked
    /// as never sent when no socket of it opened) and on disk when this
    /// returns, for the next launch's recovery. Whether there was one.
    bool keepForQuit();
    /// `keepForQuit` on every streamer of the process; how many kept one.
    static int keepAllForQuit();

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString failureMessage() const { return m_failureMessage; }
    [[nodiscard]] const QList<live::Segment> &segments() const { return m_segmentRows.segments(); }
    [[nodiscard]] int segmentCount() const { return int(m_segmentRows.segments().size()); }
    [[nodiscard]] LiveSegmentsModel *segmentRows() { return &m_segmentRows; }
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    [[nodiscard]] double level() const { return m_level; }
    [[nodiscard]] std::optional<QString> recordingId() const { return m_recordingId; }
    [[nodiscard]] QString recordingIdText() const { return m_recordingId.value_or(QString()); }
    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] bool unconfirmed() const { return m_finished && !m_doneReceived; }
    [[nodiscard]] bool keptBackup() const { return m_finished && m_backup != nullptr; }
    [[nodiscard]] bool isPaused() const { return m_isPaused; }
    [[nodiscard]] bool isReconnecting() const { return m_isReconnecting; }
    /// Whether the microphone is being reopened on a worker after a stall or a change of input.
    [[nodiscard]] bool isRecoveringCapture() const { return m_watchdog.isRecovering(); }
    [[nodiscard]] bool isSystemAudioActive() const { return m_isSystemAudioActive; }
    [[nodiscard]] bool hasConfirmedSystemAudio() const { return m_hasConfirmedSystemAudio; }
    [[nodiscard]] std::optional<QString> systemAudioNotice() const { return m_systemAudioNotice; }
    [[nodiscard]] QString systemAudioNoticeText() const { return m_systemAudioNotice.value_or(QString()); }
    [[nodiscard]] QString backupNotice() const { return m_backupNotice; }
    /// The recording ids of this live recording: the first, then each continuation.
    [[nodiscard]] const QStringList &continuationChain() const { return m_continuationChain; }
    /// The backup of the current recording, for tests and the outcome.
    [[nodiscard]] std::shared_ptr<LocalRecordingBackup> backup() const { return m_backup; }

    /// Replaces `savingTimeout`; tests shorten it.
    void setSavingTimeout(std::chrono::milliseconds timeout) { m_savingTimer.setInterval(timeout); }

    // One step of each periodic job; the timers call them, tests too. The
    // elapsed tick also looks for a gap in the backup.
    void tickElapsed();
    void tickLevel();
    /// One look of the capture watchdog at the input.
    void watchdogTick() { m_watchdog.tick(); }
    /// Asks a quiet socket for a pong, and takes one that stays quiet too
    /// long for broken; the watchdog's timer runs it too.
    void keepAliveTick();

Q_SIGNALS:
    void phaseChanged();
    void segmentsChanged();
    void elapsedChanged();
    void levelChanged();
    void recordingIdChanged();
    void finishedChanged();
    void isPausedChanged();
    void isReconnectingChanged();
    void systemAudioChanged();
    void backupNoticeChanged();
    /// A stop before any socket of the recording opened kept its audio in a
    /// local backup, let go finalized and marked for the recovery to offer.
    void savedLocally();
    /// A finished recording the service did not confirm was let go with its
    /// backup kept on disk, complete, for the recovery to offer.
    void leftForRecovery();
    /// The recording made at the start, none of whose audio reached it and
    /// none of which was kept, was deleted from the service.
    void emptyRecordingRemoved();
    /// A client diagnostic left for the service (event name and all fields).
    void diagnosticRecorded(const QString &event, const QMap<QString, QString> &fields);

private:
    void setPhase(Phase phase, const QString &message = {});
    void setElapsed(double value);
    void setLevel(double value);
    void setRecordingId(std::optional<QString> id);
    void setFinished(bool value);
    void setPaused(bool value);
    void setReconnecting(bool value);
    void applySegments(const live::SegmentsMessage &message);
    void clearSegments();
    void setBackupNotice(const QString &notice);
    /// Tells of the first gap in the current backup.
    void noteBackupGap();

    QCoro::Task<void> connectSocket(QString token);
    /// A new socket on `url`, opened, with the start message queued.
    QWebSocket *openSocket(const QUrl &url, double timeoutSeconds);
    /// Hands the outbox to `socket` once its handshake is done. `replayedFor`:
    /// the recording whose held audio goes out first, told of audio dropped
    /// on the way; none for the recording's first socket.
    void attachOutboxOnHandshake(QWebSocket *socket, std::optional<QString> replayedFor);
    [[nodiscard]] std::shared_ptr<quilletkit::ChunkSink> makeSink(QWebSocket *socket) const;
    /// The service was heard from: the socket carries.
    void heardFromService();
    void adoptSocket(QWebSocket *socket);
    void dropSocket();
    /// A new tap for the next start; a running stream keeps its own until it stops.
    bool installTap();
    /// Stops the engine's stream and starts it again with the current tap,
    /// both on a worker (the server's waits are bounded), after any such
    /// start still at work; whether it runs.
    QCoro::Task<bool> startEngineInBackground(QString *error);
    /// Waits for a start on a worker to end (its server waits are bounded); on teardown only.
    void waitForEngineStart();
    /// Stops the engine's stream on a worker, after any start still at work;
    /// done once it is stopped. Nobody needs to await it: the next start does.
    QFuture<void> stopEngine();
    [[nodiscard]] bool engineRunning() const;
    void startTimers();
    void stopTimers();
    /// Ends the system-audio capture: letting its stream go waits on the
    /// sound server, on a worker unless `waitHere` (at quit, where nothing
    /// turns afterwards).
    void stopSystemAudio(bool waitHere = false);
    /// Stops the watchdog, the observers and the timers here and the input
    /// on a worker; done once no more audio comes.
    QFuture<void> haltCapture();
    /// Ends the capture: `haltCapture`, then the system audio; done once no more audio comes.
    QCoro::Task<void> stopCapture();

    /// What is known of the recording as it ends.
    [[nodiscard]] live::RecordingFacts recordingFacts() const;
    /// Ends the recording for `cause` as `live::decideEnd` says, at once;
    /// `failure` is the sentence a failure shows, `rest` the last audio a
    /// stop sends ahead of "done". Done once a backup let go is complete on disk.
    QFuture<void> endRecording(live::EndCause cause, const QString &failure = {}, const QByteArray &rest = {});
    /// A stop before any socket of the recording opened: the backup, all
    /// there is of the audio, is finalized, marked and let go for the
    /// recovery, which is told once its files are complete.
    QCoro::Task<void> endBeforeConnecting();
    /// Deletes the recording made at the start when, ended before any socket
    /// of it opened, it holds nothing and no backup is left to fill it.
    QCoro::Task<void> removeEmptyRecording(QString recordingId);
    /// Lets go of what the recording held, as `end` says: the capture, the
    /// socket and outbox, another application's audio, the backup. Done once
    /// a backup let go here is complete on disk.
    QFuture<void> releaseRecording(const live::RecordingEnd &end, const QByteArray &rest);
    /// Publishes how the recording ended: its phase and what goes with it.
    void announceEnd(const live::RecordingEnd &end);
    /// Ends a recording the service has saved: `Processing` and finished.
    void announceSaved();

    [[nodiscard]] LiveCaptureWatchdog::Hooks watchdogHooks();
    [[nodiscard]] LiveReconnection::Hooks reconnectionHooks();
    void handleCaptureDead(const QString &message);
    /// Leaves a diagnostic for the current recording.
    void recordDiagnostic(const QString &event, QMap<QString, QString> fields = {});
    void recordDiagnosticFor(const QString &recordingId, const QString &event, QMap<QString, QString> fields);

    QCoro::Task<void> handleMessage(QByteArray utf8);
    QCoro::Task<void> handleDone(live::DoneMessage message);
    /// Ends a stopped recording as saved, keeping its backup when the service
    /// may lack some of the audio; runs once per recording.
    QCoro::Task<void> finishSaving();
    void finishSavingLater();
    void onTextMessage(QWebSocket *socket, const QString &text);
    void pumpMessages();
    /// The service said it failed, or broke the protocol: the recording ends
    /// as a failed connection, with the service's words when it gave any.
    void failFromService(const std::optional<QString> &message);
    /// Ends a running recording whose connection failed for good.
    void failConnection(const QString &message);
    void handleReceiveFailure(QWebSocket *socket, const QString &error);
    /// Every reconnection attempt failed.
    QCoro::Task<void> giveUpReconnecting();
    /// Goes on in the same recording on a new socket to `url` once its
    /// handshake is done; whether it does.
    QCoro::Task<bool> resumeOn(QUrl url);
    /// Goes on in the continuation `newRecordingId` on a new socket to `url`,
    /// with a backup of its own, once its handshake is done; whether it does.
    QCoro::Task<bool> continueIn(QString newRecordingId, QUrl url);
    /// Waits for a socket of the reconnection to open: true once its
    /// handshake is done while recording; false when it fails, is refused,
    /// times out or the recording ends first. A socket that did not open is
    /// let go.
    QCoro::Task<bool> opened(QPointer<QWebSocket> socket);
    /// A new socket to `url`, once its handshake is done while recording;
    /// none when it could not be opened or the recording ended meanwhile.
    QCoro::Task<QPointer<QWebSocket>> openWhileRecording(QUrl url);
    void switchSocket(QWebSocket *socket, const std::shared_ptr<LocalRecordingBackup> &backup);
    void setPipeCallbacks(const std::shared_ptr<LocalRecordingBackup> &backup);

    APIClient *m_api;
    Environment m_env;
    /// The engine's start on a worker while it runs.
    QFuture<void> m_engineStart;
    std::unique_ptr<platform::MicrophoneInput> m_engine;
    std::shared_ptr<LiveTap> m_tap;
    QPointer<QWebSocket> m_ws;
    /// A socket of this recording has completed its handshake.
    bool m_socketOpened = false;
    /// Why the first socket failed while the input was still being opened;
    /// taken up once the recording runs.
    std::optional<QString> m_earlySocketFailure;
    /// When the service was last heard from on the current socket, and
    /// whether it has been asked for a pong since.
    double m_lastHeardAt = 0;
    bool m_pingSent = false;
    /// When the current socket last handed bytes to the system, or the
    /// peer last acknowledged some (`m_lastAcknowledged` in all).
    double m_lastWrittenAt = 0;
    quint64 m_lastAcknowledged = 0;
    QTimer m_elapsedTimer;
    QTimer m_levelTimer;
    QTimer m_savingTimer;
    bool m_savingEnded = false;
    /// The service's "done" came for this recording.
    bool m_doneReceived = false;
    /// A stop waits for the input to end or the backup to be let go.
    bool m_stopping = false;
    std::optional<double> m_startedAt;
    double m_accumulated = 0;
    std::shared_ptr<AudioPipe> m_audioPipe;
    std::shared_ptr<LocalRecordingBackup> m_backup;
    bool m_backupFinalized = false;
    std::shared_ptr<quilletkit::ChunkOutbox> m_outbox;
    double m_backupSegmentStartElapsed = 0;
    QString m_recordingTitle;
    quilletkit::UseCaseType m_recordingUseCase = quilletkit::UseCaseType::meeting;
    std::optional<QString> m_recordingLanguage;
    QStringList m_continuationChain;
    std::unique_ptr<SystemAudioCapture> m_systemAudio;
    QList<QMetaObject::Connection> m_systemAudioConnections;
    bool m_mixing = false;
    // Server messages wait here and are handled one at a time, in order.
    QList<QByteArray> m_inbox;
    qint64 m_inboxBytes = 0;
    bool m_handlingMessage = false;

    Phase m_phase = Phase::Idle;
    QString m_failureMessage;
    LiveSegmentsModel m_segmentRows;
    double m_elapsed = 0;
    double m_level = 0;
    std::optional<QString> m_recordingId;
    bool m_finished = false;
    bool m_isPaused = false;
    bool m_isReconnecting = false;
    bool m_isSystemAudioActive = false;
    bool m_hasConfirmedSystemAudio = false;
    std::optional<QString> m_systemAudioNotice;
    QString m_backupNotice;
    // Moves on at every reset: work that awaited across one is dropped.
    quint64 m_generation = 0;
    LiveCaptureWatchdog m_watchdog;
    LiveReconnection m_reconnection;
};

} // namespace quillet
