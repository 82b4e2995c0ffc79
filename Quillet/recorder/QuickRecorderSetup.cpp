#include "QuickRecorderSetup.h"

#include "AppState.h"
#include "AudioRecorder.h"
#include "PendingUploadQueue.h"
#include "QuickRecorderModel.h"
#include "RecordingNotifications.h"
#include "Subsystems.h"

namespace quillet {

void installQuickRecorder(Subsystems &parts, AppState &appState, Preferences &preferences)
{
    AudioRecorder::Environment environment = AudioRecorder::linuxEnvironment(&preferences);
    PendingUploadStore store(PendingUploadStore::defaultDirectory());
    // The recorder writes where the queue looks for kept recordings.
    environment.recordingsFolder = store.directory();
    auto uploads = std::make_unique<PendingUploadQueue>(store, appState.api(), parts.notifications.get());
    parts.quickRecorder = std::make_unique<QuickRecorderModel>(appState,
        std::make_unique<AudioRecorder>(std::move(environment)), *uploads, parts.notifications.get(), &preferences);
    parts.uploads = std::move(uploads);
}

} // namespace quillet
