#pragma once

#include <QString>

namespace quillet::live {

/// Shown when a live recording (or a continuation it goes on in) runs
/// without a local backup.
inline QString noBackupNotice()
{
    return QStringLiteral(
        "Quillet couldn't make a local backup of this recording. The live recording goes on without one.");
}

} // namespace quillet::live
