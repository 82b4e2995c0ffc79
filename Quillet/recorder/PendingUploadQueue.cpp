#include "PendingUploadQueue.h"

#include "APIClient.h"
#include "RecordingNotifications.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUploadQueue, "com.quillet.macos.uploadQueue")

namespace quillet {

PendingUploadQueue::PendingUploadQueue(
    PendingUploadStore store, APIClient &api, RecordingNotifications *notifications, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_api(api)
    , m_notifications(notifications)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{ }

double PendingUploadQueue::backoffSeconds(qint64 failedAttempts)
{
    // 30 × 2^6 already exceeds the cap, so larger counts need no power.
    if (failedAttempts >= 6)
        return 1800;
    return std::min(30.0 * double(qint64(1) << std::max<qint64>(failedAttempts, 0)), 1800.0);
}

QCoro::Task<Recording> PendingUploadQueue::upload(PendingUpload entry, QString audioPath)
{
    const QString name = entry.audioFilename;
    m_inFlight.insert(name);
    QPointer<PendingUploadQueue> self(this);
    // The entry is released on every way out, also when a step throws.
    auto release = qScopeGuard([self, name] {
        if (self)
            self->m_inFlight.remove(name);
    });
    APIClient &api = m_api;
    const PendingUploadStore store = m_store;

    if (!entry.recordingID) {
        CreateRecordingBody body;
        body.title = entry.title;
        body.useCaseType = entry.useCaseRaw;
        body.sourceType = sourceType;
        const Recording created = co_await api.createRecording(body);
        entry.recordingID = created.id;
        // On disk before the audio goes, so no later attempt creates a second recording.
        store.save(entry);
    }
    const QString id = *entry.recordingID;
    Recording uploaded = co_await api.uploadRecordingAudio(id, audioPath, entry.durationSeconds);
    co_await api.processRecording(id);
    store.removeNamed(name);
    co_return uploaded;
}

QCoro::Task<void> PendingUploadQueue::retryAll()
{
    if (m_passRunning)
        co_return;
    m_passRunning = true;
    QPointer<PendingUploadQueue> self(this);
    const QList<PendingUpload> entries = m_store.loadAll();
    qCDebug(lcUploadQueue) << entries.size() << "kept recordings to look at";
    for (const PendingUpload &entry : entries) {
        co_await retryOne(entry);
        if (!self)
            co_return;
    }
    m_passRunning = false;
}

QCoro::Task<void> PendingUploadQueue::retryOne(PendingUpload entry)
{
    const QString audioPath = m_store.pathOf(entry.audioFilename);
    if (m_inFlight.contains(entry.audioFilename))
        co_return;
    if (!QFileInfo::exists(audioPath)) {
        // A record whose audio is gone can never be uploaded.
        m_store.removeNamed(entry.audioFilename);
        co_return;
    }
    const qint64 attempts = entry.attemptCount.value_or(0);
    if (attempts >= attemptLimit)
        co_return;
    if (entry.lastAttemptAt) {
        const double waited = double(entry.lastAttemptAt->msecsTo(m_clock())) / 1000.0;
        if (waited < backoffSeconds(attempts))
            co_return;
    }

    QPointer<PendingUploadQueue> self(this);
    try {
        co_await upload(entry, audioPath);
        qCInfo(lcUploadQueue) << "uploaded kept recording" << entry.audioFilename;
        co_return;
    } catch (const std::exception &error) {
        qCInfo(lcUploadQueue) << "retry of" << entry.audioFilename << "failed:" << error.what();
    }
    if (!self)
        co_return;
    // The failed attempt may have stored a new recording id, which must stay.
    PendingUpload record = m_store.load(entry.audioFilename).value_or(entry);
    const qint64 count = record.attemptCount.value_or(attempts) + 1;
    record.attemptCount = count;
    record.lastAttemptAt = m_clock();
    m_store.save(record);
    if (count >= attemptLimit) {
        qCWarning(lcUploadQueue) << "gave up on kept recording" << entry.audioFilename;
        if (m_notifications)
            m_notifications->notifyUploadFailed(record.title);
    }
}

} // namespace quillet
