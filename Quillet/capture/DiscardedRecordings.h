#pragma once

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

// Audio nobody keeps (a cancelled recording, a self-test's) has an empty
// "<base>.discard" beside it until it is gone: an upload pass never adopts
// audio so marked, and deletes what a failed delete or a crash left of it.
namespace quillet::discardedRecordings {

/// "<base>.discard" beside an audio file.
[[nodiscard]] inline QString markerPathFor(const QString &audioPath)
{
    const QFileInfo info(audioPath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".discard");
}

/// Whether the audio at `audioPath` is marked as discarded.
[[nodiscard]] inline bool isMarked(const QString &audioPath)
{
    return QFileInfo::exists(markerPathFor(audioPath));
}

/// Marks the audio at `audioPath` (which need not exist yet); false when the
/// marker could not be written.
inline bool mark(const QString &audioPath)
{
    QFile marker(markerPathFor(audioPath));
    return marker.exists() || marker.open(QIODevice::WriteOnly, privateFileMode);
}

/// Marks the audio, deletes it and its upload record ("<base>.json"), and
/// then the marker once the audio is gone. Whether the audio is gone.
inline bool discard(const QString &audioPath)
{
    // Marked first: should the delete fail, the audio is still never uploaded.
    mark(audioPath);
    const QFileInfo info(audioPath);
    QFile::remove(audioPath);
    QFile::remove(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".json"));
    if (QFileInfo::exists(audioPath))
        return false;
    QFile::remove(markerPathFor(audioPath));
    return true;
}

} // namespace quillet::discardedRecordings
