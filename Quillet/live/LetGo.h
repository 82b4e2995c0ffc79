#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace quillet::live {

/// Lets go of a backup (and what may hold it: the pipe, the tap) on a
/// worker: the backup's writer thread ends there, once the audio and the
/// manifest it was given are on disk (seconds on a slow one). The returned
/// future is done when the files are, unless something else still holds it.
template <typename... Held> QFuture<void> letGo(std::shared_ptr<Held>... held)
{
    return QtConcurrent::run([... held = std::move(held)]() mutable { (held.reset(), ...); });
}

} // namespace quillet::live
