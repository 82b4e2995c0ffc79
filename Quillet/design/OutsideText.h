#pragma once

#include <QString>

namespace quillet {

/// Longest text from outside (the service, other people, other applications,
/// file names) that one line of a screen shows; no screen needs more, and a
/// longer unbroken run makes text layout take seconds.
inline constexpr qsizetype maxLineLength = 500;

/// `text` cut to at most `limit` characters plus "…", never inside a
/// surrogate pair; shorter text comes back unchanged.
[[nodiscard]] inline QString cutForDisplay(const QString &text, qsizetype limit = maxLineLength)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end) + u'\u2026';
}

} // namespace quillet
