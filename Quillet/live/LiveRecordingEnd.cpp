#include "live/LiveRecordingEnd.h"

namespace quillet::live {

namespace {

const QString kConnectionLost = QStringLiteral("Lost connection to the server. Please try again.");
const QString kKeptLocally = QStringLiteral("We kept a local backup of audio that didn’t finish saving.");
const QString kNothingRecorded = QStringLiteral("Nothing was recorded.");

/// A recording that failed is still saved when it holds something: over
/// four seconds of audio, or any transcript.
bool worthKeeping(const RecordingFacts &facts)
{
    return facts.elapsedSeconds > 4.0 || facts.hasTranscript;
}

} // namespace

RecordingEnd decideEnd(EndCause cause, const RecordingFacts &facts, const QString &failure)
{
    RecordingEnd end;
    end.cause = cause;
    switch (cause) {
    case EndCause::Stopped:
        end.fate = AudioFate::HandedToService;
        end.socket = SocketEnd::SendsDone;
        end.awaitsDone = true;
        break;
    case EndCause::ServiceDone:
        end.fate = AudioFate::HandedToService;
        end.socket = SocketEnd::Kept;
        break;
    case EndCause::StoppedBeforeConnecting: {
        // None of the audio reached the service and no "done" can come: the
        // backup holds all there is of it.
        const bool keep = facts.hasBackup && facts.capturedAudio;
        end.fate = keep ? AudioFate::KeptLocally : AudioFate::Discarded;
        end.socket = SocketEnd::Dropped;
        end.toldOnceBackupIsOnDisk = true;
        end.message = keep ? kKeptLocally : facts.capturedAudio ? kConnectionLost : kNothingRecorded;
        break;
    }
    case EndCause::Reset:
        end.fate = AudioFate::Cleared;
        end.haltsCapture = true;
        break;
    case EndCause::CaptureDead:
        end.fate = AudioFate::Discarded;
        end.haltsCapture = true;
        end.message = failure;
        break;
    case EndCause::ConnectionFailed:
        end.fate = worthKeeping(facts) ? AudioFate::SavedAsReceived : AudioFate::Discarded;
        end.haltsCapture = true;
        end.stopsSystemAudioFirst = true;
        end.message = failure;
        break;
    }
    return end;
}

bool backupStillNeeded(double localSeconds, double serviceSeconds)
{
    return localSeconds > serviceSeconds + 5.0;
}

QString connectionLostSentence()
{
    return kConnectionLost;
}

} // namespace quillet::live
