#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quilletkit {

/// The audio MIME type for a file-name extension given without the dot, in
/// any letter case ("M4A" → "audio/mp4", "mp3" → "audio/mpeg"). Unknown and
/// empty extensions give "audio/mp4", the type of the app's own recordings.
[[nodiscard]] QString audioMimeType(QStringView extension);
/// Every extension audioMimeType knows, in lower case and without the dot.
[[nodiscard]] QStringList audioFileExtensions();

} // namespace quilletkit
