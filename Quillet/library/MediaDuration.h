#pragma once

#include <QFuture>
#include <QString>

namespace quillet {

/// Length in seconds of the audio or video file at `path`, read by the media
/// module; 0 when the file cannot be opened, states no length, or the module is
/// unavailable. Blocks.
[[nodiscard]] double probeMediaDuration(const QString &path);

/// probeMediaDuration on a worker thread, so the GUI thread never waits on disk
/// or on a slow demuxer.
[[nodiscard]] QFuture<double> readMediaDuration(const QString &path);

} // namespace quillet
