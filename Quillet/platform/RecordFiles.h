#pragma once

// The small records the app keeps beside the user's audio: kept uploads,
// imports still on the way. Each is written whole, readable by the user
// alone; callers on the interface thread run these on a worker (a busy disk
// can take seconds over a record of a few hundred bytes).

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace quillet::platform {

/// Writes `bytes` at `path` whole or not at all, with mode 0600; false with
/// the reason in `error` when it cannot.
bool writePrivateRecord(const QString &path, const QByteArray &bytes, QString *error = nullptr);

/// Removes the record at `path`; true when it is gone (or was never there).
bool removeRecord(const QString &path);

/// The bytes of the record at `path`: none when it cannot be read, or when it
/// holds more than `limit` bytes (then `*oversized` is set).
std::optional<QByteArray> readRecord(const QString &path, qint64 limit, bool *oversized = nullptr);

/// Whether a file lies at `path` (the audio a record keeps).
bool fileExists(const QString &path);

/// Tests: every record write, removal and read, and every look for a file,
/// first waits this long, as on a slow disk. Zero unless a test sets it.
void setRecordDiskDelay(std::chrono::milliseconds delay);

} // namespace quillet::platform
