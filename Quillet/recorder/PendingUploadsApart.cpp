// The record store's work on a worker, so that the interface thread never
// waits on the disk for it. Apart from PendingUpload.cpp, which the decoders'
// fuzzing also builds: its compiler cannot instrument coroutines.
#include "platform/Background.h"
#include "recorder/PendingUpload.h"

namespace quillet {

QCoro::Task<bool> PendingUploadStore::saveApart(PendingUpload upload) const
{
    auto write = [store = *this, upload = std::move(upload)] { return store.save(upload); };
    co_return co_await inBackground(std::move(write));
}

QCoro::Task<> PendingUploadStore::removeNamedApart(QString audioFilename) const
{
    auto remove = [store = *this, name = std::move(audioFilename)] { store.removeNamed(name); };
    co_await inBackground(std::move(remove));
}

QCoro::Task<std::optional<PendingUpload>> PendingUploadStore::loadApart(QString audioFilename) const
{
    auto read = [store = *this, name = std::move(audioFilename)] { return store.load(name); };
    co_return co_await inBackground(std::move(read));
}

QCoro::Task<QList<PendingUpload>> PendingUploadStore::loadAllApart() const
{
    auto read = [store = *this] { return store.loadAll(); };
    co_return co_await inBackground(std::move(read));
}

QCoro::Task<QSet<QString>> PendingUploadStore::withAudioApart(QStringList names) const
{
    auto look = [store = *this, names = std::move(names)] { return store.withAudio(names); };
    co_return co_await inBackground(std::move(look));
}

} // namespace quillet
