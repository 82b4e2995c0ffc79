#pragma once

#include <QString>

#include <optional>

class QQmlEngine;

namespace quillet {

class AppState;
class QuickRecorder;

/// A conferencing meeting noticed on screen.
struct MeetingCandidate
{
    QString bundleID;
    QString appName;
    QString meetingName;
    QString key;
    bool operator==(const MeetingCandidate &) const = default;
};

/// Meeting detection as the launch sequence and the quit path use it. The
/// meeting subsystem provides it; without one these steps do nothing.
class MeetingCoordinator
{
public:
    virtual ~MeetingCoordinator() = default;

    /// Wires the coordinator to the recorder and the session and starts the
    /// detector; replaces an earlier attachment.
    virtual void attach(QuickRecorder *recorder, AppState *appState) = 0;
    /// Closes the floating recording window (keeping its position) and gives
    /// back the settings it overrode for a meeting. Called at quit.
    virtual void hideHUD() = 0;
    /// The engine the prompt and the recording window are built in: the main
    /// window's, whose modules are loaded already, so that the first prompt
    /// does not build an engine of its own while the user waits. None (the
    /// engine is going) closes them; the next ones get an engine of their own.
    virtual void setPanelEngine(QQmlEngine * /*engine*/) { }

    /// Demonstrations and self-tests named by launch arguments.
    virtual void showPrompt(const MeetingCandidate &candidate) = 0;
    virtual void showDemoHUD() = 0;
    virtual void dumpWindows() = 0;
    virtual void runHUDClickSelfTest() = 0;
    /// Starts the pause self-test; `target` names the application whose audio it records.
    virtual void runPauseSelfTest(const std::optional<QString> &target) = 0;
    virtual void runGateSelfTest() = 0;
    virtual void runQuitSelfTest(bool viaMeeting) = 0;
};

} // namespace quillet
