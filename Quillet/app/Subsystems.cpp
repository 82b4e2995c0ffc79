/*
 * Builds the application's long-lived services and wires them to each other and to the app state.
 * Ownership gathers in the returned Subsystems, while other parts get plain pointers to the same
 * objects. The order of construction matters, because later steps are handed what earlier ones
 * made.
 */
#include "core/Subsystems.h"

#include "session/AppState.h"
#include "platform/AuthTokenKeychain.h"
#include "core/BackupRecovery.h"
#include "app/DesktopRecordingNotifications.h"
#include "library/DesktopRecordingSearchIndex.h"
#include "platform/FreedesktopNotifier.h"
#include "app/GlobalHotKeyManager.h"
#include "core/GlobalHotKey.h"
#include "core/PendingUploadRetrier.h"
#include "live/LiveBackupRecovery.h"
#include "live/LiveCaptureModel.h"
#include "app/ManifestUpdateChecker.h"
#include "library/OnboardingState.h"
#include "core/MeetingCoordinator.h"
#include "meetings/MeetingsSetup.h"
#include "core/Preferences.h"
#include "core/QuickRecorder.h"
#include "recorder/QuickRecorderSetup.h"
#include "core/RecordingSearchIndex.h"
#include "settings/SettingsServices.h"
#include "design/SingletonInstance.h"
#include "core/TokenStore.h"
#include "core/UpdateChecker.h"

namespace quillet {

std::unique_ptr<TokenStore> makeTokenStore()
{
    return std::make_unique<AuthTokenKeychain>();
}

Subsystems makeSubsystems(AppState &appState, Preferences &preferences)
{
    Subsystems parts;
    parts.backupRecovery = std::make_unique<LiveBackupRecovery>(&appState.api());
    // A recovered recording shows in the library now, not at the next launch.
    QObject::connect(parts.backupRecovery.get(), &BackupRecovery::recordingRecovered, &appState,
        &AppState::renewLibraryRefreshToken);
    // A removal takes the same path as a recovery, so both renew the library's token.
    QObject::connect(
        parts.backupRecovery.get(), &BackupRecovery::recordingRemoved, &appState, &AppState::renewLibraryRefreshToken);
    parts.updateChecker = std::make_unique<ManifestUpdateChecker>(preferences);
    parts.hotKey = std::make_unique<GlobalHotKeyManager>();
    parts.notifications
        = std::make_unique<DesktopRecordingNotifications>(preferences, std::make_unique<FreedesktopNotifier>());
    // Needs the notifications and the backup recovery made above. It gets plain pointers; `parts`
    // stays the owner.
    LiveCaptureModel::installServices(parts.notifications.get(), &preferences, parts.backupRecovery.get());
    OnboardingState::useAppPreferences(&preferences);
    auto search = std::make_unique<DesktopRecordingSearchIndex>();
    // On the bus name this instance owns, so the desktop shell's searches reach it.
    search->publish();
    parts.searchIndex = std::move(search);
    // Both installers are passed `parts` itself, so they come after the services above have been
    // put into it.
    installQuickRecorder(parts, appState, preferences);
    installMeetings(parts, preferences);
    auto *settings = SettingsServices::createDefault(&preferences);
    // `parts` owns the settings services; the singleton is given the same object, so QML and C++
    // share one instance.
    parts.settings.reset(settings);
    SingletonInstance<SettingsServices>::install(settings);
    return parts;
}

} // namespace quillet
