#pragma once

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace quillet {

class AppState;
class BackupRecovery;
class GlobalHotKey;
class MeetingCoordinator;
class NetworkWatch;
class PendingUploadRetrier;
class QuickRecorder;
class UpdateChecker;

/// What the launch sequence works on. A subsystem that is not there (a null
/// pointer, an empty action) makes its step do nothing.
struct LaunchSteps
{
    /// Hands the delegate the session, the recorder and the open-window action.
    std::function<void()> wireDelegate;
    GlobalHotKey *hotKey = nullptr;
    /// Run for each hot-key press.
    std::function<void()> onHotKey;
    UpdateChecker *updates = nullptr;
    MeetingCoordinator *meetings = nullptr;
    QuickRecorder *recorder = nullptr;
    AppState *appState = nullptr;
    /// The process's command-line arguments.
    QStringList arguments;
    /// Restores the stored session; never throws.
    std::function<QCoro::Task<void>()> restoreSession;
    PendingUploadRetrier *uploads = nullptr;
    BackupRecovery *backups = nullptr;
    /// Settles the imports an earlier run left unfinished; answers how many
    /// recordings received their audio. Never throws.
    std::function<QCoro::Task<int>()> resumeImports;
    /// When the network comes back, kept audio is recovered again (watched
    /// from the end of the first launch's round).
    NetworkWatch *network = nullptr;
};

/// The work done each time the main window's content is shown: delegate
/// wiring, hot key, update checks, meeting coordinator, demonstration flags,
/// session restore, then the self-test flags, and the recovery of kept audio
/// (the imports left unfinished, one pending-upload pass and the backup scan),
/// strictly in that order. A window closed and shown again runs it again;
/// every step is safe to repeat (the hot-key action and the delegate's are
/// replaced, the hot key is registered once, the update timer restarts).
/// Each later sign-in, and the network coming back while signed in, recovers
/// kept audio again.
class LaunchSequence : public QObject
{
    Q_OBJECT
public:
    explicit LaunchSequence(LaunchSteps steps, QObject *parent = nullptr);

    /// Runs the steps, again at each call.
    QCoro::Task<void> run();
    /// Starts `run` without waiting for it.
    void start();
    /// How many runs have started, and how many of them have finished.
    [[nodiscard]] int started() const { return m_started; }
    [[nodiscard]] int finished() const { return m_finished; }

    /// Launch arguments read by the sequence.
    static inline const QString demoMeetingPrompt = QStringLiteral("--quillet-demo-meeting-prompt");
    static inline const QString demoMeetingHud = QStringLiteral("--quillet-demo-meeting-hud");
    static inline const QString demoRecordingBanner = QStringLiteral("--quillet-demo-recording-banner");
    static inline const QString dumpMeetingWindows = QStringLiteral("--quillet-dump-meeting-windows");
    static inline const QString selftestHudClicks = QStringLiteral("--quillet-selftest-hud-clicks");
    static inline const QString selftestPause = QStringLiteral("--quillet-selftest-pause");
    static inline const QString selftestPauseTarget = QStringLiteral("--quillet-selftest-pause-target=");
    static inline const QString selftestMeetingGate = QStringLiteral("--quillet-selftest-meeting-gate");
    static inline const QString selftestQuitDuringRecording
        = QStringLiteral("--quillet-selftest-quit-during-recording");
    static inline const QString selftestQuitViaMeeting = QStringLiteral("--quillet-selftest-quit-via-meeting");

Q_SIGNALS:
    void completed();

private:
    /// Imports, kept recordings, then backups; a request made while a round
    /// runs starts one more round after it.
    QCoro::Task<void> recoverKeptAudio();
    void runFlagsBeforeRestore();
    void runFlagsAfterRestore();

    LaunchSteps m_steps;
    int m_started = 0;
    int m_finished = 0;
    /// Runs between their session restore and their own recovery round.
    int m_restoring = 0;
    bool m_restored = false;
    bool m_recovering = false;
    bool m_recoverAgain = false;
};

} // namespace quillet
