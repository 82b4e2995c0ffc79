/*
 * Keeps a small JSON record beside each recorded audio file and finds both again by the audio's
 * bare name. `save` checks the name, encodes the record and writes it; `load` goes the other way
 * and accepts only a record that names the audio it lies beside. `loadAll` starts from the audio
 * files, so a record without audio is not listed. JSON errors stop inside `save` and `load`, which
 * log them and return false or nothing.
 */
#include "recorder/PendingUpload.h"
#include "capture/DiscardedRecordings.h"

#include "platform/PrivateFiles.h"
#include "platform/RecordFiles.h"

#include "quilletkit/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcPendingUploads, "com.quillet.macos.pendingUploads")

namespace quillet {

namespace json = quilletkit::json;

namespace {

const QString audioSuffix = QStringLiteral(".m4a");
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

qint64 referenceMSecs()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return reference;
}

// Keeps milliseconds as the fraction: 1500 ms after the reference becomes 1.5.
double encodeDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceMSecs()) / 1000.0;
}

QDateTime decodeDate(const json::Object &o, QStringView key, double seconds)
{
    // Beyond about ±300,000 years QDateTime cannot hold the instant.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e13)
        json::fail(o.path().key(key), QStringLiteral("date out of range"));
    // Rounded, not cut, because a decimal fraction may sit just below its millisecond as a double.
    // The range check has to come first: llround has no defined result for NaN or a value too
    // large for its type.
    return QDateTime::fromMSecsSinceEpoch(referenceMSecs() + std::llround(seconds * 1000.0), Qt::UTC);
}

/// One scalar as compact JSON text.
QByteArray scalarText(const QJsonValue &value)
{
    // QJsonDocument holds only an array or object at the top, so the scalar travels in a
    // one-element array and loses the brackets again: ["a"] becomes "a", with quotes and escapes
    // done by Qt.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool hasAudioSuffix(const QString &name)
{
    // The name must be longer than the suffix, so ".m4a" alone fails; "a.M4A" fails on case.
    return name.size() > audioSuffix.size() && name.endsWith(audioSuffix, Qt::CaseSensitive);
}

} // namespace

PendingUpload PendingUpload::fromJson(const json::Object &o)
{
    PendingUpload p;
    p.audioFilename = o.required<QString>(u"audioFilename");
    p.recordingID = o.optional<QString>(u"recordingID");
    p.title = o.required<QString>(u"title");
    p.useCaseRaw = o.required<QString>(u"useCaseRaw");
    p.durationSeconds = o.required<double>(u"durationSeconds");
    p.createdAt = decodeDate(o, u"createdAt", o.required<double>(u"createdAt"));
    p.attemptCount = o.optional<qint64>(u"attemptCount");
    if (const auto last = o.optional<double>(u"lastAttemptAt"))
        p.lastAttemptAt = decodeDate(o, u"lastAttemptAt", *last);
    return p;
}

QByteArray PendingUpload::encode() const
{
    // Written member by member so the file keeps the declaration order.
    QList<QPair<QByteArray, QJsonValue>> members;
    // The file name and the recording id stay first: the upload queue can still pick the id out of
    // a record that was cut short after it.
    members.append({"audioFilename", audioFilename});
    if (recordingID)
        members.append({"recordingID", *recordingID});
    members.append({"title", title});
    members.append({"useCaseRaw", useCaseRaw});
    // May throw json::EncodeError, which `save` catches before anything is written.
    members.append({"durationSeconds", json::encode(durationSeconds, json::Path().key(u"durationSeconds"))});
    members.append({"createdAt", encodeDate(createdAt)});
    if (attemptCount)
        members.append({"attemptCount", *attemptCount});
    if (lastAttemptAt)
        members.append({"lastAttemptAt", encodeDate(*lastAttemptAt)});
    QByteArray out = "{";
    for (const auto &[key, value] : members) {
        // Only the opening brace is there before the first member, so a size above 1 means a comma
        // is due.
        if (out.size() > 1)
            out += ',';
        out += '"' + key + "\":" + scalarText(value);
    }
    return out + '}';
}

PendingUploadStore::PendingUploadStore(QString directory)
    : m_directory(std::move(directory))
{ }

QString PendingUploadStore::defaultDirectory()
{
    // The generic location is shared between applications, hence the folder of our own below it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quillet/Recordings");
}

QString PendingUploadStore::directory() const
{
    if (!m_created) {
        // Set before the attempt, so a failed creation is logged once and not tried again by this
        // store. A copy of the store takes the flag along as it stands.
        m_created = true;
        // A failure shows later as failed reads and writes in the missing folder.
        if (!makePrivateFolder(m_directory))
            qCWarning(lcPendingUploads) << "couldn't create the recordings folder";
    }
    return m_directory;
}

