#pragma once

#include <QString>

namespace quillet::live {

/// Why a live recording ends.
enum class EndCause {
    /// The user stopped it after a socket of the recording had opened.
    Stopped,
    /// The user stopped it (or reconnecting gave up) before any socket of the
    /// recording opened: the service holds none of its audio.
    StoppedBeforeConnecting,
    /// The service said "done" while the audio was still being captured.
    ServiceDone,
    /// Back to `Idle`, whatever the recording was doing.
    Reset,
    /// No audio came from the input.
    CaptureDead,
    /// The service failed or broke the protocol, or the connection could not
    /// be brought back.
    ConnectionFailed,
};

/// What becomes of the recording's audio. It decides the local backup and the
/// phase the recording ends in.
enum class AudioFate {
    /// The service gets the rest of it and saves it; the backup is finalized
    /// and kept until the service's duration shows nothing is missing.
    /// `Processing` until the service is done.
    HandedToService,
    /// The service saves what reached it as it is; the backup is finalized and
    /// kept. `Processing` and finished at once.
    SavedAsReceived,
    /// Only the local backup holds it: finalized, marked for the recovery to
    /// offer and let go. `Failed`, with `savedLocally` told.
    KeptLocally,
    /// Thrown away with its backup. `Failed`.
    Discarded,
    /// Forgotten with everything the recording published; a backup not yet
    /// finalized is discarded. `Idle`.
    Cleared,
};

/// What the socket is left with when the recording ends.
enum class SocketEnd {
    /// The rest of the audio and "done" go out on it; it stays for the answer.
    SendsDone,
    /// It stays as it is: the service already ended the recording.
    Kept,
    /// Given up while still at its handshake; the outbox held nothing for it.
    Dropped,
    /// The outbox is detached first (the input may still hand it audio while
    /// it stops on a worker), then the socket is given up.
    DetachedAndDropped,
};

/// What is known of a recording as it ends.
struct RecordingFacts
{
    double elapsedSeconds = 0;
    bool hasTranscript = false;
    /// The input handed over any audio at all.
    bool capturedAudio = false;
    bool hasBackup = false;
};

/// How one recording ends, step by step.
struct RecordingEnd
{
    EndCause cause = EndCause::Reset;
    AudioFate fate = AudioFate::Cleared;
    SocketEnd socket = SocketEnd::DetachedAndDropped;
    /// The input still runs and is halted first; otherwise the caller has
    /// stopped the capture (and any application's audio) already.
    bool haltsCapture = false;
    /// Another application's audio stops before the backup is dealt with;
    /// otherwise after it (when the capture has not stopped it already).
    bool stopsSystemAudioFirst = false;
    /// The pipe lets go of the backup so that letting go of it here ends it,
    /// and the end is told once its files are complete on disk.
    bool toldOnceBackupIsOnDisk = false;
    /// A stop waits for the service's "done" (or the socket's close, or the
    /// saving time-out) before the recording counts as saved.
    bool awaitsDone = false;
    /// The sentence of a `Failed` phase.
    QString message;
};

/// The one place that decides how a recording ends. `failure` is the sentence
/// shown when the cause brings one (a dead input, a failing service).
RecordingEnd decideEnd(EndCause cause, const RecordingFacts &facts, const QString &failure = {});

/// Whether a saved recording's backup is worth keeping: it holds clearly more
/// audio (in seconds) than the service reports having.
bool backupStillNeeded(double localSeconds, double serviceSeconds);

/// The sentence of a connection that could not be brought back.
QString connectionLostSentence();

} // namespace quillet::live
