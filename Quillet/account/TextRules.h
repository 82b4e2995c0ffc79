#pragma once

#include <QString>

namespace quillet {

/// The number of user-perceived characters (grapheme clusters): "👩‍👩‍👧" is one.
[[nodiscard]] qsizetype graphemeCount(const QString &text);

} // namespace quillet
