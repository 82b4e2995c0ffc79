#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QSocketNotifier;

namespace quillet {

class AppState;
class MeetingCoordinator;
class QuickRecorder;

/// Application-wide rules: the process outlives its windows; at quit (also on
/// SIGTERM and SIGINT) a running quick recording is kept for upload, a running
/// live recording's backup is finalized for recovery, and the meeting window
/// is closed; a clicked notification opens its recording.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    using Console = std::function<void(const QString &)>;

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    /// Held weakly; set by the launch sequence.
    void setAppState(AppState *appState) { m_appState = appState; }
    void setQuickRecorder(QuickRecorder *recorder) { m_recorder = recorder; }
    /// Shows the main window (making one when none is shown) and brings it forward.
    void setShowMainWindow(std::function<void()> show) { m_showMainWindow = std::move(show); }
    void setMeetingCoordinator(MeetingCoordinator *meetings) { m_meetings = meetings; }
    /// Where the rare quit message goes (standard error by default).
    void setConsole(Console console) { m_console = std::move(console); }

    /// The quit path: keeps a running quick recording and a running live
    /// recording's backup for the next launch and closes the meeting window.
    /// Runs once however many times quit is asked.
    void prepareForQuit();
    /// A click on one of our notifications: opens the recording it names
    /// under "recording_id" (a string), otherwise does nothing.
    void handleNotificationResponse(const QVariantMap &userInfo);

    /// Turns SIGTERM and SIGINT into an orderly quit (prepareForQuit, then
    /// QCoreApplication::quit). One delegate per process may install them.
    bool installSignalHandlers();

    [[nodiscard]] AppState *appState() const { return m_appState; }
    [[nodiscard]] QuickRecorder *quickRecorder() const { return m_recorder; }

Q_SIGNALS:
    /// A termination signal arrived (its number); the quit path has run.
    void terminationRequested(int signal);

private:
    void onSignalPipe();

    QPointer<AppState> m_appState;
    QPointer<QuickRecorder> m_recorder;
    MeetingCoordinator *m_meetings = nullptr;
    std::function<void()> m_showMainWindow;
    Console m_console;
    bool m_quitPrepared = false;
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace quillet
