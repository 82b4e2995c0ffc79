#pragma once

// The small records the app keeps beside the user's audio: kept uploads,
// imports still on the way. Each is written whole, readable by the user
// alone; callers on the interface thread run these on a worker (a busy disk
// can take seconds over a record of a few hundred bytes).

#include <QByteArray>
#include <QString>

#include <chrono>

namespace quillet::platform {

/// Writes `bytes` at `path` whole or not at all, with mode 0600; false with
/// the reason in `error` when it cannot.
bool writePrivateRecord(const QString &path, const QByteArray &bytes, QString *error = nullptr);

/// Removes the record at `path`; true when it is gone (or was never there).
bool removeRecord(const QString &path);

/// Tests: every record write and removal first waits this long, as on a slow
/// disk. Zero unless a test sets it.
void setRecordDiskDelay(std::chrono::milliseconds delay);

} // namespace quillet::platform
