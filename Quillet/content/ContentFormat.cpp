/*
 * Stateless display rules for text, sentiment words, playback rates and waveform bars; the free
 * functions hold the logic, and the QML singleton's inline methods forward to them.
 */
#include "content/ContentFormat.h"

#include "design/OutsideText.h"

#include <algorithm>
#include <cmath>

namespace quillet {

bool isBlankText(QStringView text)
{
    // A tab is a control character to Unicode, not a space separator, so it needs its own test;
    // empty text counts as blank.
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

QString sentimentColorRole(const QString &overall)
{
    if (overall == QLatin1String("positive"))
        return QStringLiteral("success");
    if (overall == QLatin1String("negative"))
        return QStringLiteral("danger");
    if (overall == QLatin1String("mixed"))
        return QStringLiteral("warning");
    return QStringLiteral("textMuted");
}

QString rateLabel(double rate)
{
    if (rate == 1.0)
        return QStringLiteral("1×");
    // %g drops trailing zeros, so 2.0 gives "2×" and 0.75 stays "0.75×".
    return QString::asprintf("%g", rate) + QStringLiteral("×");
}

int playedBars(double progress, int count)
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    // Halves round up: 0.5 of 5 bars is 2.5, drawn as 3.
    return int(std::round(clamped * count));
}

double barHeight(double value, double height)
{
    // Quiet peaks stay visible: at height 50 the floor is 4, so 0.05 gives 4, not 2.5.
    const double minimum = 0.08 * height;
    if (std::isnan(value) || value < 0)
        return minimum;
    if (value >= 1)
        return std::max(height, minimum);
    return std::max(value * height, minimum);
}

QVariantList ContentFormat::rates()
{
    return {0.75, 1.0, 1.25, 1.5, 2.0};
}

QString ContentFormat::toggleLabel(const QString &text, bool done)
{
    // Read out like the text on screen: a long item is cut before it is spoken.
    return QStringLiteral("Mark \"") + cutForDisplay(text)
        + (done ? QStringLiteral("\" not done") : QStringLiteral("\" done"));
}

} // namespace quillet
