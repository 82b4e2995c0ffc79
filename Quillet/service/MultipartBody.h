#pragma once

#include <QByteArray>
#include <QString>

namespace quillet {

/// The multipart/form-data body of an audio upload: a "file" part with the
/// audio and a "duration_seconds" field. The upload sends the head, the audio
/// file itself and the tail.
class MultipartBody
{
public:
    /// "Boundary-" and a fresh upper-case UUID.
    [[nodiscard]] static QByteArray makeBoundary();
    /// The file name as UTF-8 with `\`, `"`, CR and LF written as %5C, %22, %0D and %0A,
    /// so that it cannot close the parameter or add header lines.
    [[nodiscard]] static QByteArray escapeFileName(const QString &fileName);
    /// Everything before the audio bytes.
    [[nodiscard]] static QByteArray head(const QByteArray &boundary, const QString &fileName, const QString &mediaType);
    /// Everything after the audio bytes, with the duration field.
    [[nodiscard]] static QByteArray tail(const QByteArray &boundary, const QString &durationText);
};

} // namespace quillet
