#pragma once

#include <QString>

namespace quillet {

/// The number of user-perceived characters (grapheme clusters): "👩‍👩‍👧" is one.
[[nodiscard]] qsizetype graphemeCount(const QString &text);

/// `text` without the blank characters (spaces of any kind, tabs) at either
/// end; line breaks are kept.
[[nodiscard]] QString trimmedBlanks(const QString &text);

} // namespace quillet
