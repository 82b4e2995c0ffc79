#include "Subsystems.h"

#include "AppState.h"
#include "AuthTokenKeychain.h"
#include "BackupRecovery.h"
#include "DesktopRecordingNotifications.h"
#include "DesktopRecordingSearchIndex.h"
#include "FreedesktopNotifier.h"
#include "GlobalHotKeyManager.h"
#include "LaunchServices.h"
#include "LiveBackupRecovery.h"
#include "LiveCaptureModel.h"
#include "ManifestUpdateChecker.h"
#include "MeetingCoordinator.h"
#include "MeetingsSetup.h"
#include "Preferences.h"
#include "QuickRecorder.h"
#include "QuickRecorderSetup.h"
#include "RecordingNotifications.h"
#include "SettingsServices.h"
#include "SingletonInstance.h"
#include "TokenStore.h"
#include "UpdateChecker.h"

namespace quillet {

std::unique_ptr<TokenStore> makeTokenStore()
{
    return std::make_unique<AuthTokenKeychain>();
}

Subsystems makeSubsystems(AppState &appState, Preferences &preferences)
{
    Subsystems parts;
    parts.backupRecovery = std::make_unique<LiveBackupRecovery>(&appState.api());
    parts.updateChecker = std::make_unique<ManifestUpdateChecker>(preferences);
    parts.hotKey = std::make_unique<GlobalHotKeyManager>();
    parts.notifications
        = std::make_unique<DesktopRecordingNotifications>(preferences, std::make_unique<FreedesktopNotifier>());
    LiveCaptureModel::installServices(parts.notifications.get(), &preferences, parts.backupRecovery.get());
    auto search = std::make_unique<DesktopRecordingSearchIndex>();
    // On the bus name this instance owns, so the desktop shell's searches reach it.
    search->publish();
    parts.searchIndex = std::move(search);
    installQuickRecorder(parts, appState, preferences);
    installMeetings(parts, preferences);
    auto *settings = SettingsServices::createDefault(&preferences);
    parts.settings.reset(settings);
    SingletonInstance<SettingsServices>::install(settings);
    return parts;
}

} // namespace quillet
