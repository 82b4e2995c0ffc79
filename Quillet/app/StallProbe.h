#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <utility>
#include <vector>

namespace quillet {

/// Measures how long the thread it lives on stops turning its event loop: a
/// coarse timer notes how late each of its ticks fires. Off unless started;
/// `fromEnvironment` starts one when QUILLET_STALL_PROBE is set.
class StallProbe : public QObject
{
    Q_OBJECT
public:
    /// Milliseconds between ticks; a tick later than that is a stall.
    static constexpr int tickMs = 10;

    explicit StallProbe(QObject *parent = nullptr);

    void start();
    void stop();
    /// Forgets what was measured so far (a test measures one step).
    void reset();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    /// The longest delay beyond the tick interval seen so far, in milliseconds.
    [[nodiscard]] double longestStallMs() const;
    /// The delay beyond the tick interval that `percent` % of ticks stayed within.
    [[nodiscard]] double percentileMs(double percent) const;
    /// "max_stall_ms=M p99_ms=P ticks=N"
    [[nodiscard]] QString summary() const;
    /// Every tick since the start or the last reset: the wall-clock time it
    /// fired (milliseconds since the epoch) and its delay beyond the interval.
    [[nodiscard]] std::vector<std::pair<qint64, double>> ticks() const;

    /// A running probe when QUILLET_STALL_PROBE is set (to 1, or to a file to
    /// append the summary to); it reports at exit. Null otherwise. With
    /// QUILLET_STALL_PROBE_TICKS set to a file it also writes every tick
    /// there ("<epoch ms> <delay ms>" lines), so that a driver can take the
    /// figures of each of its own steps by their times.
    static StallProbe *fromEnvironment(QObject *parent);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_startEpochMs = 0;
    std::vector<double> m_latenessMs;
    std::vector<qint64> m_tickAtMs; // since the start, in step with m_latenessMs
};

} // namespace quillet
