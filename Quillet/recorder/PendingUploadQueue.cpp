#include "recorder/PendingUploadQueue.h"

#include "platform/Background.h"
#include "capture/DiscardedRecordings.h"

#include "service/APIClient.h"
#include "platform/MediaLibrary.h"
#include "core/RecordingNotifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcUploadQueue, "com.quillet.macos.uploadQueue")

namespace quillet {

PendingUploadQueue::PendingUploadQueue(
    PendingUploadStore store, APIClient &api, RecordingNotifications *notifications, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_api(api)
    , m_notifications(notifications)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_launchedAt(QDateTime::currentDateTimeUtc())
{
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, [this] { QCoro::connect(probeService(), this, [] {}); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { QCoro::connect(retryAll(), this, [] {}); });
}

void PendingUploadQueue::setReconnectDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_reconnectFirst = first;
    m_reconnectNext = first;
    m_reconnectLongest = longest;
}

QCoro::Task<void> PendingUploadQueue::probeService()
{
    if (!m_api.hasToken())
        co_return; // the next sign-in starts a pass
    QPointer<PendingUploadQueue> self(this);
    bool answered = true;
    try {
        co_await m_api.fetchCurrentUser();
    } catch (const APIError &error) {
        answered = error.httpStatus().has_value();
    } catch (...) {
        // An answer that was not a user still came from the service.
    }
    if (!self)
        co_return;
    if (!answered) {
        m_serviceWasDown = true;
        m_reconnectNext = std::min(m_reconnectNext * 2, m_reconnectLongest);
        m_reconnect.start(m_reconnectNext);
        co_return;
    }
    // Back after an outage: what failed meanwhile failed for want of the
    // service, not for anything of its own, and goes up now.
    if (std::exchange(m_serviceWasDown, false))
        m_tries.clear();
    co_await retryAll();
}

double PendingUploadQueue::backoffSeconds(qint64 failedAttempts)
{
    // 30 × 2^6 already exceeds the cap, so larger counts need no power.
    if (failedAttempts >= 6)
        return 1800;
    return std::min(30.0 * double(qint64(1) << std::max<qint64>(failedAttempts, 0)), 1800.0);
}

bool PendingUploadQueue::isFinalRefusal(const APIError &error)
{
    return error.httpStatus() == 413;
}

QCoro::Task<Recording> PendingUploadQueue::upload(
    PendingUpload entry, QString audioPath, APIClient::UploadProgress progress)
{
    const QString name = entry.audioFilename;
    m_inFlight.insert(name);
    // A kept recording going up is no longer waiting to.
    if (m_waiting.contains(name))
        Q_EMIT waitingChanged();
    QPointer<PendingUploadQueue> self(this);
    // The entry is released on every way out, also when a step throws.
    auto release = qScopeGuard([self, name] {
        if (!self)
            return;
        self->m_inFlight.remove(name);
        if (self->m_waiting.contains(name))
            Q_EMIT self->waitingChanged();
    });
    // The client can be let go while a step is on its way (a sign-out, the
    // application ending): the next step then fails as a network failure
    // would, and the audio stays for a later attempt.
    const QPointer<APIClient> alive(&m_api);
    const auto api = [&alive]() -> APIClient & {
        if (!alive)
            throw APIError::network();
        return *alive;
    };
    const PendingUploadStore store = m_store;

    if (!entry.recordingID) {
        std::optional<QString> made;
        // An earlier try's answer was lost: the service may well have made
        // the recording all the same, and a second one would stay empty.
        if (const auto unanswered = m_unansweredCreates.constFind(name); unanswered != m_unansweredCreates.cend()) {
            made = co_await findUnansweredCreation(entry, *unanswered);
            if (!self)
                throw APIError::network();
            if (made)
                qCInfo(lcUploadQueue) << "going on with the recording a lost answer made for" << name;
        }
        if (!made) {
            CreateRecordingBody body;
            body.title = entry.title;
            body.useCaseType = entry.useCaseRaw;
            body.sourceType = sourceType;
            const QDateTime tried = m_clock();
            try {
                const Recording created = co_await api().createRecording(body);
                made = created.id;
            } catch (const APIError &error) {
                if (self && !error.httpStatus() && !m_unansweredCreates.contains(name))
                    m_unansweredCreates.insert(name, tried);
                throw;
            }
        }
        if (self)
            m_unansweredCreates.remove(name);
        entry.recordingID = made;
        // On disk before the audio goes, so no later attempt creates a second recording.
        co_await store.saveApart(entry);
    }
    const QString id = *entry.recordingID;
    Recording uploaded = co_await api().uploadRecordingAudio(id, audioPath, entry.durationSeconds, std::move(progress));
    co_await api().processRecording(id);
    co_await store.removeNamedApart(name);
    co_return uploaded;
}

QCoro::Task<std::optional<QString>> PendingUploadQueue::findUnansweredCreation(PendingUpload entry, QDateTime firstTry)
{
    QPointer<PendingUploadQueue> self(this);
    const QPointer<APIClient> alive(&m_api);
    if (!alive)
        throw APIError::network();
    const std::optional<QString> anySearch;
    const std::optional<QString> anyUseCase;
    const RecordingList newest = co_await m_api.listRecordings(anySearch, anyUseCase, unansweredLookupSize, 0);
    if (!self || !alive)
        co_return std::nullopt;
    // A recording another kept one goes on with is that one's, however like this one it is.
    QSet<QString> held;
    const QList<PendingUpload> kept = co_await m_store.loadAllApart();
    for (const PendingUpload &record : kept) {
        if (record.recordingID && record.audioFilename != entry.audioFilename)
            held.insert(*record.recordingID);
    }
    if (!self)
        co_return std::nullopt;
    // The service's clock may run a little behind ours.
    const QDateTime since = firstTry.addSecs(-unansweredClockSlackSeconds);
    std::optional<QString> found;
    // Newest first: the last one that matches is the first try's.
    for (const Recording &recording : newest.items) {
        const std::optional<QDateTime> created = recording.createdDate();
        if (recording.title == entry.title && recording.sourceType == sourceType && created && *created >= since
            && recording.durationSeconds <= 0 && recording.status == QLatin1String("uploaded")
            && !held.contains(recording.id))
            found = recording.id;
    }
    co_return found;
}

QCoro::Task<PendingUpload> PendingUploadQueue::giveUp(PendingUpload entry)
{
    QPointer<PendingUploadQueue> self(this);
    // A failed attempt may have stored a new recording id, which must stay.
    PendingUpload record = (co_await m_store.loadApart(entry.audioFilename)).value_or(entry);
    if (!self)
        co_return record;
    record.attemptCount = std::max(record.attemptCount.value_or(0), attemptLimit);
    record.lastAttemptAt = m_clock();
    co_await m_store.saveApart(record);
    co_return record;
}

QCoro::Task<bool> PendingUploadQueue::keep(PendingUpload record)
{
    // Until the caller resumes and starts its upload (in the same turn), a
    // pass that lists the new record must not upload it a second time.
    const QString name = record.audioFilename;
    m_inFlight.insert(name);
    QPointer<PendingUploadQueue> self(this);
    const bool saved = co_await m_store.saveApart(std::move(record));
    if (self)
        m_inFlight.remove(name);
    co_return saved;
}

QCoro::Task<Recording> PendingUploadQueue::uploadStopped(
    PendingUpload entry, QString audioPath, APIClient::UploadProgress progress)
{
    QPointer<PendingUploadQueue> self(this);
    const PendingUpload kept = entry;
    std::exception_ptr failure;
    bool final = false;
    try {
        co_return co_await upload(std::move(entry), std::move(audioPath), std::move(progress));
    } catch (const APIError &error) {
        failure = std::current_exception();
        final = isFinalRefusal(error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // A file larger than the plan allows stays so on every try: it waits
        // for the user instead of the back-off.
        if (final)
            co_await giveUp(kept);
        else
            noteFailedTry(kept);
    }
    if (self)
        co_await noteWaiting(kept.audioFilename);
    std::rethrow_exception(failure);
}

QCoro::Task<void> PendingUploadQueue::retryAll()
{
    if (m_passRunning) {
        // Something new may be due (a timer, a sign-in): look again after this pass.
        m_passAgain = true;
        co_return;
    }
    m_passRunning = true;
    QPointer<PendingUploadQueue> self(this);
    Outcome stopped = Outcome::Done;
    bool uploadedAny = false;
    do {
        m_passAgain = false;
        stopped = Outcome::Done;
        m_retryAsked = false;
        co_await adoptInterruptedRecordings();
        if (!self)
            co_return;
        QList<PendingUpload> entries;
        if (m_api.hasToken()) {
            co_await removeRecordsWithoutAudio();
            if (!self)
                co_return;
            entries = co_await m_store.loadAllApart();
            if (!self)
                co_return;
        }
        qCDebug(lcUploadQueue) << entries.size() << "kept recordings to look at";
        // What the service lists of these recordings has no audio until they go up.
        QStringList named;
        for (const PendingUpload &entry : entries) {
            if (entry.recordingID)
                named.append(entry.audioFilename);
        }
        const QSet<QString> present = co_await m_store.withAudioApart(std::move(named));
        if (!self)
            co_return;
        QHash<QString, Kept> waiting;
        for (const PendingUpload &entry : entries) {
            if (entry.recordingID && !m_inFlight.contains(entry.audioFilename) && present.contains(entry.audioFilename))
                waiting.insert(entry.audioFilename, keptOf(entry));
        }
        setWaiting(std::move(waiting));
        for (const PendingUpload &entry : entries) {
            const Outcome outcome = co_await retryOne(entry);
            if (!self)
                co_return;
            if (outcome == Outcome::Done) {
                QHash<QString, Kept> left = m_waiting;
                left.remove(entry.audioFilename);
                setWaiting(std::move(left));
                m_tries.remove(entry.audioFilename);
                uploadedAny = true;
                Q_EMIT keptRecordingUploaded(entry.audioFilename);
            } else if (outcome != Outcome::Skipped) {
                co_await noteWaiting(entry.audioFilename);
                if (!self)
                    co_return;
            }
            // The other entries would meet the same refusal or silence.
            if (outcome == Outcome::Unreachable || outcome == Outcome::SignedOut) {
                stopped = outcome;
                break;
            }
        }
    } while (m_passAgain && stopped == Outcome::Done);
    m_passRunning = false;
    if (uploadedAny)
        Q_EMIT passUploadedRecordings();
    // A whole pass that left nothing waiting for a retry needs no other.
    if (stopped == Outcome::Done && !m_retryAsked)
        m_retry.stop();
    if (stopped == Outcome::Unreachable) {
        m_reconnect.start(m_reconnectNext);
    } else {
        m_reconnect.stop();
        m_reconnectNext = m_reconnectFirst;
        m_serviceWasDown = false;
    }
}

QCoro::Task<void> PendingUploadQueue::removeRecordsWithoutAudio()
{
    const QString directory = m_store.directory();
    const QSet<QString> inFlight = m_inFlight;
    // Named, not a temporary in the co_await: GCC 12 destroys that twice.
    auto sweep = [store = m_store, directory, inFlight] {
        // A record is never listed without its audio, so no pass would ever
        // come to it: it would lie in the folder for good.
        const QFileInfoList records
            = QDir(directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &record : records) {
            const QString name = record.completeBaseName() + QStringLiteral(".m4a");
            if (PendingUploadStore::isBareName(name) && !inFlight.contains(name)
                && !QFileInfo::exists(store.pathOf(name))) {
                qCInfo(lcUploadQueue) << "deleting the record of" << name << "whose audio is gone";
                store.removeNamed(name);
            }
        }
        return 0;
    };
    co_await inBackground(std::move(sweep));
}

QCoro::Task<void> PendingUploadQueue::adoptInterruptedRecordings()
{
    // Reading, rewriting and probing whole recordings takes seconds: done on
    // a worker over plain values, the records are written back here.
    const QString directory = m_store.directory();
    const QSet<QString> inFlight = m_inFlight;
    const QDateTime launchedAt = m_launchedAt;
    std::function<bool(const QString &, QString *)> finish = m_finishInterrupted;
    if (!finish)
        finish = &platform::MediaLibrary::finishInterruptedRecording;
    QPointer<PendingUploadQueue> self(this);
    auto scan = [store = m_store, directory, inFlight, launchedAt, finish] {
        // What an earlier run cancelled or made for a self-test and could not
        // delete goes now (a failed delete is tried again at the next pass).
        // This run's may still be recording.
        const QFileInfoList markers
            = QDir(directory).entryInfoList({QStringLiteral("*.discard")}, QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &marker : markers) {
            const QString name = marker.completeBaseName() + QStringLiteral(".m4a");
            if (PendingUploadStore::isBareName(name) && !inFlight.contains(name)
                && marker.lastModified().toUTC() < launchedAt
                && !discardedRecordings::discard(marker.path() + QLatin1Char('/') + name))
                qCWarning(lcUploadQueue) << "couldn't delete discarded recording" << name;
        }
        QList<PendingUpload> records;
        const QFileInfoList files
            = QDir(directory).entryInfoList({QStringLiteral("*.m4a")}, QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &file : files) {
            const QString name = file.fileName();
            if (!PendingUploadStore::isBareName(name) || inFlight.contains(name)
                || discardedRecordings::isMarked(file.filePath()) || file.lastModified().toUTC() >= launchedAt)
                continue;
            // Audio whose record cannot be read (cut short, overwritten) is
            // adopted as audio without one is, never left without a word.
            const QString recordPath = PendingUploadStore::recordPathFor(file.filePath());
            if (QFileInfo::exists(recordPath) && store.load(name))
                continue;
            // A finished recording is plain already; only a fragmented one needs rewriting.
            if (isFragmented(file.filePath())) {
                QString error;
                if (!finish(file.filePath(), &error)) {
                    qCWarning(lcUploadQueue) << "couldn't recover interrupted recording" << name << error;
                    continue;
                }
            }
            const double duration = platform::MediaLibrary::probeDurationSeconds(file.filePath());
            const QDateTime started = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
            PendingUpload record;
            record.audioFilename = name;
            // The service may hold its recording already: a second one would stay empty.
            record.recordingID = recordingIdIn(recordPath);
            if (duration <= 0) {
                // Kept, given up, and told of once: read again at every pass it would never change.
                qCWarning(lcUploadQueue) << "interrupted recording" << name << "holds no audio; given up";
                record.attemptCount = attemptLimit;
            }
            record.title = defaultRecordingTitle(quilletkit::UseCaseType::general, started);
            record.useCaseRaw = quilletkit::toWire(quilletkit::UseCaseType::general);
            record.durationSeconds = duration;
            record.createdAt = started.toUTC();
            records.append(record);
        }
        return records;
    };
    const QList<PendingUpload> adopted = co_await inBackground(std::move(scan));
    if (!self)
        co_return;
    for (PendingUpload record : adopted) {
        // An upload of the same file may have begun meanwhile: it has its own record.
        if (m_inFlight.contains(record.audioFilename))
            continue;
        const bool givenUp = record.attemptCount.has_value();
        if (givenUp)
            record.lastAttemptAt = m_clock();
        const bool saved = co_await m_store.saveApart(record);
        if (!self)
            co_return;
        if (!saved)
            continue;
        qCInfo(lcUploadQueue) << "recovered interrupted recording" << record.audioFilename;
        if (givenUp) {
            if (m_notifications)
                m_notifications->notifyUploadRefused(record.title, noAudioReason);
            Q_EMIT retryFailed(record.audioFilename, noAudioReason, true);
        }
    }
}

std::optional<QString> PendingUploadQueue::recordingIdIn(const QString &recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A record is a few hundred bytes; anything far larger is not one.
    const QByteArray bytes = file.read(64 * 1024);
    std::optional<QString> id;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonValue value = document.object().value(QLatin1String("recordingID"));
        if (value.isString())
            id = value.toString();
    } else {
        // Cut short: the id is written second, right after the file name.
        static const QRegularExpression written(QStringLiteral(R"re("recordingID"\s*:\s*"([^"\\]*)")re"));
        const QRegularExpressionMatch match = written.match(QString::fromUtf8(bytes));
        if (match.hasMatch())
            id = match.captured(1);
    }
    if (!id || id->isEmpty() || id->size() > 200)
        return std::nullopt;
    return id;
}

bool PendingUploadQueue::isFragmented(const QString &path)
{
    // A fragmented file announces its fragments in a movie-extends box inside
    // the header at its start; a plain one has none.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(64 * 1024).contains("mvex");
}

std::optional<QDateTime> PendingUploadQueue::retryDueAt(const PendingUpload &entry) const
{
    qint64 failed = entry.attemptCount.value_or(0);
    std::optional<QDateTime> last = entry.lastAttemptAt;
    if (const auto tries = m_tries.constFind(entry.audioFilename); tries != m_tries.cend()) {
        // The first failure waits as long as a new entry's first retry would.
        failed = std::max<qint64>(failed, tries->failures - 1);
        if (!last || tries->last > *last)
            last = tries->last;
    }
    if (!last)
        return std::nullopt;
    return last->addMSecs(qint64(backoffSeconds(failed) * 1000));
}

void PendingUploadQueue::noteFailedTry(const PendingUpload &entry)
{
    Tries &tries = m_tries[entry.audioFilename];
    tries.last = m_clock();
    ++tries.failures;
    if (entry.attemptCount.value_or(0) < attemptLimit) {
        if (const std::optional<QDateTime> due = retryDueAt(entry))
            scheduleRetry(*due);
    }
}

void PendingUploadQueue::scheduleRetry(const QDateTime &at)
{
    m_retryAsked = true;
    if (m_retry.isActive() && m_retryAt <= at)
        return;
    m_retryAt = at;
    const qint64 wait = std::max<qint64>(0, m_clock().msecsTo(at));
    m_retry.start(int(std::min<double>(double(wait) * m_retryTimeScale, double(INT_MAX))));
}

std::optional<QDateTime> PendingUploadQueue::nextRetryAt() const
{
    return m_retry.isActive() ? std::optional<QDateTime>(m_retryAt) : std::nullopt;
}

QStringList PendingUploadQueue::keptIds(bool givenUp) const
{
    QStringList ids;
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it) {
        if (it->givenUp == givenUp && !m_inFlight.contains(it.key()))
            ids.append(it->recordingID);
    }
    ids.sort();
    return ids;
}

QStringList PendingUploadQueue::waitingRecordingIds() const
{
    return keptIds(false);
}

QStringList PendingUploadQueue::givenUpRecordingIds() const
{
    return keptIds(true);
}

PendingUploadQueue::Kept PendingUploadQueue::keptOf(const PendingUpload &record)
{
    return Kept {record.recordingID.value_or(QString()), record.attemptCount.value_or(0) >= attemptLimit};
}

QCoro::Task<> PendingUploadQueue::noteWaiting(QString audioFilename)
{
    QPointer<PendingUploadQueue> self(this);
    const std::optional<PendingUpload> record = co_await m_store.loadApart(audioFilename);
    if (!self || !record || !record->recordingID)
        co_return;
    QHash<QString, Kept> waiting = m_waiting;
    waiting.insert(audioFilename, keptOf(*record));
    setWaiting(std::move(waiting));
}

void PendingUploadQueue::setWaiting(QHash<QString, Kept> waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = std::move(waiting);
    Q_EMIT waitingChanged();
}

QCoro::Task<PendingUploadQueue::Outcome> PendingUploadQueue::retryOne(PendingUpload entry)
{
    const QString audioPath = m_store.pathOf(entry.audioFilename);
    if (m_inFlight.contains(entry.audioFilename))
        co_return Outcome::Skipped;
    QPointer<PendingUploadQueue> self(this);
    // Named, not a braced list in the co_await: GCC 12 cannot build that.
    QStringList name {entry.audioFilename};
    const bool present = (co_await m_store.withAudioApart(std::move(name))).contains(entry.audioFilename);
    if (!self)
        co_return Outcome::Skipped;
    // Sent on its way meanwhile, by a stop or another pass.
    if (m_inFlight.contains(entry.audioFilename))
        co_return Outcome::Skipped;
    if (!present) {
        // A record whose audio is gone can never be uploaded.
        co_await m_store.removeNamedApart(entry.audioFilename);
        co_return Outcome::Skipped;
    }
    const qint64 attempts = entry.attemptCount.value_or(0);
    if (attempts >= attemptLimit)
        co_return Outcome::Skipped;
    if (const std::optional<QDateTime> due = retryDueAt(entry); due && m_clock() < *due) {
        scheduleRetry(*due);
        co_return Outcome::Skipped;
    }

    QString reason = failedReason;
    bool final = false;
    try {
        co_await upload(entry, audioPath, {});
        qCInfo(lcUploadQueue) << "uploaded kept recording" << entry.audioFilename;
        co_return Outcome::Done;
    } catch (const APIError &error) {
        qCInfo(lcUploadQueue) << "retry of" << entry.audioFilename << "failed:" << error.what();
        // Neither a refused sign-in nor silence says anything about this
        // recording: counting them would give it up while the user is away.
        if (error.isAuthRequired())
            co_return Outcome::SignedOut;
        if (!error.httpStatus()) {
            if (self) {
                noteFailedTry(entry);
                Q_EMIT retryFailed(entry.audioFilename, error.message(), false);
            }
            co_return Outcome::Unreachable;
        }
        reason = error.message();
        final = isFinalRefusal(error);
    } catch (const std::exception &error) {
        qCInfo(lcUploadQueue) << "retry of" << entry.audioFilename << "failed:" << error.what();
    }
    if (!self)
        co_return Outcome::Counted;
    if (final) {
        // No retry mends a file larger than the plan allows: it waits for the user.
        const PendingUpload record = co_await giveUp(entry);
        if (!self)
            co_return Outcome::Counted;
        qCWarning(lcUploadQueue) << "the service refused the size of kept recording" << entry.audioFilename;
        if (m_notifications)
            m_notifications->notifyUploadRefused(record.title, reason);
        Q_EMIT retryFailed(entry.audioFilename, reason, true);
        co_return Outcome::Counted;
    }
    // The failed attempt may have stored a new recording id, which must stay.
    PendingUpload record = (co_await m_store.loadApart(entry.audioFilename)).value_or(entry);
    if (!self)
        co_return Outcome::Counted;
    const qint64 count = record.attemptCount.value_or(attempts) + 1;
    record.attemptCount = count;
    record.lastAttemptAt = m_clock();
    co_await m_store.saveApart(record);
    if (!self)
        co_return Outcome::Counted;
    noteFailedTry(record);
    if (count >= attemptLimit) {
        qCWarning(lcUploadQueue) << "gave up on kept recording" << entry.audioFilename;
        if (m_notifications)
            m_notifications->notifyUploadFailed(record.title);
    }
    Q_EMIT retryFailed(entry.audioFilename, reason, count >= attemptLimit);
    co_return Outcome::Counted;
}

} // namespace quillet
