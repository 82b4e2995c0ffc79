#include "recorder/QuickRecorderSetup.h"

#include "session/AppState.h"
#include "capture/AudioRecorder.h"
#include "recorder/PendingUploadQueue.h"
#include "recorder/QuickRecorderModel.h"
#include "core/RecordingNotifications.h"
#include "core/RecordingSearchIndex.h"
#include "core/Subsystems.h"

namespace quillet {

void installQuickRecorder(Subsystems &parts, AppState &appState, Preferences &preferences)
{
    AudioRecorder::Environment environment = AudioRecorder::linuxEnvironment(&preferences);
    PendingUploadStore store(PendingUploadStore::defaultDirectory());
    // The recorder writes where the queue looks for kept recordings.
    environment.recordingsFolder = store.directory();
    auto uploads = std::make_unique<PendingUploadQueue>(store, appState.api(), parts.notifications.get());
    // Recordings that arrive in a later pass show in the library when the
    // pass ends: one reload for the pass, not one for each recording.
    QObject::connect(
        uploads.get(), &PendingUploadQueue::passUploadedRecordings, &appState, &AppState::renewLibraryRefreshToken);
    parts.quickRecorder = std::make_unique<QuickRecorderModel>(appState,
        std::make_unique<AudioRecorder>(std::move(environment)), *uploads, parts.notifications.get(), &preferences);
    parts.uploads = std::move(uploads);
}

} // namespace quillet
