#pragma once

// Small text rules shared by the team and template screens.

#include "design/WordCase.h"

#include <QString>

#include <exception>
#include <optional>

namespace quillet {

/// A number of minutes as a whole count, halves rounded away from zero
/// (2.5 → "3", -2.5 → "-3"). A value that is not finite or beyond the range of
/// a whole number reads "–".
[[nodiscard]] QString wholeMinutesText(double minutes);

/// How a person is named on screen: the name when there is a non-empty one,
/// else the e-mail address.
[[nodiscard]] QString personDisplayName(const std::optional<QString> &name, const QString &email);

} // namespace quillet
