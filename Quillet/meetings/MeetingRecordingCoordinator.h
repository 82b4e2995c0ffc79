#pragma once

#include "capture/AudioCaptureTarget.h"
#include "platform/DesktopSwitchWatcher.h"
#include "core/MeetingCoordinator.h"
#include "meetings/MeetingDetector.h"
#include "core/QuickRecorder.h"
#include "quilletkit/WireVocabulary.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QWindow;

namespace quillet {

class AppState;
class AudioRecorder;
class FloatingPanel;
class MeetingWindowSource;
class Preferences;
class QuickRecorderModel;
class RecordingHUDModel;

/// The quick recorder's use case and pending title as they were before a
/// meeting recording set its own.
struct MeetingRecorderOverride
{
    quilletkit::UseCaseType savedUseCase = quilletkit::UseCaseType::general;
    quilletkit::UseCaseType appliedUseCase = quilletkit::UseCaseType::meeting;
    QString appliedTitle;
};

/// Turns detected meetings into recordings: offers a prompt for each new
/// meeting while the quick recorder is free, records with the meeting
/// application's audio and the meeting's name, shows the floating recording
/// window, and stops when the meeting ends or its application quits.
class MeetingRecordingCoordinator : public QObject, public MeetingCoordinator
{
    Q_OBJECT
public:
    static constexpr int promptWithdrawPolls = 3;
    static constexpr int meetingEndPolls = 150;
    static inline const QString hudOriginKey = QStringLiteral("meetingHUDOrigin");
    static inline const QString signedOutReason = QStringLiteral("signed out");
    static inline const QString recordingReason = QStringLiteral("already recording");
    static inline const QString busyReason = QStringLiteral("recorder busy uploading or processing");

    /// Makes the recorder of the pause self-test.
    using RecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;
    /// Runs `step` after `delay`, while `context` lives: how the self-tests time their steps.
    using Scheduler
        = std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> step)>;
    /// Hands one press (or release) of the left button at `local` (in the
    /// window's own coordinates, from its top-left corner) to `window`.
    using ButtonSender = std::function<void(QWindow *window, QPointF local, bool press)>;

    MeetingRecordingCoordinator(std::shared_ptr<MeetingWindowSource> windows, Preferences &preferences,
        RecorderFactory makeRecorder = {}, QObject *parent = nullptr);
    ~MeetingRecordingCoordinator() override;

    // MeetingCoordinator
    void attach(QuickRecorder *recorder, AppState *appState) override;
    void hideHUD() override;
    void setPanelEngine(QQmlEngine *engine) override;
    void showPrompt(const MeetingCandidate &candidate) override;
    void showDemoHUD() override;
    void dumpWindows() override;
    void runHUDClickSelfTest() override;
    void runPauseSelfTest(const std::optional<QString> &target) override;
    void runGateSelfTest() override;
    void runQuitSelfTest(bool viaMeeting) override;

    /// The detector's offer: shows a prompt when the recorder is free and the
    /// user signed in; false (and a log line) otherwise.
    bool shouldPrompt(const MeetingCandidate &candidate);
    /// After every poll: withdraws a prompt whose meeting left, stops a meeting
    /// recording whose meeting ended or whose application quit.
    void liveMeetingsChanged(const QSet<QString> &live);
    void dismissPrompt();
    /// "Record": aims system audio at the meeting application, names the
    /// recording after the meeting and starts the quick recorder.
    void acceptPrompt(const MeetingCandidate &candidate);
    /// "Not now" and the prompt's expiry: the meeting is not offered again.
    void declinePrompt(const MeetingCandidate &candidate);
    void expirePrompt(const MeetingCandidate &candidate);
    QCoro::Task<void> startMeetingRecording(MeetingCandidate candidate);
    void showHUD();
    void refreshHUD();
    void restoreSystemAudioOverride();
    void restoreRecorderOverride();
    /// Brings the recording window and the prompt to the front.
    void activeSpaceChanged();
    void recorderPhaseChanged(QuickRecorder::Phase phase);

    /// Records with `recorder` for `leg`, pauses for `pause`, records `leg`
    /// more and checks that the pause left the elapsed time and the file alone.
    QCoro::Task<void> runPauseSelfTest(std::optional<QString> target, AudioRecorder *recorder,
        std::chrono::milliseconds leg, std::chrono::milliseconds pause, double expectedSeconds);
    /// Clicks both buttons of a real prompt card and reports which fired.
    void runPromptButtonsSelfTest();
    /// A left click at (x, y) in `window`'s coordinates, counted from its
    /// lower-left corner, handed to the application's own event dispatch; the
    /// release follows the press by 0.08 s. Clicks never overlap: the one
    /// pointer cannot hold two buttons down, so a click asked for while
    /// another's release is due is pressed right after that release;
    /// `pressed` runs once its press has gone.
    void synthesizeClick(QWindow *window, double x, double y, std::function<void()> pressed = {});
    /// Clicks `panel` at (x, y), then every 20 px to the right while x < width − 20,
    /// a quarter second apart; runs `finished` after the last.
    void sweepPromptButtons(QWindow *panel, int x, int width, int y, std::function<void()> finished);

