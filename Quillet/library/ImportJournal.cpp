#include "library/ImportJournal.h"

#include "service/APIClient.h"
#include "platform/Background.h"
#include "platform/PrivateFiles.h"
#include "platform/RecordFiles.h"

#include "quilletkit/Json.h"
#include "quilletkit/WireVocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcImportJournal, "com.quillet.macos.importJournal")

namespace quillet {

namespace json = quilletkit::json;

namespace {
const QString recordSuffix = QStringLiteral(".json");
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

/// Whether `key` is a key as `begin` makes them: a UUID in lower case without
/// braces, and nothing else. Qt reads a UUID from the start of a longer
/// text, so a copy ("<key> (copy)", "<key>.bak") would otherwise pass.
bool isKey(const QString &key)
{
    const QUuid id = QUuid::fromString(key);
    return !id.isNull() && id.toString(QUuid::WithoutBraces) == key;
}
} // namespace

ImportJournal::ImportJournal(QString directory)
    : m_directory(std::move(directory))
{ }

QString ImportJournal::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillet/Imports");
}

QString ImportJournal::pathOf(const QString &key) const
{
    // Keys are UUIDs this class made; anything else never names a file.
    if (!isKey(key))
        return {};
    return m_directory + u'/' + key + recordSuffix;
}

bool ImportJournal::Entry::sourceUnchanged() const
{
    if (!sourceSize || !sourceModifiedMs)
        return false;
    const QFileInfo info(sourcePath);
    return info.isFile() && info.size() == *sourceSize && info.lastModified().toMSecsSinceEpoch() == *sourceModifiedMs;
}

bool ImportJournal::begin(Entry &entry) const
{
    if (entry.key.isEmpty())
        entry.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!makePrivateFolder(m_directory))
        return false;
    const QJsonObject object = json::Writer()
                                   .set(u"recordingId", entry.recordingId)
                                   .set(u"sourcePath", entry.sourcePath)
                                   .set(u"durationSeconds", entry.durationSeconds)
                                   .set(u"abandoned", entry.abandoned)
                                   .set(u"account", entry.account)
                                   .set(u"sourceSize", entry.sourceSize)
                                   .set(u"sourceModifiedMs", entry.sourceModifiedMs)
                                   .set(u"uploaded", entry.uploaded)
                                   .take();
    // The record names the user's own file: theirs alone to read.
    return platform::writePrivateRecord(pathOf(entry.key), json::serialize(object));
}

void ImportJournal::finish(const QString &key) const
{
    const QString path = pathOf(key);
    if (!path.isEmpty())
        platform::removeRecord(path);
}

QCoro::Task<ImportJournal::Entry> ImportJournal::beginApart(Entry entry) const
{
    auto write = [journal = *this, entry = std::move(entry)]() mutable {
        if (!journal.begin(entry))
            qCWarning(lcImportJournal) << "couldn't write the record of an import";
        return entry;
    };
    co_return co_await inBackground(std::move(write));
}

QCoro::Task<> ImportJournal::finishApart(QString key) const
{
    auto remove = [journal = *this, key = std::move(key)] { journal.finish(key); };
    co_await inBackground(std::move(remove));
}

QCoro::Task<QList<ImportJournal::Entry>> ImportJournal::loadAllApart() const
{
    auto read = [journal = *this] { return journal.loadAll(); };
    co_return co_await inBackground(std::move(read));
}

QList<ImportJournal::Entry> ImportJournal::loadAll() const
{
    QList<Entry> entries;
    const QFileInfoList files
        = QDir(m_directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo &info : files) {
        // Only a record under the name `begin` gave it is an import: a
        // leftover or a copy of a settled one would upload into, or delete,
        // a finished recording.
        const QString name = info.fileName();
        if (!name.endsWith(recordSuffix))
            continue;
        const QString key = name.chopped(recordSuffix.size());
        QFile file(info.filePath());
        if (!isKey(key) || info.size() > maxRecordBytes || !file.open(QIODevice::ReadOnly))
            continue;
        try {
            const json::Object o(json::parse(file.readAll()), {});
            Entry entry;
            entry.key = key;
            // A record naming no recording is loaded all the same, for
            // `resumeAll` to remove: there is nothing it could settle.
            entry.recordingId = o.value<QString>(u"recordingId", {});
            entry.sourcePath = o.required<QString>(u"sourcePath");
            entry.durationSeconds = o.required<double>(u"durationSeconds");
            entry.abandoned = o.value<bool>(u"abandoned", false);
            // Records of earlier versions name neither account nor file.
            entry.account = o.value<QString>(u"account", {});
            entry.sourceSize = o.optional<qint64>(u"sourceSize");
            entry.sourceModifiedMs = o.optional<qint64>(u"sourceModifiedMs");
            entry.uploaded = o.value<bool>(u"uploaded", false);
            entries.append(entry);
        } catch (const std::exception &error) {
            qCWarning(lcImportJournal) << "skipped an unreadable import record:" << error.what();
        }
    }
    return entries;
}

