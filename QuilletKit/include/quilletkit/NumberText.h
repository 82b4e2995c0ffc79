#pragma once

#include <QString>

namespace quilletkit {

/// The shortest text that reads back as exactly `value`, with ".0" on whole
/// numbers ("12.0", "12.25", "0.0"). Used where the service expects numbers as
/// text (citation ids, the upload's duration field). Not for non-finite values.
[[nodiscard]] QString shortestDoubleText(double value);

} // namespace quilletkit
