#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillet {

/// The dashboard's greeting: "Good morning" before 12:00, "Good afternoon"
/// until 18:00, "Good evening" after, in `zone`; with a user name, ", " and the
/// text before its first space.
[[nodiscard]] QString greeting(const QDateTime &now, const QTimeZone &zone, const std::optional<QString> &userName);

} // namespace quillet
