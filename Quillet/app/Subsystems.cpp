#include "Subsystems.h"

#include "AppState.h"
#include "BackupRecovery.h"
#include "LaunchServices.h"
#include "MeetingCoordinator.h"
#include "Preferences.h"
#include "QuickRecorder.h"
#include "QuickRecorderSetup.h"
#include "RecordingNotifications.h"
#include "TokenStore.h"
#include "UpdateChecker.h"

namespace quillet {

std::unique_ptr<TokenStore> makeTokenStore()
{
    return std::make_unique<InMemoryTokenStore>();
}

Subsystems makeSubsystems(AppState &appState, Preferences &preferences)
{
    Subsystems parts;
    installQuickRecorder(parts, appState, preferences);
    parts.backupRecovery = std::make_unique<NoBackupRecovery>();
    return parts;
}

} // namespace quillet
