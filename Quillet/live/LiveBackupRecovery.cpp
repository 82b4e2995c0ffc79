#include "live/LiveBackupRecovery.h"

#include "service/APIClient.h"
#include "service/ScratchFolder.h"
#include "platform/Background.h"

#include "quilletkit/WireVocabulary.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace quillet {

Q_LOGGING_CATEGORY(lcBackupRecovery, "com.quillet.macos.liveBackupRecovery")

namespace {
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

LiveBackupRecovery::LiveBackupRecovery(APIClient *api, QObject *parent)
    : BackupRecovery(parent)
    , m_api(api)
{
    m_disk.setMaxThreadCount(1);
}

QVariantList LiveBackupRecovery::pending() const
{
    QVariantList list;
    for (const Item &item : m_pending) {
        list.append(QVariantMap {{QStringLiteral("id"), idText(item.manifest.id)},
            {QStringLiteral("title"), item.manifest.title}, {QStringLiteral("durationSeconds"), item.durationSeconds}});
    }
    return list;
}

QStringList LiveBackupRecovery::recoveringIds() const
{
    QStringList ids;
    for (const QUuid &id : m_recoveringIds)
        ids.append(idText(id));
    ids.sort();
    return ids;
}

QCoro::Task<void> LiveBackupRecovery::scan()
{
    // Asked for while one runs (a live recording has just left its backup):
    // the running scan may have listed the folder before, so it goes round again.
    if (m_isScanning) {
        m_scanAgain = true;
        co_return;
    }
    m_isScanning = true;
    m_settledDuringScan.clear();
    QPointer<LiveBackupRecovery> self(this);
    do {
        m_scanAgain = false;
        co_await scanPass();
        if (!self)
            co_return;
    } while (m_scanAgain);
    m_isScanning = false;
    m_settledDuringScan.clear();
}

QCoro::Task<void> LiveBackupRecovery::scanPass()
{
    QPointer<LiveBackupRecovery> self(this);
    // The folder is listed, each manifest read and each audio file sized on
    // a worker: a slow disk can hold each of them for seconds.
    auto listing = [] {
        QList<Item> listed;
        for (const LiveRecordingBackupManifest &manifest : LocalRecordingBackup::listAll())
            listed.append({manifest, manifest.recordingId, LocalRecordingBackup::effectiveDuration(manifest)});
        return listed;
    };
    const QList<Item> listed = co_await inBackground(std::move(listing), &m_disk);
    if (!self)
        co_return;
    QList<Item> collected;
    for (const Item &found : listed) {
        const LiveRecordingBackupManifest &manifest = found.manifest;
        // This run's own live recording is still writing or judging it.
        if (LocalRecordingBackup::isInUse(manifest.id))
            continue;
        if (!manifest.recordingId) {
            collected.append({manifest, std::nullopt, found.durationSeconds});
            continue;
        }
        if (!m_api)
            break;
        if (manifest.unsent) {
            // None of it reached the service: the recording there holds
            // nothing of it, whatever it shows. Uploaded into it, unless the
            // service no longer knows it.
            std::optional<QString> target = manifest.recordingId;
            try {
                co_await m_api->getProcessingStatus(*manifest.recordingId);
            } catch (const APIError &error) {
                if (error.httpStatus() == 404)
                    target.reset();
            } catch (...) { }
            if (!self)
                co_return;
            collected.append({manifest, target, found.durationSeconds});
            continue;
        }
        try {
            const ProcessingStatus status = co_await m_api->getProcessingStatus(*manifest.recordingId);
            if (!self)
                co_return;
            const double local = found.durationSeconds;
            if (status.status == u"ready") {
                const bool needed = status.durationSeconds ? local > *status.durationSeconds + 5.0 : local > 5.0;
                if (needed) {
                    collected.append(found);
                } else {
                    auto removing = [id = manifest.id] { LocalRecordingBackup::remove(id); };
                    co_await inBackground(std::move(removing), &m_disk);
                    if (!self)
                        co_return;
                }
            } else if (status.status == u"failed") {
                collected.append(found);
            } else if (status.status == u"uploaded" && manifest.unconfirmed) {
                // The recording ended without the service's "done" (a kill, a
                // stop during a reconnection, a link too slow), and the
                // service still waits for the rest: the user may recover the
                // audio into that recording, which it then fills, rather
                // than a second one beside it left waiting.
                collected.append(found);
            }
            // Any other status (audio still arriving, processing under way, a
            // word of no known kind): the backup waits for the next launch.
        } catch (const APIError &error) {
            if (!self)
                co_return;
            if (error.httpStatus() == 404)
                collected.append({manifest, std::nullopt, found.durationSeconds});
        } catch (...) {
            if (!self)
                co_return;
        }
    }
    // A row recovered or dismissed while this pass ran was settled after the
    // folder was listed: its backup is gone, or going, and is not offered again.
    collected.removeIf([this](const Item &item) { return m_settledDuringScan.contains(item.manifest.id); });
    m_pending = collected;
    Q_EMIT changed();
}

QCoro::Task<void> LiveBackupRecovery::recover(QString id)
{
    const QUuid uuid = QUuid::fromString(id);
    const auto found = std::find_if(
        m_pending.cbegin(), m_pending.cend(), [&](const Item &item) { return item.manifest.id == uuid; });
    // A second "Recover" while one runs does nothing.
    if (uuid.isNull() || found == m_pending.cend() || m_recoveringIds.contains(uuid))
        co_return;
    Item item = *found;
    QPointer<LiveBackupRecovery> self(this);
    m_recoveringIds.insert(uuid);
    Q_EMIT changed();

    // The app's private scratch folder (mode 0700): the fixed name cannot be
    // claimed in advance by another user, and a copy left by a kill goes at
    // the next launch.
    const QString scratch = ScratchFolder::path();
    const QString wav
        = scratch.isEmpty() ? QString() : scratch + QStringLiteral("/recover-") + idText(uuid) + QStringLiteral(".wav");
    // The export copies the whole recording (hundreds of megabytes for a
    // long one): on a worker, while the window keeps drawing; the length
    // sent with it is read there too.
    auto exporting = [manifest = item.manifest, wav]() -> std::optional<double> {
        if (wav.isEmpty() || !LocalRecordingBackup::exportWAV(manifest, wav))
            return std::nullopt;
        return LocalRecordingBackup::effectiveDuration(manifest);
    };
    const std::optional<double> exported = co_await inBackground(std::move(exporting));
    if (!self) {
        QFile::remove(wav);
        co_return;
    }
    if (!exported) {
        QFile::remove(wav);
        removeItem(uuid);
        m_recoveringIds.remove(uuid);
        Q_EMIT changed();
        co_return;
    }

    try {
        if (!m_api)
            throw APIError::network();
        QString target;
        if (item.recordingId) {
            target = *item.recordingId;
        } else {
            CreateRecordingBody body;
            body.title = item.manifest.title;
            body.useCaseType = quilletkit::fromWire<quilletkit::UseCaseType>(item.manifest.useCaseType)
                ? item.manifest.useCaseType
                : QStringLiteral("general");
            body.sourceType = QStringLiteral("live");
            const Recording created = co_await m_api->createRecording(body);
            target = created.id;
            if (self)
                co_await self->keepCreatedRecording(item, target);
        }
        if (!self || !m_api)
            co_return;
        co_await m_api->uploadRecordingAudio(target, wav, *exported);
        if (!self || !m_api)
            co_return;
        try {
            co_await m_api->processRecording(target);
        } catch (...) {
            // The audio is on the service; processing can be asked for again from the recording's page.
        }
        if (!self)
            co_return;
        auto removing = [uuid, wav] {
            LocalRecordingBackup::remove(uuid);
            QFile::remove(wav);
        };
        co_await inBackground(std::move(removing), &m_disk);
        if (!self)
            co_return;
        removeItem(uuid);
        m_recoveringIds.remove(uuid);
        Q_EMIT changed();
        Q_EMIT recordingRecovered();
    } catch (...) {
        QFile::remove(wav);
        if (!self)
            co_return;
        qCWarning(lcBackupRecovery) << "recovery failed";
        m_recoveryError = QStringLiteral("Couldn't recover \"") + item.manifest.title
            + QStringLiteral("\" — check your connection and try again.");
        m_recoveringIds.remove(uuid);
        Q_EMIT changed();
    }
}

QCoro::Task<void> LiveBackupRecovery::keepCreatedRecording(Item item, QString recordingId)
{
    // Another "Recover" uploads into this recording rather than make one more.
    for (Item &pending : m_pending) {
        if (pending.manifest.id == item.manifest.id)
            pending.recordingId = recordingId;
    }
    // So does the next launch: the manifest names it, and says that none of
    // the audio is there yet, so the backup is offered whatever its length.
    LiveRecordingBackupManifest manifest = item.manifest;
    manifest.recordingId = recordingId;
    manifest.unsent = true;
    auto writing = [manifest] { return LocalRecordingBackup::rewriteManifest(manifest); };
    if (!co_await inBackground(std::move(writing)))
        qCWarning(lcBackupRecovery) << "the recording made for a recovery could not be noted in its backup";
}

void LiveBackupRecovery::dismiss(const QString &id)
{
    QCoro::connect(discard(id), this, [] {});
}

QCoro::Task<void> LiveBackupRecovery::discard(QString id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull())
        co_return;
    std::optional<QString> madeForIt;
    for (const Item &item : m_pending) {
        if (item.manifest.id == uuid && item.manifest.unsent && item.recordingId)
            madeForIt = item.recordingId;
    }
    // Gone from the banner at once; its files go on the disk's worker, after
    // what was asked of it before.
    m_disk.start([uuid] { LocalRecordingBackup::remove(uuid); });
    removeItem(uuid);
    Q_EMIT changed();
    // The recording was made for this audio, and none of it ever reached it:
    // with the audio let go, nothing ever will, and left there it would wait
    // at "uploaded" for good, shown everywhere as still being worked on.
    if (madeForIt)
        co_await removeEmptyRecording(*madeForIt);
}

QCoro::Task<void> LiveBackupRecovery::removeEmptyRecording(QString recordingId)
{
    QPointer<LiveBackupRecovery> self(this);
    try {
        if (!m_api)
            co_return;
        // Only while it still holds nothing: an upload that failed on our side
        // may have reached it all the same.
        const ProcessingStatus status = co_await m_api->getProcessingStatus(recordingId);
        if (!self || !m_api)
            co_return;
        if (status.status != u"uploaded" || status.durationSeconds.value_or(0) > 0)
            co_return;
        co_await m_api->deleteRecording(recordingId);
    } catch (...) {
        qCWarning(lcBackupRecovery) << "an empty recording left by a dismissed backup could not be deleted";
        co_return;
    }
    if (self)
        Q_EMIT self->recordingRemoved();
}

void LiveBackupRecovery::clearError()
{
    if (m_recoveryError.isEmpty())
        return;
    m_recoveryError.clear();
    Q_EMIT changed();
}

void LiveBackupRecovery::removeItem(const QUuid &id)
{
    if (m_isScanning)
        m_settledDuringScan.insert(id);
    m_pending.removeIf([&](const Item &item) { return item.manifest.id == id; });
}

} // namespace quillet
