/*
 * Keeps what the picker shows in step with the callbacks in m_access, which stand between it and
 * the system. handleAppear() and refresh() lead to loadTargets(), which lists the applications off
 * the interface thread, fills m_iconCache and m_available, and signals the views that read them
 * through entries() and rowIcon(). select() looks an id up in that loaded list, so it finds
 * nothing before a load has succeeded. Choices go first into m_target and then into the
 * preferences, when there are any. m_isLoading lets one load run at a time, and the private
 * setters signal only real changes.
 */
#include "capture/SystemAudioToggleModel.h"

#include "platform/Background.h"
#include "platform/DesktopEntries.h"
#include "core/Preferences.h"
#include "platform/SettingsPages.h"
#include "capture/SystemAudioCapture.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcToggle, "com.quillet.macos.systemAudioToggle")

namespace quillet {

SystemAudioToggleModel::Access SystemAudioToggleModel::linuxAccess(std::function<QList<AudioCaptureTarget>()> list)
{
    // An empty `list` means the real window list; a caller can pass its own to replace that step
    // alone.
    if (!list)
        list = &SystemAudioCapture::listCaptureTargets;
    Access access;
    // `list` is captured by value, because the callback is called long after this function has
    // returned.
    access.listTargets = [list]() -> QCoro::Task<QList<AudioCaptureTarget>> { return inBackground(list); };
    // The desktop has no per-application switch for recording other
    // applications' sound: access stands until the sound server refuses.
    access.preflight = [] { return true; };
    access.request = [] { return true; };
    access.iconFor = [](const QString &identity) {
        const auto entry = platform::findDesktopEntry(identity);
        return entry ? entry->icon : QString();
    };
    // The sound settings, where input and output devices and their streams are managed.
    access.openSettings = [] { platform::openSettingsPage(platform::SettingsPage::Sound); };
    return access;
}

SystemAudioToggleModel::SystemAudioToggleModel(QObject *parent)
    : SystemAudioToggleModel(nullptr, linuxAccess(), parent)
{ }

// m_hasPermission is initialised from m_access, which works because m_access is declared before it
// in the class; swapping the two declarations would call preflight on an unconstructed member.
SystemAudioToggleModel::SystemAudioToggleModel(Preferences *preferences, Access access, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_hasPermission(m_access.preflight ? m_access.preflight() : true)
{
    setPreferencesObject(preferences);
}

QObject *SystemAudioToggleModel::preferencesObject() const
{
    return m_preferences;
}

void SystemAudioToggleModel::setPreferencesObject(QObject *preferences)
{
    // An object that is not a Preferences casts to null, so it clears the settings just as passing
    // null does. Without settings the picker still works, but saves nothing.
    auto *p = qobject_cast<Preferences *>(preferences);
    if (m_preferences == p)
        return;
    m_preferences = p;
    Q_EMIT preferencesChanged();
}

void SystemAudioToggleModel::setDisabled(bool disabled)
{
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    Q_EMIT disabledChanged();
}

void SystemAudioToggleModel::setTarget(const std::optional<AudioCaptureTarget> &target)
{
    if (m_target == target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
}

QString SystemAudioToggleModel::rowTitle() const
{
    return m_target ? m_target->applicationName : invitation;
}

QString SystemAudioToggleModel::rowIcon() const
{
    if (!m_target || !m_target->bundleIdentifier)
        return {};
    // An identity missing from the cache gives an empty string, the same answer as for no icon.
    return m_iconCache.value(*m_target->bundleIdentifier);
}

// Splits the one loaded list by running state: with one running and two stopped applications,
// entries(true) has one row and entries(false) two. The "id" of a row is what select() expects
// back.
QVariantList SystemAudioToggleModel::entries(bool running) const
{
    QVariantList list;
    for (const auto &t : m_available) {
        if (t.isRunning != running)
            continue;
        QVariantMap entry;
        entry[QStringLiteral("id")] = t.id();
        entry[QStringLiteral("title")] = t.applicationName + (running ? QString() : QStringLiteral(" (not running)"));
        entry[QStringLiteral("icon")] = t.bundleIdentifier ? m_iconCache.value(*t.bundleIdentifier) : QString();
        list.append(entry);
    }
    return list;
}

void SystemAudioToggleModel::handleAppear()
{
    // An empty choice takes the saved one; a choice already made here stays.
    if (!m_target && m_preferences)
        setTarget(captureSettings::chosenTarget(*m_preferences));
    // The denied flag is passed through unchanged, so a refusal stays visible when the picker is
    // shown again; requestPermission() clears it. Loading starts only while the list is empty, so
    // later appearances reuse it and refresh() is the way to renew it.
    setPermission(m_access.preflight ? m_access.preflight() : true, m_permissionDenied);
    if (m_hasPermission && m_available.isEmpty())
        QCoro::connect(loadTargets(), this, [] {});
}

void SystemAudioToggleModel::requestPermission()
{
    if (m_disabled || m_isLoading)
        return;
    QCoro::connect(requestPermissionTask(), this, [] {});
}

QCoro::Task<void> SystemAudioToggleModel::requestPermissionTask()
{
    // An earlier refusal or error disappears before the new request is made.
    setPermission(m_hasPermission, false);
    setLoadError({});
    const bool granted = m_access.request ? m_access.request() : true;
    if (granted) {
        // Granted is recorded before the listing starts, because loadTargets() can still meet a
        // refusal and must have the last word.
        setPermission(true, false);
        co_await loadTargets();
        co_return;
    }
    qCInfo(lcToggle, "permission denied");
    // Only the denied flag changes here. The saved choice is switched off below, while m_target
    // keeps its value.
    setPermission(m_hasPermission, true);
    if (m_preferences)
        m_preferences->setValue(captureSettings::enabledKey, false);
}

void SystemAudioToggleModel::refresh()
{
    QCoro::connect(loadTargets(), this, [] {});
}

QCoro::Task<void> SystemAudioToggleModel::loadTargets()
{
    // A second call during a load ends at once, without waiting for the first one's result.
    if (m_isLoading)
        co_return;
    setLoadError({});
    setLoading(true);
    // The model can be destroyed while the coroutine is suspended. After each co_await, `self` has
    // to be checked before any member is touched.
    QPointer<SystemAudioToggleModel> self(this);
    QList<AudioCaptureTarget> targets;
    bool failed = false;
    QString shown; // what the row shows under it
    QString logged; // what the log records
    bool denied = false;
    try {
        // The handlers below only fill local variables, so that one check of `self` covers success
        // and failure alike.
        targets = co_await m_access.listTargets();
    } catch (const CaptureError &error) {
        failed = true;
        shown = logged = error.description();
        denied = error.kind() == CaptureError::Kind::PermissionDenied;
    } catch (const std::exception &error) {
        failed = true;
        shown = listFailedText;
        logged = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failed) {
        // The icons come from desktop entries on disk: looked up off the
        // interface thread, once per application.
        QStringList unknown;
        for (const auto &t : std::as_const(targets)) {
            // Asks only for identities that are neither cached nor already queued: two entries
            // with the same identity cost one lookup.
            if (t.bundleIdentifier && !m_iconCache.contains(*t.bundleIdentifier)
                && !unknown.contains(*t.bundleIdentifier))
                unknown.append(*t.bundleIdentifier);
        }
        if (!unknown.isEmpty() && m_access.iconFor) {
            // The worker gets copies of the callback and the names, so it never reads the model
            // from another thread.
            auto lookUp = [iconFor = m_access.iconFor, unknown] {
                QHash<QString, QString> found;
                for (const QString &identity : unknown) {
                    const QString icon = iconFor(identity);
                    // Empty results are not cached, so an application without an icon is looked up
                    // again at the next load.
                    if (!icon.isEmpty())
                        found.insert(identity, icon);
                }
                return found;
            };
            const QHash<QString, QString> found = co_await inBackground(std::move(lookUp));
            if (!self)
                co_return;
            m_iconCache.insert(found);
        }
        // The list is replaced before loading is switched off; the other way round,
        // showsEmptyList() could be true for a moment although applications were found.
        m_available = targets;
        qCInfo(lcToggle, "loaded %lld targets", qlonglong(targets.size()));
        Q_EMIT targetChanged(); // the row's icon may have arrived
        setLoading(false);
        Q_EMIT targetsChanged();
        co_return;
    }
    // On failure m_available keeps the previous list. A refusal is shown through the permission
    // flags, other failures through the load error.
    qCCritical(lcToggle, "listCaptureTargets failed: %s", qUtf8Printable(logged));
    if (denied)
        setPermission(false, true);
    else
        setLoadError(shown);
    setLoading(false);
}

void SystemAudioToggleModel::select(const QString &id)
{
    const auto it = std::find_if(
        m_available.cbegin(), m_available.cend(), [&](const AudioCaptureTarget &t) { return t.id() == id; });
    if (it == m_available.cend())
        return;
    // A copy, because setTarget() signals and a handler that changes m_available would invalidate
    // the iterator.
    const AudioCaptureTarget chosen = *it;
    qCInfo(lcToggle, "select %s", qUtf8Printable(chosen.applicationName));
    setTarget(chosen);
    if (m_preferences) {
        m_preferences->setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(*m_preferences, SavedCaptureTarget::of(chosen));
    }
}

void SystemAudioToggleModel::clearSelection()
{
    setTarget(std::nullopt);
    // The saved target stays stored, no longer used.
    if (m_preferences)
        m_preferences->setValue(captureSettings::enabledKey, false);
}

void SystemAudioToggleModel::openSettings()
{
    if (m_access.openSettings)
        m_access.openSettings();
}

void SystemAudioToggleModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    // isLoadingTargets and showsEmptyList both depend on this flag and are announced by
    // targetsChanged.
    Q_EMIT targetsChanged();
}

void SystemAudioToggleModel::setPermission(bool has, bool denied)
{
    if (m_hasPermission == has && m_permissionDenied == denied)
        return;
    // Both flags are set before the one signal, so a handler never sees a new value beside an old
    // one.
    m_hasPermission = has;
    m_permissionDenied = denied;
    Q_EMIT permissionChanged();
}

void SystemAudioToggleModel::setLoadError(const QString &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

} // namespace quillet
