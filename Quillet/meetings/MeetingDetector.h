#pragma once

#include "core/MeetingCoordinator.h"
#include "meetings/MeetingWindowSource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class Preferences;

/// Makes a candidate for a meeting of application `identity`, keyed "identity|meeting".
[[nodiscard]] MeetingCandidate makeMeetingCandidate(
    const QString &identity, const QString &appName, const QString &meetingName);

/// Counts consecutive polls in which one meeting key is missing and fires once
/// when the count reaches the threshold.
struct MeetingEndTracker
{
    int threshold = 1;
    int missedPolls = 0;
    std::optional<QString> endedKey;
    std::optional<QString> trackedKey;

    /// True exactly once when `key` has been missing from `live` in `threshold`
    /// consecutive calls; another key starts counting afresh.
    bool update(const std::optional<QString> &key, const QSet<QString> &live);
    void reset()
    {
        missedPolls = 0;
        endedKey.reset();
        trackedKey.reset();
    }
};

/// Watches the on-screen windows for conferencing meetings: every poll it
/// reports the meetings on screen and offers one meeting it has not handled
/// yet; a handled meeting is forgotten after 8 polls in a row without it.
/// The window list is read on a worker; one read is in flight at a time.
class MeetingDetector : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("meetingDetectionEnabled");
    static constexpr int forgetAfterAbsentPolls = 8;

    /// Reads windows from `windows`; the on/off setting from `preferences`.
    MeetingDetector(std::shared_ptr<MeetingWindowSource> windows, Preferences &preferences, QObject *parent = nullptr);
    ~MeetingDetector() override;

    /// The detector of the running application (the last one made); null before.
    [[nodiscard]] static MeetingDetector *shared();

    /// Offered a meeting not handled yet; answers true when it was taken.
    std::function<bool(const MeetingCandidate &)> onDetect;
    /// Told the keys of all meetings on screen after every poll.
    std::function<void(const QSet<QString> &)> onLiveMeetingsChanged;

    /// Whether detection is on (true unless the setting holds false).
    [[nodiscard]] bool isEnabled() const;
    /// Stores the setting, then starts (true) or stops (false) the detector.
    void setEnabled(bool enabled);
    /// Runs from now on, seeds the meetings already on screen as handled once
    /// the window list is read (after a read still in flight from before a
    /// stop), and polls every interval after; nothing when disabled or already
    /// running.
    QCoro::Task<void> start();
    /// Stops polling and forgets every handled meeting.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    /// Whether a read of the window list is in flight (the first one seeds).
    [[nodiscard]] bool isScanning() const { return m_scanning; }
    /// Keeps a meeting from being offered again until it has left the screen.
    void markHandled(const QString &key);
    /// One detection step over one scan's candidates, in window order.
    void poll(const QList<MeetingCandidate> &candidates);
    /// One scan now, after the one in flight if any, then a poll over it (a
    /// seed when the start's own read has not come back yet).
    QCoro::Task<void> pollNow();

    /// The meetings on screen, in window order (a meeting with two windows
    /// twice), read on the calling thread.
    [[nodiscard]] QList<MeetingCandidate> currentMeetings() const;
    /// The meetings among `windows`, in window order.
    [[nodiscard]] static QList<MeetingCandidate> meetingsIn(const std::optional<QList<OwnedWindow>> &windows);
    /// Whether any on-screen window has a readable title.
    [[nodiscard]] bool titlesReadable() const;
    /// Writes every window of a conferencing application, with the meeting its
    /// title gives, to the log.
    void dumpWindows() const;

    [[nodiscard]] const QSet<QString> &handled() const { return m_handled; }
    [[nodiscard]] const QHash<QString, int> &absentPolls() const { return m_absentPolls; }
    [[nodiscard]] MeetingWindowSource &windowSource() const { return *m_windows; }
    /// Where the on/off flag is kept.
    [[nodiscard]] Preferences &preferences() const { return m_preferences; }

    /// Time between polls (4 s); tests shorten it.
    void setPollInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

Q_SIGNALS:
    /// A read of the window list ended.
    void scanned();

private:
    /// A poll of the timer: none while a read is in flight.
    void tick();
    /// Handles the meetings among `windows` (the first read since the start).
    void seed(const std::optional<QList<OwnedWindow>> &windows);
    /// Reads the window list on a worker; none when stopped meanwhile or a
    /// read is already in flight.
    QCoro::Task<std::optional<std::optional<QList<OwnedWindow>>>> scan();

    std::shared_ptr<MeetingWindowSource> m_windows;
    Preferences &m_preferences;
    QTimer m_timer;
    QSet<QString> m_handled;
    QHash<QString, int> m_absentPolls;
    bool m_scanning = false;
    /// Started, and the meetings already on screen not read yet.
    bool m_seedPending = false;
    /// Counts stops: a scan begun before one is dropped.
    int m_generation = 0;
};

} // namespace quillet
