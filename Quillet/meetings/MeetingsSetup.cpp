#include "meetings/MeetingsSetup.h"

#include "capture/AudioRecorder.h"
#include "meetings/MeetingRecordingCoordinator.h"
#include "meetings/MeetingWindowSource.h"
#include "recorder/PendingUpload.h"
#include "core/Subsystems.h"

namespace quillet {

void installMeetings(Subsystems &parts, Preferences &preferences)
{
    auto makeRecorder = [&preferences] {
        AudioRecorder::Environment environment = AudioRecorder::linuxEnvironment(&preferences);
        environment.recordingsFolder = PendingUploadStore(PendingUploadStore::defaultDirectory()).directory();
        // The self-test's audio is removed when it ends, and never uploaded should the app die first.
        environment.disposable = true;
        return std::make_unique<AudioRecorder>(std::move(environment));
    };
    parts.meetings = std::make_unique<MeetingRecordingCoordinator>(
        std::shared_ptr<MeetingWindowSource>(makeDesktopWindowSource()), preferences, makeRecorder);
}

} // namespace quillet
