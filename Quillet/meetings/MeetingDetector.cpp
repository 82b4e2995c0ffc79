/*
 * Watches the open windows for meetings and offers new ones to a callback. A timer starts a
 * background read of the window list every four seconds; titles that match a signature become
 * candidates, and the first one not yet in m_handled goes to onDetect. The first read after a
 * start only seeds m_handled, so meetings already under way are not offered. One read runs at a
 * time, guarded by m_scanning, and stop raises m_generation so that a read in flight is discarded.
 */
#include "meetings/MeetingDetector.h"

#include "platform/Background.h"

#include <QCoroSignal>
#include "meetings/MeetingSignatures.h"
#include "meetings/MeetingWindowSource.h"
#include "core/Preferences.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMeetingDetector, "com.quillet.macos.meetingDetector")

namespace quillet {

// The key joins identity and meeting name, so "app" and "Standup" give "app|Standup", and two
// meetings in one application stay distinct.
MeetingCandidate makeMeetingCandidate(const QString &identity, const QString &appName, const QString &meetingName)
{
    return {identity, appName, meetingName, identity + QLatin1Char('|') + meetingName};
}

// Returns true once, when the followed key has been missing from `live` for `threshold` polls in a
// row. With a threshold of 3, the third miss reports the end; a sighting before that puts the
// count back to zero.
bool MeetingEndTracker::update(const std::optional<QString> &key, const QSet<QString> &live)
{
    if (!key && !trackedKey) {
        missedPolls = 0;
        return false;
    }
    // A changed key starts afresh. A new one goes on to be checked in this same call, so its first
    // absence already counts.
    if (key != trackedKey) {
        trackedKey = key;
        missedPolls = 0;
        endedKey.reset();
        if (!key)
            return false;
    }
    if (live.contains(*key)) {
        missedPolls = 0;
        endedKey.reset();
        return false;
    }
    // An end already reported stays silent until the key is seen live again or another key is
    // followed.
    if (endedKey == key)
        return false;
    if (++missedPolls < threshold)
        return false;
    endedKey = key;
    missedPolls = 0;
    return true;
}

namespace {

// The QPointer turns null when the detector is destroyed, so shared returns null then, not a
// dangling pointer.
QPointer<MeetingDetector> &sharedDetector()
{
    static QPointer<MeetingDetector> detector;
    return detector;
}

} // namespace

MeetingDetector *MeetingDetector::shared()
{
    return sharedDetector().data();
}

MeetingDetector::MeetingDetector(
    std::shared_ptr<MeetingWindowSource> windows, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_windows(std::move(windows))
    , m_preferences(preferences)
{
    m_timer.setInterval(std::chrono::seconds(4));
    connect(&m_timer, &QTimer::timeout, this, &MeetingDetector::tick);
    // The settings screen reaches the one detector the coordinator made.
    sharedDetector() = this;
}

MeetingDetector::~MeetingDetector() = default;

bool MeetingDetector::isEnabled() const
{
    return m_preferences.boolean(enabledKey, true);
}

void MeetingDetector::setEnabled(bool enabled)
{
    // Stored first, because start returns at once while the preference reads as disabled.
    m_preferences.setValue(enabledKey, enabled);
    if (enabled)
        QCoro::connect(start(), this, [] {});
    else
        stop();
}

QCoro::Task<void> MeetingDetector::start()
{
    if (!isEnabled() || m_timer.isActive())
        co_return;
    // The timer and the flag are set before the first suspension, so a second start returns above
    // and any poll that reads first knows it has to seed.
    m_timer.start();
    m_seedPending = true;
    QPointer<MeetingDetector> self(this);
    // A read begun before a stop brings nothing back: the seed is read after it.
    while (self && m_scanning)
        co_await qCoro(this, &MeetingDetector::scanned);
    // Stopped meanwhile, or a poll's read has seeded.
    if (!self || !m_seedPending)
        co_return;
    const auto windows = co_await scan();
    if (self && windows)
        seed(*windows);
}

void MeetingDetector::seed(const std::optional<QList<OwnedWindow>> &windows)
{
    m_seedPending = false;
    const bool readable = windows
        && std::any_of(windows->begin(), windows->end(), [](const OwnedWindow &w) { return !w.title.isEmpty(); });
    // Whatever is in progress counts as handled. An unavailable window list leaves the set empty.
    m_handled.clear();
    for (const MeetingCandidate &c : meetingsIn(windows))
        m_handled.insert(c.key);
    qCInfo(lcMeetingDetector, "started (seeded %lld in-progress, titles readable: %s)",
        static_cast<long long>(m_handled.size()), readable ? "true" : "false");
}

// The outer optional is empty when there is no result to use: another read was running, the
// detector is gone, or it was stopped meanwhile. The inner one is empty when the source could not
// list the windows.
QCoro::Task<std::optional<std::optional<QList<OwnedWindow>>>> MeetingDetector::scan()
{
    if (m_scanning)
        co_return std::nullopt;
    m_scanning = true;
    const int generation = m_generation;
    QPointer<MeetingDetector> self(this);
    // The source is shared, so it outlives a detector that goes first.
    auto read = [windows = m_windows] { return windows->windows(); };
    std::optional<QList<OwnedWindow>> listed = co_await inBackground(std::move(read));
    if (!self)
        co_return std::nullopt;
    // Cleared before the signal, so that coroutines waiting on scanned find the reader free when
    // they resume.
    m_scanning = false;
    Q_EMIT scanned();
    if (generation != m_generation)
        co_return std::nullopt;
    co_return std::optional(std::move(listed));
}

void MeetingDetector::stop()
{
    m_timer.stop();
    m_seedPending = false;
    // A read still running compares this number with the one it began with and drops its result.
    // m_scanning stays set until that read ends, which is why start waits for it.
    ++m_generation;
    m_handled.clear();
    m_absentPolls.clear();
    qCInfo(lcMeetingDetector, "stopped");
}

void MeetingDetector::markHandled(const QString &key)
{
    m_handled.insert(key);
    m_absentPolls.insert(key, 0);
}

void MeetingDetector::tick()
{
    // A slow window list skips ticks rather than piling reads up.
    if (!m_scanning)
        QCoro::connect(pollNow(), this, [] {});
}

// Waits for a read in progress and then makes its own, so the result is no older than the call. If
// another waiter begins reading first, scan yields nothing and this poll ends.
QCoro::Task<void> MeetingDetector::pollNow()
{
    QPointer<MeetingDetector> self(this);
    while (self && m_scanning)
        co_await qCoro(this, &MeetingDetector::scanned);
    if (!self)
        co_return;
    const auto windows = co_await scan();
    if (!self || !windows)
        co_return;
    // The first read since the start seeds, whichever step made it.
    if (m_seedPending)
        seed(*windows);
    else
        poll(meetingsIn(*windows));
}

void MeetingDetector::poll(const QList<MeetingCandidate> &candidates)
{
    QSet<QString> live;
    for (const MeetingCandidate &c : candidates)
        live.insert(c.key);
    if (onLiveMeetingsChanged)
        onLiveMeetingsChanged(live);

    // Counts polls in a row without each handled meeting; being seen resets the count, so a brief
    // gap in the window list does not make it new again.
    for (const QString &key : std::as_const(m_handled)) {
        if (live.contains(key))
            m_absentPolls.insert(key, 0);
        else
            m_absentPolls.insert(key, m_absentPolls.value(key, 0) + 1);
    }
    for (auto it = m_handled.begin(); it != m_handled.end();) {
        // Once forgotten, a meeting with the same key can be offered again.
        if (m_absentPolls.value(*it, 0) >= forgetAfterAbsentPolls)
            it = m_handled.erase(it);
        else
            ++it;
    }
    // Counts whose key is no longer handled go too, so a key handled again later does not inherit
    // an old count.
    for (auto it = m_absentPolls.begin(); it != m_absentPolls.end();) {
        if (!m_handled.contains(it.key()))
            it = m_absentPolls.erase(it);
        else
            ++it;
    }

    for (const MeetingCandidate &c : candidates) {
        if (m_handled.contains(c.key))
            continue;
        qCInfo(lcMeetingDetector, "detected %s: %s", qUtf8Printable(c.appName), qUtf8Printable(c.meetingName));
        // The callback may stop the detector or mark meetings itself.
        const MeetingCandidate offered = c;
        // At most one meeting is offered per poll. A declined one is not recorded, so it comes up
        // again at the next poll.
        if (onDetect && onDetect(offered))
            m_handled.insert(offered.key);
        return;
    }
}

// Reads the window list on the calling thread and leaves the handled set and the counts alone.
QList<MeetingCandidate> MeetingDetector::currentMeetings() const
{
    return meetingsIn(m_windows->windows());
}

// Windows without a title or identity, without a known signature, or whose title names no meeting
// are passed over; an unavailable list gives an empty result.
QList<MeetingCandidate> MeetingDetector::meetingsIn(const std::optional<QList<OwnedWindow>> &windows)
{
    QList<MeetingCandidate> found;
    if (!windows)
        return found;
    for (const OwnedWindow &w : *windows) {
        if (w.title.isEmpty() || w.identity.isEmpty())
            continue;
        const MeetingSignature *signature = MeetingSignature::forIdentity(w.identity);
        if (!signature)
            continue;
        if (const auto name = signature->meetingName(w.title))
            found.append(makeMeetingCandidate(w.identity, signature->appName, *name));
    }
    return found;
}

// False both when the list is unavailable and when every title in it is empty.
bool MeetingDetector::titlesReadable() const
{
    const auto windows = m_windows->windows();
    if (!windows)
        return false;
    return std::any_of(windows->begin(), windows->end(), [](const OwnedWindow &w) { return !w.title.isEmpty(); });
}

void MeetingDetector::dumpWindows() const
{
    const auto windows = m_windows->windows();
    if (!windows) {
        qCCritical(lcMeetingDetector, "window list unavailable");
        return;
    }
    qCInfo(lcMeetingDetector, "--- conferencing window dump (titles readable: %s) ---",
        titlesReadable() ? "true" : "false");
    for (const OwnedWindow &w : *windows) {
        const MeetingSignature *signature = MeetingSignature::forIdentity(w.identity);
        if (!signature)
            continue;
        // Windows of known applications are logged even when the title names no meeting; those
        // show a dash as the verdict.
        const auto verdict = signature->meetingName(w.title);
        qCInfo(lcMeetingDetector, "%s pid=%lld title=\"%s\" \u2192 %s", qUtf8Printable(w.identity),
            static_cast<long long>(w.pid), qUtf8Printable(w.title.isEmpty() ? QStringLiteral("<none>") : w.title),
            qUtf8Printable(verdict.value_or(QStringLiteral("\u2014"))));
    }
}

} // namespace quillet
