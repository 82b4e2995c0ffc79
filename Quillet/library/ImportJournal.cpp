#include "library/ImportJournal.h"

#include "service/APIClient.h"
#include "platform/Background.h"
#include "platform/PrivateFiles.h"
#include "platform/RecordFiles.h"

#include "quilletkit/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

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
            entry.recordingId = o.required<QString>(u"recordingId");
            entry.sourcePath = o.required<QString>(u"sourcePath");
            entry.durationSeconds = o.required<double>(u"durationSeconds");
            entry.abandoned = o.value<bool>(u"abandoned", false);
            if (!entry.recordingId.isEmpty())
                entries.append(entry);
        } catch (const std::exception &error) {
            qCWarning(lcImportJournal) << "skipped an unreadable import record:" << error.what();
        }
    }
    return entries;
}

QCoro::Task<int> ImportJournal::resumeAll(ImportJournal journal, APIClient &api)
{
    QPointer<APIClient> client(&api);
    int resumed = 0;
    const QList<Entry> entries = co_await journal.loadAllApart();
    for (const Entry &entry : entries) {
        if (!client || !client->hasToken())
            break;
        const bool resume = !entry.abandoned && QFileInfo(entry.sourcePath).isFile();
        bool settled = false;
        bool stop = false;
        try {
            if (resume) {
                co_await client->uploadRecordingAudio(entry.recordingId, entry.sourcePath, entry.durationSeconds);
                try {
                    co_await client->processRecording(entry.recordingId);
                } catch (...) {
                    // The audio is there; processing can be asked for again from the recording's page.
                }
                ++resumed;
            } else {
                co_await client->deleteRecording(entry.recordingId);
            }
            settled = true;
            qCInfo(lcImportJournal) << (resume ? "finished an interrupted import" : "deleted an empty import");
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
