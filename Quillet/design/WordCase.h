#pragma once

#include <QString>

namespace quillet {

/// Each word with its first letter in title case and the rest in lower case;
/// words are separated by white space, which is kept as it is.
[[nodiscard]] QString capitalizedWords(const QString &text);

/// Whether `a` sorts before `b` in plain code-point order after canonical
/// composition (NFC): capitals before small letters, the two spellings of "é"
/// tie, and characters beyond U+FFFF come after the end of the first plane
/// (QString's own order compares UTF-16 units and puts them before it).
[[nodiscard]] bool codePointLess(const QString &a, const QString &b);

} // namespace quillet
