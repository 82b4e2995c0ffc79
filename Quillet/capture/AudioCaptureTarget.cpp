/*
 * Turns window and process facts into a list of applications whose sound can be captured, and
 * keeps the user's choice among them in the preferences. The applications that
 * runningApplicationsFrom finds have the form buildCaptureTargets takes as its running ones, to
 * which it adds known meeting applications. A chosen target is saved as identity and name only, so
 * reading it back gives a target without a real process id. No state is held here: the functions
 * work on their arguments and the preference keys.
 */
#include "capture/AudioCaptureTarget.h"

#include "core/Preferences.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace quillet {

QString AudioCaptureTarget::id() const
{
    // Targets that aren't running share process id 0, so only the part after the colon tells them
    // apart: "0:a" and "0:b".
    return QString::number(processID) + QLatin1Char(':') + bundleIdentifier.value_or(applicationName);
}

QString CaptureError::description() const
{
    switch (m_kind) {
    case Kind::TargetNotFound:
        return m_payload + QStringLiteral(" isn't running — recording your microphone only.");
    case Kind::StartFailed:
        return QStringLiteral("Couldn't start system-audio capture: ") + m_payload;
    case Kind::PermissionDenied:
        return QStringLiteral("System audio access is required to capture system audio. Check that the sound "
                              "server is running and allows Quillet to record, then try again.");
    case Kind::NoDisplay:
        return QStringLiteral("No audio output is available to capture system audio from.");
    }
    // Reached only for a value outside the four kinds. Without a default label, a compiler's
    // switch warning can point out a kind left unhandled.
    return {};
}

SavedCaptureTarget SavedCaptureTarget::of(const AudioCaptureTarget &target)
{
    return {target.bundleIdentifier.value_or(target.applicationName), target.applicationName};
}

namespace captureSettings {

std::optional<SavedCaptureTarget> savedTarget(const Preferences &preferences)
{
    const QVariant bundle = preferences.value(targetBundleKey);
    // The type is compared, not converted: a missing key or a stored number counts as no choice.
    if (bundle.typeId() != QMetaType::QString)
        return std::nullopt;
    const QVariant name = preferences.value(targetNameKey);
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    return SavedCaptureTarget {bundle.toString(), name.toString()};
}

void saveTarget(Preferences &preferences, const std::optional<SavedCaptureTarget> &target)
{
    if (target) {
        preferences.setValue(targetBundleKey, target->bundleIdentifier);
        preferences.setValue(targetNameKey, target->applicationName);
    } else {
        preferences.remove(targetBundleKey);
        preferences.remove(targetNameKey);
    }
}

std::optional<AudioCaptureTarget> chosenTarget(const Preferences &preferences)
{
    if (!preferences.boolean(enabledKey))
        return std::nullopt;
    const auto saved = savedTarget(preferences);
    if (!saved)
        return std::nullopt;
    // The process id isn't saved, hence 0. isRunning is set without looking for the process, so it
    // proves nothing here.
    return AudioCaptureTarget {0, saved->bundleIdentifier, saved->applicationName, true};
}

} // namespace captureSettings

// A setting is given back only while it still holds what the override put there. With "b" saved
// and "a" overriding, a current "a" yields "b"; a current "c" is a later choice and leaves the
// target fields unset. Capture found switched off stays off.
SystemAudioOverride::Restore SystemAudioOverride::restoreValues(
    bool currentEnabled, const std::optional<QString> &currentBundleID) const
{
    Restore r;
    if (currentEnabled)
        r.enabled = savedEnabled;
    if (currentBundleID && *currentBundleID == overrodeBundleID) {
        if (savedTarget)
            r.targetBundleID = savedTarget->bundleIdentifier;
        else
            r.removeTarget = true;
    }
    return r;
}

namespace {

bool isBlank(const QString &name)
{
    // Space separators and tabs only, as the name trimming rule has it.
    return std::all_of(name.begin(), name.end(),
        [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; });
}

} // namespace

QList<TargetListSources::Application> runningApplicationsFrom(const QList<platform::WindowFacts> &windows,
    std::shared_ptr<platform::ProcessTable> processes, pid_t ownPid,
    const std::function<QString(const QString &desktopEntryId)> &nameOf, QString *ownIdentity)
{
    // Without an entry, a process goes by its window's class; ours too, or the
    // class ("Quillet") and the executable ("quillet") would not match.
    const platform::ApplicationIdentityResolver resolver(processes, [&windows](pid_t pid) {
        // The first window of the process with a non-blank class decides; a process without one
        // yields an empty string.
        for (const auto &w : windows) {
            if (w.pid == pid && !w.wmClass.trimmed().isEmpty())
                return w.wmClass;
        }
        return QString();
    });
    const QString own = resolver.identityOf(ownPid);
    if (ownIdentity)
        *ownIdentity = own;
    QList<TargetListSources::Application> apps;
    for (const auto &w : windows) {
        // Only the process itself and its copies: a browser it opened is the
        // user's, and may well carry a call.
        if (w.pid <= 0 || w.pid == ownPid)
            continue;
        const auto facts = processes->process(w.pid);
        if (!facts)
            continue;
        TargetListSources::Application app;
        app.pid = w.pid;
        app.identity = platform::resolveApplicationIdentity(facts->desktopEntryId, w.wmClass, facts->executable);
        // An empty own identity must match nothing, or applications without an identity would all
        // be dropped.
        if (!own.isEmpty() && app.identity == own)
            continue;
        const QString entryName = facts->desktopEntryId.isEmpty() ? QString() : nameOf(facts->desktopEntryId);
        app.name = entryName.isEmpty() ? app.identity : entryName;
        // A process with two windows is listed twice here; buildCaptureTargets keeps one entry per
        // process id.
        apps.append(app);
    }
    return apps;
}

QList<AudioCaptureTarget> buildCaptureTargets(const TargetListSources &sources)
{
    QList<AudioCaptureTarget> targets;
    QSet<pid_t> seen;
    QSet<QString> runningIdentities;
    const auto running
        = sources.runningApplications ? sources.runningApplications() : QList<TargetListSources::Application>();
    for (const auto &app : running) {
        if (!sources.ownIdentity.isEmpty() && app.identity == sources.ownIdentity)
            continue;
        // A blank name is skipped before its process id is marked as seen, so a later entry of
        // that process with a proper name still gets in.
        if (isBlank(app.name) || seen.contains(app.pid))
            continue;
        seen.insert(app.pid);
        targets.append({app.pid, app.identity.isEmpty() ? std::nullopt : std::optional(app.identity), app.name, true});
        // Only identities actually listed are noted, so a known application is held back only when
        // its running entry is shown.
        if (!app.identity.isEmpty())
            runningIdentities.insert(app.identity);
    }
    for (const auto &known : sources.knownApps) {
        if (runningIdentities.contains(known.identity))
            continue;
        // Without an isInstalled function no known application is added.
        if (sources.isInstalled && sources.isInstalled(known.identity))
            targets.append({0, known.identity, known.name, false});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stability keeps a running application ahead of an installed one whose name compares equal,
    // as the running ones were appended first.
    std::stable_sort(targets.begin(), targets.end(), [&](const AudioCaptureTarget &a, const AudioCaptureTarget &b) {
        return collator.compare(a.applicationName, b.applicationName) < 0;
    });
    return targets;
}

} // namespace quillet
