#pragma once

#include <QString>

#include <cerrno>
#include <system_error>

namespace quillet::platform {

/// Why writing a file failed, as the user reads it: a full disk by name,
/// otherwise the system's own words for the error number.
[[nodiscard]] inline QString writeFailureReason(int systemError)
{
    if (systemError == ENOSPC)
        return QStringLiteral("the disk is full");
    // The message of the generic category is thread-safe, unlike strerror.
    return QString::fromStdString(std::generic_category().message(systemError));
}

/// A disk that took nothing for so long that the audio waiting for it
/// outgrew what is held in memory.
[[nodiscard]] inline QString diskTooSlowReason()
{
    return QStringLiteral("the disk stopped taking data");
}

/// "Quillet couldn't write the recording: the disk is full."
[[nodiscard]] inline QString recordingWriteFailure(const QString &reason)
{
    return QStringLiteral("Quillet couldn't write the recording: ") + reason + QLatin1Char('.');
}

} // namespace quillet::platform
