#include "live/LocalRecordingBackup.h"

#include "live/BackupWriter.h"
#include "platform/PrivateFiles.h"
#include "platform/RecordFiles.h"
#include "platform/WriteFailure.h"

#include "quilletkit/WireVocabulary.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLiveBackup, "com.quillet.macos.liveBackup")

namespace quillet {

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Runs on the backup's writer thread only: a busy disk can hold a small
// file's write for seconds.
bool writeManifest(const LiveRecordingBackupManifest &manifest)
{
    return platform::writePrivateRecord(LocalRecordingBackup::manifestPath(manifest.id), manifest.toJson());
}

std::atomic<int> lookupDelayMs = 0;

// A look-up of the backups on disk, as slow as `setLookupDelay` makes it.
void lookUp()
{
    if (const int delay = lookupDelayMs.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

std::optional<qint64> fileSize(const QString &path)
{
    lookUp();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

} // namespace

QString liveRecordingTitle(const QString &useCaseWire, const QDateTime &when)
{
    const auto useCase
        = quilletkit::fromWire<quilletkit::UseCaseType>(useCaseWire).value_or(quilletkit::UseCaseType::general);
    return quilletkit::meta(useCase).label + QStringLiteral(" · ")
        + QLocale::system().toString(when.time(), QStringLiteral("h:mm AP"));
}

double LiveRecordingBackupManifest::referenceSeconds(const QDateTime &when)
{
    return double(referenceDate().msecsTo(when)) / 1000.0;
}

QByteArray LiveRecordingBackupManifest::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id.toString(QUuid::WithoutBraces).toUpper());
    if (recordingId)
        o.insert(u"recordingId", *recordingId);
    o.insert(u"title", title);
    o.insert(u"useCaseType", useCaseType);
    o.insert(u"sampleRate", sampleRate);
    o.insert(u"channels", channels);
    o.insert(u"createdAt", createdAt);
    o.insert(u"durationSeconds", durationSeconds);
    o.insert(u"finalized", finalized);
    if (unsent)
        o.insert(u"unsent", true);
    if (unconfirmed)
        o.insert(u"unconfirmed", true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QString> LiveRecordingBackupManifest::audioProblem() const
{
    if (channels != 1 && channels != 2)
        return QStringLiteral("%1 channels, where 1 or 2 are read").arg(channels);
    if (!(sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
        return QStringLiteral("a sample rate of %1 Hz, outside 8000–192000").arg(sampleRate);
    return std::nullopt;
}

std::optional<LiveRecordingBackupManifest> LiveRecordingBackupManifest::fromJson(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(u"id");
    const QJsonValue recordingId = o.value(u"recordingId");
    const QJsonValue title = o.value(u"title");
    const QJsonValue useCase = o.value(u"useCaseType");
    const QJsonValue sampleRate = o.value(u"sampleRate");
    const QJsonValue channels = o.value(u"channels");
    const QJsonValue createdAt = o.value(u"createdAt");
    const QJsonValue duration = o.value(u"durationSeconds");
    const QJsonValue finalized = o.value(u"finalized");
    const QJsonValue unsent = o.value(u"unsent");
    const QJsonValue unconfirmed = o.value(u"unconfirmed");
    if (!id.isString() || !title.isString() || !useCase.isString() || !sampleRate.isDouble() || !channels.isDouble()
        || !createdAt.isDouble() || !duration.isDouble() || !finalized.isBool())
        return std::nullopt;
    if (!recordingId.isUndefined() && !recordingId.isNull() && !recordingId.isString())
        return std::nullopt;
    if (!unsent.isUndefined() && !unsent.isNull() && !unsent.isBool())
        return std::nullopt;
    const double channelCount = channels.toDouble();
    if (channelCount != std::floor(channelCount) || std::fabs(channelCount) > 1e9)
        return std::nullopt;
    LiveRecordingBackupManifest m;
    m.id = QUuid::fromString(id.toString());
    // The id names the files: anything but a UUID is not ours.
    if (m.id.isNull())
        return std::nullopt;
    if (recordingId.isString())
        m.recordingId = recordingId.toString();
    m.title = title.toString();
    m.useCaseType = useCase.toString();
    m.sampleRate = sampleRate.toDouble();
    m.channels = int(channelCount);
    m.createdAt = createdAt.toDouble();
    m.durationSeconds = duration.toDouble();
    m.finalized = finalized.toBool();
    m.unsent = unsent.isBool() && unsent.toBool();
    // Only a mark written as false, or none (an earlier build's), says the
    // service confirmed the audio; any other value is a damaged mark.
    m.unconfirmed = unconfirmed.isBool() ? unconfirmed.toBool() : !unconfirmed.isUndefined();
    if (const auto problem = m.audioProblem()) {
        qCWarning(lcLiveBackup).noquote() << "A live backup was refused:" << *problem;
        return std::nullopt;
    }
    return m;
}

namespace {
QMutex inUseLock;
QSet<QUuid> inUse;
} // namespace

bool LocalRecordingBackup::isInUse(const QUuid &id)
{
    const QMutexLocker lock(&inUseLock);
    return inUse.contains(id);
}

namespace {
std::atomic<int> diskDelayMs = 0;
} // namespace

void LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds delay)
{
    diskDelayMs = int(delay.count());
}

void LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds delay)
{
    lookupDelayMs = int(delay.count());
}

struct LocalRecordingBackup::Files
{
    std::unique_ptr<QFile> handle;
    LiveRecordingBackupManifest manifest;
    bool closed = false;
    qint64 written = 0; // bytes in the PCM file

    /// Writes the bytes at the end of the PCM file; the error number when
    /// not all of them got there, after cutting the file back to whole
    /// samples, so that the audio after a gap keeps its sample boundaries.
    int write(const char *data, qint64 length)
    {
        if (const int delay = diskDelayMs.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const int fd = handle->handle();
        qint64 done = 0;
        int error = 0;
        while (done < length && error == 0) {
            const ssize_t n = ::write(fd, data + done, size_t(length - done));
            if (n > 0)
                done += n;
            else if (n == 0 || errno != EINTR)
                error = n < 0 ? errno : EIO;
        }
        written += done;
        if (error == 0)
            return 0;
        const qint64 frame = qint64(manifest.channels) * 2;
        if (const qint64 torn = frame > 0 ? written % frame : 0) {
            if (::ftruncate(fd, written - torn) == 0 && ::lseek(fd, written - torn, SEEK_SET) >= 0)
                written -= torn;
        }
        return error;
    }
};

/// The first failed write of a backup, set by the writer's thread.
struct LocalRecordingBackup::Gap
{
    mutable std::mutex lock;
    std::optional<QString> reason; // lock
};

namespace {
// What the ring holds when the disk stalls: seconds of audio at the backup's
// rate. A disk that stalls for a minute costs the backup nothing, with room
// left for what was queued when it stalled.
constexpr double ringSeconds = 75;
} // namespace

LocalRecordingBackup::LocalRecordingBackup(LiveRecordingBackupManifest manifest, std::unique_ptr<QFile> handle)
    : m_snapshot(manifest)
    , m_files(std::make_shared<Files>())
    , m_gap(std::make_shared<Gap>())
{
    m_files->handle = std::move(handle);
    m_files->manifest = std::move(manifest);
    const auto bytesPerSecond = qint64(m_snapshot.sampleRate) * m_snapshot.channels * 2;
    m_writer = std::make_unique<BackupWriter>(
        qint64(double(bytesPerSecond) * ringSeconds), [files = m_files, gap = m_gap](const char *data, qint64 size) {
            if (files->closed || !files->handle)
                return;
            // Later blocks are still tried: a disk that has room again takes them.
            if (const int error = files->write(data, size)) {
                const std::lock_guard lock(gap->lock);
                if (!gap->reason) {
                    gap->reason = platform::writeFailureReason(error);
                    qCWarning(lcLiveBackup).noquote() << "couldn't write the live backup:" << *gap->reason;
                }
            }
        });
    const QMutexLocker lock(&inUseLock);
    inUse.insert(m_snapshot.id);
}

LocalRecordingBackup::~LocalRecordingBackup()
{
    // Queued writes finish before the files count as free.
    m_writer.reset();
    const QMutexLocker lock(&inUseLock);
    inUse.remove(m_snapshot.id);
}

std::shared_ptr<LocalRecordingBackup> LocalRecordingBackup::create(
    std::optional<QString> recordingId, QString title, QString useCaseType, double sampleRate, int channels)
{
    LiveRecordingBackupManifest manifest;
    manifest.id = QUuid::createUuid();
    manifest.recordingId = std::move(recordingId);
    manifest.title = std::move(title);
    manifest.useCaseType = std::move(useCaseType);
    manifest.sampleRate = sampleRate;
    manifest.channels = channels;
    manifest.createdAt = LiveRecordingBackupManifest::referenceSeconds(QDateTime::currentDateTimeUtc());
    // Until the service's "done" says otherwise, it may lack any of the audio.
    manifest.unconfirmed = true;
    if (manifest.audioProblem())
        return nullptr;
    lookUp();
    auto handle = std::make_unique<QFile>(pcmPath(manifest.id));
    // NewOnly: a fresh UUID never names an existing file; refuse to reuse one.
    // Unbuffered: each block reaches the system at once, so a crash loses none.
    if (!handle->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, privateFileMode)) {
        QFile::remove(pcmPath(manifest.id));
        return nullptr;
    }
    std::shared_ptr<LocalRecordingBackup> backup(new LocalRecordingBackup(manifest, std::move(handle)));
    // The writer's first job, so the manifest is on disk before any audio
    // and before the final one that finalize writes.
    backup->m_writer->post([manifest] { writeManifest(manifest); });
    return backup;
}

void LocalRecordingBackup::append(const char *data, qint64 size)
{
    m_writer->push(data, size);
}

void LocalRecordingBackup::finalize(double durationSeconds, bool unsent)
{
    m_writer->post([files = m_files, durationSeconds, unsent] {
        if (files->closed)
            return;
        files->manifest.finalized = true;
        files->manifest.durationSeconds = durationSeconds;
        files->manifest.unsent = files->manifest.unsent || unsent;
        if (files->handle) {
            files->handle->flush();
            files->handle->close();
            files->handle.reset();
        }
        writeManifest(files->manifest);
    });
}

void LocalRecordingBackup::confirm()
{
    m_writer->post([files = m_files] {
        if (files->closed || !files->manifest.unconfirmed)
            return;
        files->manifest.unconfirmed = false;
        writeManifest(files->manifest);
    });
}

void LocalRecordingBackup::discard()
{
    m_writer->post([files = m_files] {
        files->closed = true;
        if (files->handle) {
            files->handle->close();
            files->handle.reset();
        }
        QFile::remove(pcmPath(files->manifest.id));
        QFile::remove(manifestPath(files->manifest.id));
    });
}

void LocalRecordingBackup::waitForWrites()
{
    m_writer->waitForIdle();
}

bool LocalRecordingBackup::waitForWrites(std::chrono::milliseconds bound)
{
    return m_writer->waitForIdle(bound);
}

qint64 LocalRecordingBackup::droppedBytes() const
{
    return m_writer->droppedBytes();
}

std::optional<QString> LocalRecordingBackup::gapReason() const
{
    {
        const std::lock_guard lock(m_gap->lock);
        if (m_gap->reason)
            return m_gap->reason;
    }
    if (droppedBytes() > 0)
        return platform::diskTooSlowReason();
    return std::nullopt;
}

QString LocalRecordingBackup::pcmPath() const
{
    return pcmPath(m_snapshot.id);
}

QString LocalRecordingBackup::directory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quillet/LiveBackups");
    makePrivateFolder(path);
    return path;
}

static QString baseName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

/// The backup a file of the folder is named after: none unless the name is
/// a backup's (a canonical upper-case UUID and `suffix`).
static std::optional<QUuid> backupNamed(const QString &fileName, QStringView suffix)
{
    const QFileInfo info(fileName);
    if (info.suffix() != suffix)
        return std::nullopt;
    const QString base = info.completeBaseName();
    const QUuid id = QUuid::fromString(base);
    if (id.isNull() || baseName(id) != base)
        return std::nullopt;
    return id;
}

/// A backup without a manifest that can be read, as far as its audio tells:
/// the format live recordings write, no recording of the service (recovering
/// it makes one), a title of the time its audio began, and nothing known of
/// the service's confirmation. None unless audio lies in the folder for `id`.
static std::optional<LiveRecordingBackupManifest> manifestFromAudio(const QUuid &id)
{
    const QFileInfo pcm(LocalRecordingBackup::pcmPath(id));
    if (!pcm.isFile() || pcm.size() <= 0)
        return std::nullopt;
    const QDateTime began = pcm.birthTime().isValid() ? pcm.birthTime() : pcm.lastModified();
    const QString useCase = quilletkit::toWire(quilletkit::UseCaseType::general);
    LiveRecordingBackupManifest manifest;
    manifest.id = id;
    manifest.title = liveRecordingTitle(useCase, began.toLocalTime());
    manifest.useCaseType = useCase;
    manifest.createdAt = LiveRecordingBackupManifest::referenceSeconds(began);
    manifest.unconfirmed = true;
    qCWarning(lcLiveBackup).noquote()
        << "A live backup has no manifest that can be read; its audio is offered as it is";
    return manifest;
}

QString LocalRecordingBackup::pcmPath(const QUuid &id)
{
    return directory() + u'/' + baseName(id) + QStringLiteral(".pcm");
}

QString LocalRecordingBackup::manifestPath(const QUuid &id)
{
    return directory() + u'/' + baseName(id) + QStringLiteral(".json");
}

QList<LiveRecordingBackupManifest> LocalRecordingBackup::listAll()
{
    const QDir dir(directory());
    if (!dir.exists())
        return {};
    QList<LiveRecordingBackupManifest> kept;
    QSet<QUuid> listed;
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &entry : entries) {
        // A manifest speaks only for the audio named as it is: one naming
        // another backup would hide its own audio and claim another's.
        const auto named = backupNamed(entry, u"json");
        if (!named)
            continue;
        lookUp();
        QFile file(dir.filePath(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto manifest = LiveRecordingBackupManifest::fromJson(file.readAll());
        if (manifest && manifest->id != *named) {
            qCWarning(lcLiveBackup).noquote() << "A live backup's manifest names another backup";
            manifest.reset();
        }
        // A damaged manifest (cut short, overwritten) must not hide the audio beside it.
        if (!manifest)
            manifest = manifestFromAudio(*named);
        if (!manifest)
            continue;
        const auto size = fileSize(pcmPath(manifest->id));
        if (!size || *size <= 0) {
            // A live recording of this run still writes it: empty only
            // because its first audio has not come yet.
            if (!isInUse(manifest->id))
                remove(manifest->id);
            continue;
        }
        listed.insert(manifest->id);
        kept.append(*manifest);
    }
    // Audio whose manifest was never written (a crash as the recording
    // began) is listed from itself; one of this run is still being written.
    for (const QString &entry : entries) {
        const auto named = backupNamed(entry, u"pcm");
        if (!named || listed.contains(*named) || isInUse(*named))
            continue;
        lookUp();
        if (const auto manifest = manifestFromAudio(*named)) {
            listed.insert(manifest->id);
            kept.append(*manifest);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    return kept;
}

double LocalRecordingBackup::effectiveDuration(const LiveRecordingBackupManifest &manifest)
{
    if (manifest.durationSeconds > 0)
        return manifest.durationSeconds;
    const double size = double(fileSize(pcmPath(manifest.id)).value_or(0));
    const double rate = double(manifest.channels) * manifest.sampleRate * 2.0;
    return rate > 0 ? size / rate : 0;
}

bool LocalRecordingBackup::rewriteManifest(const LiveRecordingBackupManifest &manifest)
{
    return writeManifest(manifest);
}

void LocalRecordingBackup::remove(const QUuid &id)
{
    lookUp();
    QFile::remove(pcmPath(id));
    QFile::remove(manifestPath(id));
}

QByteArray LocalRecordingBackup::wavHeader(qint64 dataLength, qint64 sampleRate, qint64 channels, qint64 bits)
{
    QByteArray h(44, '\0');
    auto *p = reinterpret_cast<uchar *>(h.data());
    const auto put32 = [&](int at, qint64 v) { qToLittleEndian<quint32>(quint32(quint64(v)), p + at); };
    const auto put16 = [&](int at, qint64 v) { qToLittleEndian<quint16>(quint16(quint64(v)), p + at); };
    memcpy(p, "RIFF", 4);
    put32(4, dataLength + 36);
    memcpy(p + 8, "WAVE", 4);
    memcpy(p + 12, "fmt ", 4);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, sampleRate);
    put32(28, sampleRate * channels * bits / 8);
    put16(32, channels * bits / 8);
    put16(34, bits);
    memcpy(p + 36, "data", 4);
    put32(40, dataLength);
    return h;
}

bool LocalRecordingBackup::exportWAV(const LiveRecordingBackupManifest &manifest, const QString &destination)
{
    const auto size = fileSize(pcmPath(manifest.id));
    if (!size || *size < 1)
        return false;
    // A damaged manifest must not overflow the header's fields: the format is
    // checked again here, and the data must fit the 32-bit sizes of a WAV file.
    if (const auto problem = manifest.audioProblem()) {
        qCWarning(lcLiveBackup).noquote() << "A live backup was not exported:" << *problem;
        return false;
    }
    if (*size > qint64(std::numeric_limits<quint32>::max()) - 36) {
        qCWarning(lcLiveBackup).noquote()
            << "A live backup was not exported: its audio is larger than a WAV file holds";
        return false;
    }
    const auto rate = qint64(manifest.sampleRate);
    QFile::remove(destination);
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (out.write(wavHeader(*size, rate, manifest.channels, 16)) != 44)
        return false;
    QFile in(pcmPath(manifest.id));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray piece = in.read(1024 * 1024);
        if (piece.isEmpty())
            break;
        if (const int delay = diskDelayMs.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (out.write(piece) != piece.size())
            return false;
    }
    return out.flush();
}

} // namespace quillet
