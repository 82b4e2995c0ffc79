#pragma once

#include "platform/ApplicationIdentity.h"
#include "platform/WindowList.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <exception>
#include <functional>
#include <optional>

namespace quillet {

class Preferences;

/// An application whose sound can be captured. `bundleIdentifier` holds the
/// application identity (desktop-entry id, WM_CLASS or executable name).
struct AudioCaptureTarget
{
    pid_t processID = 0;
    std::optional<QString> bundleIdentifier;
    QString applicationName;
    bool isRunning = false;

    /// "<pid>:<identity>", or "<pid>:<name>" without an identity.
    [[nodiscard]] QString id() const;
    bool operator==(const AudioCaptureTarget &) const = default;
};

/// Why system audio could not be captured; `description()` is shown as is.
class CaptureError : public std::exception
{
public:
    enum class Kind { TargetNotFound, StartFailed, PermissionDenied, NoDisplay };

    static CaptureError targetNotFound(QString name) { return {Kind::TargetNotFound, std::move(name)}; }
    static CaptureError startFailed(QString message) { return {Kind::StartFailed, std::move(message)}; }
    static CaptureError permissionDenied() { return {Kind::PermissionDenied, {}}; }
    static CaptureError noDisplay() { return {Kind::NoDisplay, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char *what() const noexcept override { return "system audio capture failed"; }
    bool operator==(const CaptureError &other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

private:
    CaptureError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    { }
    Kind m_kind;
    QString m_payload;
};

/// The saved choice: (identity, name).
struct SavedCaptureTarget
{
    QString bundleIdentifier;
    QString applicationName;

    /// What choosing `target` saves: its identity (its name when it has
    /// none) and its name.
    [[nodiscard]] static SavedCaptureTarget of(const AudioCaptureTarget &target);
    bool operator==(const SavedCaptureTarget &) const = default;
};

namespace captureSettings {
inline const QString enabledKey = QStringLiteral("quillet.systemAudioCapture.enabled");
inline const QString targetBundleKey = QStringLiteral("quillet.systemAudioCapture.targetBundleID");
inline const QString targetNameKey = QStringLiteral("quillet.systemAudioCapture.targetName");

/// The saved choice, none unless both keys hold a string (empty strings count).
[[nodiscard]] std::optional<SavedCaptureTarget> savedTarget(const Preferences &preferences);
/// Writes both keys, or removes both (the identity key first) for none.
void saveTarget(Preferences &preferences, const std::optional<SavedCaptureTarget> &target);
/// The saved choice: the saved target while capture is on, none otherwise.
/// The file recorder captures it; a picker with no choice of its own takes it
/// when shown.
[[nodiscard]] std::optional<AudioCaptureTarget> chosenTarget(const Preferences &preferences);
} // namespace captureSettings

/// What a meeting recording replaced in the system-audio settings, so that
/// only what is still its own change is given back.
struct SystemAudioOverride
{
    bool savedEnabled = false;
    std::optional<SavedCaptureTarget> savedTarget;
    QString overrodeBundleID;

    struct Restore
    {
        std::optional<bool> enabled;
        std::optional<QString> targetBundleID; // write `savedTarget` back when set
        bool removeTarget = false;
        bool operator==(const Restore &) const = default;
    };
    [[nodiscard]] Restore restoreValues(bool currentEnabled, const std::optional<QString> &currentBundleID) const;
    bool operator==(const SystemAudioOverride &) const = default;
};

/// What the target list is built from; the Linux sources or test tables.
struct TargetListSources
{
    struct Application
    {
        pid_t pid = 0;
        QString identity;
        QString name;
    };
    /// The applications with windows on screen, in the window manager's order.
    std::function<QList<Application>()> runningApplications;
    /// Whether an application of this identity is installed.
    std::function<bool(const QString &identity)> isInstalled;
    QString ownIdentity;
    QList<platform::KnownMeetingApp> knownApps;
};

/// The applications behind `windows`, named by the identity rule, without
/// this process (`ownPid`) or another copy of it: its
/// identity is read with its own window's class, so it is recognised whether
/// a launcher, a terminal or a script started it. `nameOf` gives the shown
/// name of a process started from a desktop entry (its entry's name).
[[nodiscard]] QList<TargetListSources::Application> runningApplicationsFrom(const QList<platform::WindowFacts> &windows,
    std::shared_ptr<platform::ProcessTable> processes, pid_t ownPid,
    const std::function<QString(const QString &desktopEntryId)> &nameOf, QString *ownIdentity = nullptr);

/// Running applications with windows (not this one, not nameless, one per
/// process) followed by installed known meeting applications that are not
/// running, sorted by name, case-insensitively and locale-aware, stably.
[[nodiscard]] QList<AudioCaptureTarget> buildCaptureTargets(const TargetListSources &sources);

} // namespace quillet
