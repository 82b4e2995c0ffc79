#pragma once

// Files the user asks to keep: names proposed in a save dialog, and writes that
// leave either the whole new file or the earlier one, never half of either.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace quillet::platform {

/// A proposed file name from text the service or the user chose: "/", "\" and
/// NUL dropped, surrounding white space and leading dots removed (so it is
/// neither a path nor a hidden file); `fallback` when nothing is left.
[[nodiscard]] QString safeFileName(QString base, const QString &fallback, const QString &extension);

/// The folder a save dialog starts in: `where` when it exists, else the home
/// folder (a missing folder would leave the dialog listing wherever the
/// process happened to start).
[[nodiscard]] QString saveFolder(QStandardPaths::StandardLocation where);

/// Writes `bytes` to `path` whole or not at all; on failure the reason, and
/// any earlier file at `path` is left as it was.
[[nodiscard]] std::optional<QString> writeWholeFile(const QString &path, const QByteArray &bytes);

/// What writes a saved file: `writeWholeFile`, or in tests one that is slower.
using FileWriter = std::function<std::optional<QString>(const QString &path, const QByteArray &bytes)>;

/// Puts the file at `from` (a finished download in a private folder) at
/// `path`, replacing whatever is there, whole or not at all: renamed where
/// both lie on one file system, else copied beside `path` and swapped in, and
/// then removed. A link at `path` is followed, as `writeWholeFile` does. The
/// file gets the mode a file written there would have (an earlier file's, else
/// the one the umask leaves). On failure the reason; `from` then stays, and
/// any earlier file at `path` is left as it was.
[[nodiscard]] std::optional<QString> moveFileIntoPlace(const QString &from, const QString &path);

/// What moves a finished download into place: `moveFileIntoPlace`, or in tests one that is slower.
using FileMover = std::function<std::optional<QString>(const QString &from, const QString &path)>;

/// `writer` (`writeWholeFile` when empty) on the shared thread pool: an export
/// or a download of many megabytes, or a slow disk, must not hold the
/// interface thread. The result is as `writeWholeFile`'s.
QCoro::Task<std::optional<QString>> writeWholeFileInBackground(QString path, QByteArray bytes, FileWriter writer = {});

} // namespace quillet::platform
