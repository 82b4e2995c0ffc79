#pragma once

#include <QString>

namespace quillet {

/// Each word with its first letter in title case and the rest in lower case;
/// words are separated by white space, which is kept as it is.
[[nodiscard]] QString capitalizedWords(const QString &text);

} // namespace quillet
