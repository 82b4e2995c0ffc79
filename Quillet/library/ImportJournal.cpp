#include "ImportJournal.h"

#include "APIClient.h"
#include "PrivateFiles.h"

#include "quilletkit/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

Q_LOGGING_CATEGORY(lcImportJournal, "com.quillet.macos.importJournal")

namespace quillet {

namespace json = quilletkit::json;

namespace {
const QString recordSuffix = QStringLiteral(".json");
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 maxRecordBytes = 64 * 1024;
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
    if (QUuid::fromString(key).isNull())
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
    QSaveFile file(pathOf(entry.key));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateFileMode))
        return false;
    file.write(json::serialize(object));
    return file.commit();
}

void ImportJournal::abandon(Entry entry) const
{
    entry.abandoned = true;
    if (!begin(entry))
        qCWarning(lcImportJournal) << "couldn't mark a failed import";
}

void ImportJournal::finish(const QString &key) const
{
    const QString path = pathOf(key);
    if (!path.isEmpty())
        QFile::remove(path);
}

QList<ImportJournal::Entry> ImportJournal::loadAll() const
{
    QList<Entry> entries;
    const QFileInfoList files
        = QDir(m_directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo &info : files) {
        const QString key = info.completeBaseName();
        QFile file(info.filePath());
        if (QUuid::fromString(key).isNull() || info.size() > maxRecordBytes || !file.open(QIODevice::ReadOnly))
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
    const QList<Entry> entries = journal.loadAll();
    for (const Entry &entry : entries) {
        if (!client || !client->hasToken())
            break;
        const bool resume = !entry.abandoned && QFileInfo(entry.sourcePath).isFile();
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
            journal.finish(entry.key);
            qCInfo(lcImportJournal) << (resume ? "finished an interrupted import" : "deleted an empty import");
        } catch (const APIError &error) {
            if (error.httpStatus() == 404) {
                // The recording is gone already: nothing is left to do for it.
                journal.finish(entry.key);
                continue;
            }
            qCInfo(lcImportJournal) << "interrupted import stays for later:" << error.what();
            if (!error.httpStatus() || error.isAuthRequired())
                break; // the rest would fail the same way
        } catch (const std::exception &error) {
            qCInfo(lcImportJournal) << "interrupted import stays for later:" << error.what();
        }
    }
    co_return resumed;
}

} // namespace quillet
