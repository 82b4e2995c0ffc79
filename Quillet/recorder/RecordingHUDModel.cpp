/*
 * Holds the state a recording window displays and turns it into bar heights, a dot scale and a
 * text summary. The setters share one changed() signal, emitted only when a value differs. Levels
 * are stored as given and clamped when drawn.
 */
#include "recorder/RecordingHUDModel.h"

#include "design/Format.h"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {
template <typename T> void assign(RecordingHUDModel *model, T &member, const T &value)
{
    if (member == value)
        return;
    // Stored before the signal, so slots that read the model see the new value.
    member = value;
    Q_EMIT model->changed();
}

double clampedLevel(double level)
{
    // std::clamp would let NaN through; an infinite level also becomes 0, not 1.
    return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
}
} // namespace

void RecordingHUDModel::setElapsed(double elapsed)
{
    assign(this, m_elapsed, elapsed);
}

void RecordingHUDModel::setLevel(double level)
{
    assign(this, m_level, level);
}

void RecordingHUDModel::setPaused(bool paused)
{
    assign(this, m_paused, paused);
}

void RecordingHUDModel::setCapturingAppName(const QString &name)
{
    assign(this, m_appName, name);
}

void RecordingHUDModel::setCaptureFailureNotice(const QString &notice)
{
    assign(this, m_notice, notice);
}

void RecordingHUDModel::togglePause()
{
    if (m_onTogglePause)
        m_onTogglePause();
}

void RecordingHUDModel::stop()
{
    if (m_onStop)
        m_onStop();
}

double RecordingHUDModel::barHeight(int index, int barCount, double level, bool paused, bool reducedMotion)
{
    if (paused || reducedMotion || barCount <= 0)
        return 3;
    const double n = barCount;
    // The middle bar is tallest: of five bars at level 1, index 2 gets 16 and index 0 gets 3 + 13
    // × 0.6 = 10.8.
    return 3 + 13 * clampedLevel(level) * (1 - std::abs(index - (n - 1) / 2) / n);
}

double RecordingHUDModel::dotScale(double level, bool paused, bool reducedMotion)
{
    return paused || reducedMotion ? 1.0 : 1.0 + 0.5 * clampedLevel(level);
}

QString RecordingHUDModel::accessibilitySummary() const
{
    // A notice outranks the paused and running texts, elapsed time included.
    if (!m_notice.isEmpty())
        return m_notice;
    if (m_paused)
        return QStringLiteral("Recording paused at ") + formatDuration(m_elapsed);
    const QString source
        = m_appName.isEmpty() ? QStringLiteral("microphone") : m_appName + QStringLiteral(" and microphone");
    return QStringLiteral("Recording ") + source + QStringLiteral(", ") + formatDuration(m_elapsed);
}

} // namespace quillet
