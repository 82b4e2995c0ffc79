/*
 * Starts a recovery without awaiting it; the empty callback ignores its completion.
 */
#include "core/BackupRecovery.h"

namespace quillet {

void BackupRecovery::recoverLater(const QString &id)
{
    QCoro::connect(recover(id), this, [] {});
}

} // namespace quillet