bool PendingUploadStore::isBareName(const QString &name)
{
    // The leading dot rules out ".", ".." and hidden files in one test; dots further in are fine.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString PendingUploadStore::pathOf(const QString &name) const
{
    // A refused name never reaches `directory()`, so it does not create the folder either.
    return isBareName(name) ? directory() + QLatin1Char('/') + name : QString();
}

QString PendingUploadStore::recordPathFor(const QString &audioPath)
{
    const QFileInfo info(audioPath);
    // Only the last suffix is dropped: "a.b.m4a" gives "a.b.json". The path is not checked here;
    // the methods of this class rule out an empty one first.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".json");
}

bool PendingUploadStore::save(const PendingUpload &upload) const
{
    if (!isBareName(upload.audioFilename) || !hasAudioSuffix(upload.audioFilename)) {
        qCWarning(lcPendingUploads) << "refused to write a record for a name that is not a bare audio file name";
        return false;
    }
    QByteArray bytes;
    try {
        bytes = upload.encode();
    } catch (const json::EncodeError &) {
        qCWarning(lcPendingUploads) << "couldn't encode the record of" << upload.audioFilename;
        return false;
    }
    QString error;
    if (!platform::writePrivateRecord(recordPathFor(pathOf(upload.audioFilename)), bytes, &error)) {
        qCWarning(lcPendingUploads) << "couldn't write the record of" << upload.audioFilename << error;
        return false;
    }
    return true;
}

void PendingUploadStore::removeAudio(const QString &audioPath) const
{
    if (audioPath.isEmpty())
        return;
    // The audio goes first. If the application ended between the two steps, a record without audio
    // would remain, which the upload queue clears away; audio without a record would be adopted
    // and uploaded again at a later run.
    QFile::remove(audioPath);
    platform::removeRecord(recordPathFor(audioPath));
}

void PendingUploadStore::removeNamed(const QString &audioFilename) const
{
    const QString path = pathOf(audioFilename);
    if (path.isEmpty()) {
        qCWarning(lcPendingUploads) << "refused to delete a name that is not a bare file name";
        return;
    }
    removeAudio(path);
}

QSet<QString> PendingUploadStore::withAudio(const QStringList &names) const
{
    QSet<QString> present;
    for (const QString &name : names) {
        const QString path = pathOf(name);
        // Names that are not bare have an empty path and drop out without a warning.
        if (!path.isEmpty() && platform::fileExists(path))
            present.insert(name);
    }
    return present;
}

std::optional<PendingUpload> PendingUploadStore::load(const QString &audioFilename) const
{
    const QString audioPath = pathOf(audioFilename);
    if (audioPath.isEmpty())
        return std::nullopt;
    bool oversized = false;
    // A missing record is normal and returns nothing in silence; only an oversized one is worth a
    // warning.
    const std::optional<QByteArray> bytes = platform::readRecord(recordPathFor(audioPath), maxRecordBytes, &oversized);
    if (oversized)
        qCWarning(lcPendingUploads) << "skipped an oversized record beside" << audioFilename;
    if (!bytes)
        return std::nullopt;
    try {
        PendingUpload upload = json::decodeBytes<PendingUpload>(*bytes);
        // The record's name later chooses what is uploaded and deleted, so it
        // must be the audio file it was found beside, nothing else.
        if (upload.audioFilename != audioFilename) {
            qCWarning(lcPendingUploads) << "skipped a record that names another file, beside" << audioFilename;
            return std::nullopt;
        }
        return upload;
    } catch (const json::DecodeError &error) {
        // Also reached for a date out of range. The queue then treats the audio as if it had no
        // record, so one bad file does not stop the rest from loading.
        qCWarning(lcPendingUploads) << "skipped an unreadable record beside" << audioFilename << error.describe();
        return std::nullopt;
    }
}

QList<PendingUpload> PendingUploadStore::loadAll() const
{
    const QDir dir(directory());
    if (!dir.exists())
        return {};
    QList<PendingUpload> uploads;
    // Listed unsorted because the order comes from the records' dates below.
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        // Audio the user threw away is never uploaded, even with a record.
        if (!hasAudioSuffix(name) || discardedRecordings::isMarked(dir.filePath(name)))
            continue;
        if (auto upload = load(name))
            uploads.append(std::move(*upload));
    }
    std::stable_sort(uploads.begin(), uploads.end(),
        [](const PendingUpload &a, const PendingUpload &b) { return a.createdAt < b.createdAt; });
    return uploads;
}

QString defaultRecordingTitle(quilletkit::UseCaseType useCase, const QDateTime &startedAt)
{
    // The time is shown in the zone `startedAt` carries, so pass local time to show the user's
    // clock. AP selects the 12-hour form: 21:07 reads "9:07 PM" in English.
    return quilletkit::meta(useCase).label + QStringLiteral(" — ")
        + QLocale().toString(startedAt, QStringLiteral("MMM d, h:mm AP"));
}

} // namespace quillet
