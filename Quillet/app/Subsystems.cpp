#include "Subsystems.h"

#include "AppState.h"
#include "AuthTokenKeychain.h"
#include "BackupRecovery.h"
#include "LaunchServices.h"
#include "MeetingCoordinator.h"
#include "Preferences.h"
#include "QuickRecorder.h"
#include "RecordingNotifications.h"
#include "TokenStore.h"
#include "UpdateChecker.h"

namespace quillet {

std::unique_ptr<TokenStore> makeTokenStore()
{
    return std::make_unique<AuthTokenKeychain>();
}

Subsystems makeSubsystems(AppState &appState, Preferences &preferences)
{
    Q_UNUSED(appState);
    Q_UNUSED(preferences);
    Subsystems parts;
    parts.quickRecorder = std::make_unique<IdleQuickRecorder>();
    parts.backupRecovery = std::make_unique<NoBackupRecovery>();
    return parts;
}

} // namespace quillet
