#pragma once

#include <memory>

class QObject;

namespace quillet {

class AppState;
class BackupRecovery;
class GlobalHotKey;
class MeetingCoordinator;
class PendingUploadRetrier;
class Preferences;
class QuickRecorder;
class RecordingNotifications;
class RecordingSearchIndex;
class TokenStore;
class UpdateChecker;

/// The parts of the application that other areas provide, made once at start.
/// A part that is not built yet is null (or an idle stand-in for the two that
/// screens always read); the shell then skips what needs it.
struct Subsystems
{
    std::unique_ptr<QuickRecorder> quickRecorder;
    std::unique_ptr<BackupRecovery> backupRecovery;
    std::unique_ptr<UpdateChecker> updateChecker;
    std::unique_ptr<GlobalHotKey> hotKey;
    std::unique_ptr<MeetingCoordinator> meetings;
    std::unique_ptr<PendingUploadRetrier> uploads;
    std::unique_ptr<RecordingNotifications> notifications;
    std::unique_ptr<RecordingSearchIndex> searchIndex;
    /// What the settings screen needs of the machine (a SettingsServices).
    std::unique_ptr<QObject> settings;
};

/// Where the session token is kept between launches.
[[nodiscard]] std::unique_ptr<TokenStore> makeTokenStore();

/// Makes the parts above for this application state; each area adds its own
/// line here when it lands.
[[nodiscard]] Subsystems makeSubsystems(AppState &appState, Preferences &preferences);

} // namespace quillet