    [[nodiscard]] MeetingDetector &detector() { return m_detector; }
    [[nodiscard]] QuickRecorderModel *quickRecorder() const;
    [[nodiscard]] FloatingPanel *promptPanel() const { return m_promptPanel.get(); }
    [[nodiscard]] FloatingPanel *hudPanel() const { return m_hudPanel.get(); }
    [[nodiscard]] RecordingHUDModel *hudState() const { return m_hudState.get(); }
    [[nodiscard]] const std::optional<QString> &promptedMeetingKey() const { return m_promptedMeetingKey; }
    [[nodiscard]] const std::optional<QString> &activeMeetingKey() const { return m_activeMeetingKey; }
    [[nodiscard]] const std::optional<SystemAudioOverride> &systemAudioOverride() const
    {
        return m_systemAudioOverride;
    }
    [[nodiscard]] const std::optional<MeetingRecorderOverride> &recorderOverride() const { return m_recorderOverride; }

    /// How long a prompt stays (20 s) and how often the recording window
    /// refreshes (0.1 s); tests shorten them.
    void setPromptLifetime(std::chrono::milliseconds lifetime) { m_promptLifetime = lifetime; }
    void setHudRefreshInterval(std::chrono::milliseconds interval) { m_hudRefresh.setInterval(interval); }
    /// Replaces asking the application to quit (the quit self-test).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }
    /// Replaces the timers of the self-tests' steps (tests run them on a clock of their own).
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    /// Replaces handing the self-tests' button presses to the windows.
    void setButtonSender(ButtonSender sender) { m_sendButton = std::move(sender); }

Q_SIGNALS:
    /// A prompt was shown or closed.
    void promptChanged();
    /// The recording window was shown or closed.
    void hudChanged();
    /// A self-test wrote its last line.
    void selfTestFinished();

private:
    /// The recorder's phase as the log and the self-tests write it ("recording").
    [[nodiscard]] static QString phaseText(QuickRecorder::Phase phase);
    std::optional<QString> gateRefusal() const;
    std::unique_ptr<FloatingPanel> makePanel(QSize size);
    /// Puts `file` (a path under the module, "meetings/…") into `panel` with `properties`, sized to its content.
    void hostView(FloatingPanel &panel, const QString &file, const QVariantMap &properties);
    void syncHUD();
    void stopRecordingLater();
    /// Stops the meeting recording when its application no longer runs.
    QCoro::Task<void> stopIfApplicationQuit();

    MeetingDetector m_detector;
    std::shared_ptr<MeetingWindowSource> m_windows;
    Preferences &m_preferences;
    RecorderFactory m_makeRecorder;
    QPointer<QQmlEngine> m_panelEngine; // given; else m_engine, made at the first panel
    std::unique_ptr<QQmlEngine> m_engine;
    std::chrono::milliseconds m_promptLifetime {20000};
    std::unique_ptr<FloatingPanel> m_promptPanel;
    QTimer m_promptExpiry;
    std::optional<QString> m_promptedMeetingKey;
    std::unique_ptr<FloatingPanel> m_hudPanel;
    std::unique_ptr<platform::DesktopSwitchWatcher> m_desktopWatcher;
    QPointer<QuickRecorder> m_recorder;
    QPointer<AppState> m_appState;
    QMetaObject::Connection m_phaseConnection;
    QuickRecorder::Phase m_lastPhase = QuickRecorder::Phase::Ready;
    QTimer m_hudRefresh;
    std::unique_ptr<RecordingHUDModel> m_hudState;
    int m_hudRefreshTicks = 0;
    std::optional<QString> m_activeMeetingKey;
    /// Counts meeting recordings started: a check begun for one is dropped in another.
    int m_meetingGeneration = 0;
    bool m_checkingApplication = false;
    MeetingEndTracker m_endTracker {meetingEndPolls};
    MeetingEndTracker m_promptWithdrawTracker {promptWithdrawPolls};
    std::optional<SystemAudioOverride> m_systemAudioOverride;
    std::optional<MeetingRecorderOverride> m_recorderOverride;
    std::function<void()> m_terminate;
    Scheduler m_schedule;
    ButtonSender m_sendButton;
    std::unique_ptr<AudioRecorder> m_pauseTestRecorder;
    /// A synthesized click's release is due; the clicks asked for meanwhile, in order.
    bool m_clicking = false;
    std::deque<std::function<void()>> m_waitingClicks;
};

} // namespace quillet