QCoro::Task<int> ImportJournal::resumeAll(ImportJournal journal, APIClient &api, QString account)
{
    QPointer<APIClient> client(&api);
    int resumed = 0;
    const QList<Entry> entries = co_await journal.loadAllApart();
    // What each entry's file is now, looked at on a worker: a file on a slow
    // or gone network share would hold the interface thread.
    struct Source
    {
        bool present = false;
        bool unchanged = false;
    };
    auto lookAtSources = [entries] {
        QList<Source> sources;
        sources.reserve(entries.size());
        for (const Entry &entry : entries)
            sources.append({QFileInfo(entry.sourcePath).isFile(), entry.sourceUnchanged()});
        return sources;
    };
    const QList<Source> sources = co_await inBackground(std::move(lookAtSources));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        const Source &source = sources.at(i);
        if (entry.recordingId.isEmpty()) {
            co_await journal.finishApart(entry.key);
            continue;
        }
        if (!client || !client->hasToken() || account.isEmpty())
            break;
        // Another account's import waits for that account: this one's token
        // must neither upload into nor delete its recording.
        if (!entry.account.isEmpty() && entry.account != account)
            continue;
        enum class Step { Upload, Process, Delete, Leave };
        Step step = Step::Leave;
        if (entry.account.isEmpty()) {
            // Written before records said whose they were and which file they
            // took: nothing is sent on its word.
            step = Step::Leave;
        } else if (entry.uploaded) {
            step = Step::Process;
        } else if (entry.abandoned || !source.present) {
            step = Step::Delete;
        } else if (source.unchanged) {
            step = Step::Upload;
        }
        // Otherwise the file changed since: it is not the audio the user
        // imported, and the recording is left as the service holds it.
        bool settled = false;
        bool stop = false;
        try {
            if (step != Step::Leave) {
                // The record may be behind the service: a kill (or a record
                // that could not be rewritten) between the upload's answer and
                // the record's rewrite. The recording's status tells.
                const ProcessingStatus status = co_await client->getProcessingStatus(entry.recordingId);
                if (!client)
                    break;
                const auto known = quilletkit::fromWire<quilletkit::RecordingStatus>(status.status);
                if (known && *known != quilletkit::RecordingStatus::uploaded) {
                    // Its audio is in and being processed, or done: nothing to send.
                    step = Step::Leave;
                } else if (status.durationSeconds.value_or(0) > 0 && step != Step::Process) {
                    // The audio went up (only the upload gives a duration): ask for processing.
                    step = Step::Process;
                } else if (step == Step::Delete && !entry.abandoned && entry.durationSeconds <= 0) {
                    // No duration tells whether the audio went up: a recording
                    // that may hold it is never deleted.
                    step = Step::Leave;
                }
            }
            switch (step) {
            case Step::Upload: {
                co_await client->uploadRecordingAudio(entry.recordingId, entry.sourcePath, entry.durationSeconds);
                ++resumed;
                // A refused processing request must not send the audio a second time.
                Entry uploaded = entry;
                uploaded.uploaded = true;
                co_await journal.beginApart(std::move(uploaded));
                if (!client)
                    throw std::runtime_error("client gone");
                co_await client->processRecording(entry.recordingId);
                break;
            }
            case Step::Process:
                co_await client->processRecording(entry.recordingId);
                ++resumed;
                break;
            case Step::Delete:
                co_await client->deleteRecording(entry.recordingId);
                break;
            case Step::Leave:
                break;
            }
            settled = true;
            qCInfo(lcImportJournal) << "settled an interrupted import";
        } catch (const APIError &error) {
            // A 404: the recording is gone already, nothing is left to do for it.
            settled = error.httpStatus() == 404;
            if (!settled) {
                qCInfo(lcImportJournal) << "interrupted import stays for later:" << error.what();
                stop = !error.httpStatus() || error.isAuthRequired(); // the rest would fail the same way
            }
        } catch (const std::exception &error) {
            qCInfo(lcImportJournal) << "interrupted import stays for later:" << error.what();
        }
        if (settled)
            co_await journal.finishApart(entry.key);
        if (stop)
            break;
    }
    co_return resumed;
}

} // namespace quillet
