#pragma once

#include <QByteArray>
#include <QString>

namespace quillet {

/// The multipart/form-data body of an audio upload: a "file" part with the
/// audio and a "duration_seconds" field. The upload sends the head, the audio
/// file itself and the tail; `writeFile` joins them into one file for senders
/// that can only stream a single file.
class MultipartBody
{
public:
    enum class WriteResult {
        Written, ///< the whole body is in the file
        CannotCreate, ///< the body file could not be created (nothing to remove)
        Failed, ///< creating worked but a read or write failed; the file was removed
    };

    /// "Boundary-" and a fresh upper-case UUID.
    [[nodiscard]] static QByteArray makeBoundary();
    /// The file name as UTF-8 with `"`, CR and LF written as %22, %0D and %0A,
    /// so that it cannot close the parameter or add header lines.
    [[nodiscard]] static QByteArray escapeFileName(const QString &fileName);
    /// Everything before the audio bytes.
    [[nodiscard]] static QByteArray head(const QByteArray &boundary, const QString &fileName, const QString &mediaType);
    /// Everything after the audio bytes, with the duration field.
    [[nodiscard]] static QByteArray tail(const QByteArray &boundary, const QString &durationText);

    /// Creates `bodyPath` exclusively with mode 0600 and writes `head`, the
    /// bytes of `audioPath` (in reads of at most 1 MiB) and `tail`. Blocking:
    /// call it off the GUI thread.
    [[nodiscard]] static WriteResult writeFile(
        const QString &bodyPath, const QString &audioPath, const QByteArray &head, const QByteArray &tail);

    static constexpr qint64 kCopyChunk = 1024 * 1024;
};

} // namespace quillet
