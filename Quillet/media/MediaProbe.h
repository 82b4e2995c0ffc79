#pragma once

#include <QString>

namespace quillet::media {

/// Length in seconds of the local audio or video file at `path`, read with
/// libavformat; 0 when the file cannot be opened or states no length.
[[nodiscard]] double probeDurationSeconds(const QString &path);

} // namespace quillet::media
