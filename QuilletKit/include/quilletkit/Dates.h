#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace quilletkit {

/// Reads a service timestamp: an RFC 3339 date-time with a time-zone
/// designator ("2024-05-01T10:00:00Z", "…00.250Z", "…+02:00"), with or without
/// a fraction of a second. Returns the instant in UTC (millisecond precision),
/// or none for anything else: no zone, no time, a space for "T", empty text.
[[nodiscard]] std::optional<QDateTime> parseISO8601Date(QStringView text);

} // namespace quilletkit
