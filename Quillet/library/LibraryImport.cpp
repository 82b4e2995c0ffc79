#include "library/LibraryImport.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <utility>

#include <quilletkit/MediaTypes.h>

#include "service/APIClient.h"
#include "service/APIError.h"
#include "platform/Background.h"
#include "library/ImportJournal.h"
#include "library/LibraryModel.h"
#include "library/LibraryRequest.h"
#include "library/MediaDuration.h"
#include "platform/SavedFiles.h"

Q_LOGGING_CATEGORY(lcLibrary, "com.quillet.macos.library")

namespace quillet {
namespace {

// The file name without its last extension; a leading dot is part of the name.
QString titleFromFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

LibraryImport::LibraryImport(LibraryModel &list, QObject *parent, FolderLookup lookUpFolder)
    : QObject(parent)
    , m_list(list)
    , m_importFolder(QUrl::fromLocalFile(QDir::homePath()))
{
    if (!lookUpFolder)
        lookUpFolder = [] { return platform::saveFolder(QStandardPaths::DownloadLocation); };
    QCoro::connect(lookUpImportFolder(std::move(lookUpFolder)), this, [] {});
}

QCoro::Task<> LibraryImport::lookUpImportFolder(FolderLookup lookUp)
{
    QPointer<LibraryImport> self(this);
    const QString folder = co_await inBackground(std::move(lookUp));
    if (!self || folder.isEmpty())
        co_return;
    const QUrl url = QUrl::fromLocalFile(folder);
    if (url == m_importFolder)
        co_return;
    m_importFolder = url;
    Q_EMIT importFolderChanged();
}

LibraryImport::~LibraryImport() = default;

void LibraryImport::setImportError(const QString &message)
{
    if (m_importError == message)
        return;
    m_importError = message;
    Q_EMIT importErrorChanged();
}

void LibraryImport::setImporting(bool importing)
{
    if (std::exchange(m_importing, importing) != importing)
        Q_EMIT isImportingChanged();
}

QString LibraryImport::importTitle()
{
    return tr("Import audio file");
}

QString LibraryImport::importFilterName()
{
    return tr("Audio files");
}

QStringList LibraryImport::importMediaTypes()
{
    // Every file whose type is audio, whatever its name's case; a dropped
    // video file is still imported.
    return {QStringLiteral("audio/*")};
}

void LibraryImport::setShowFileImporter(bool show)
{
    if (m_showFileImporter == show)
        return;
    m_showFileImporter = show;
    Q_EMIT showFileImporterChanged();
}

void LibraryImport::setFileChooser(FileChooser *chooser)
{
    if (m_fileChooser)
        disconnect(m_fileChooser, nullptr, this, nullptr);
    m_fileChooser = chooser;
    if (!chooser)
        return;
    connect(chooser, &FileChooser::chosen, this, &LibraryImport::importUrl);
    connect(chooser, &FileChooser::unavailable, this, [this] { setShowFileImporter(true); });
}

void LibraryImport::chooseFileToImport()
{
    if (!m_fileChooser)
        setFileChooser(new PortalFileChooser(this));
    if (m_showFileImporter || m_fileChooser->isOpen())
        return;
    m_fileChooser->chooseFileToOpen(
        {importTitle(), {{importFilterName(), {}, importMediaTypes()}}, m_importFolder.toLocalFile()});
}

QCoro::Task<> LibraryImport::importFile(QUrl url)
{
    const QString path = url.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    QString failureText
        = QStringLiteral("We couldn't import ") + quotedName(fileName) + QStringLiteral(". Please try again.");
    // The import runs to its end also when the screen goes meanwhile (the
    // user left the library): it holds what it needs itself, and touches
    // the screen's models only while they are there.
    QPointer<LibraryImport> self(this);
    QPointer<APIClient> api = m_list.client();
    const AppState *state = m_list.appState();
    const QString account = state && state->user() ? state->user()->id : QString();
    if (!api || path.isEmpty()) {
        setImportError(failureText);
        co_return;
    }
    setImporting(true);
    // The end of this import, with the failure to tell, if any.
    const auto done = [self](const QString &failure = {}) {
        if (!self)
            return;
        if (!failure.isEmpty())
            self->setImportError(failure);
        self->setImporting(false);
    };
    struct Source
    {
        bool readable = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
    };
    auto lookAtFile = [path] {
        const QFileInfo info(path);
        return Source {info.isFile() && info.isReadable(), info.size(), info.lastModified().toMSecsSinceEpoch()};
    };
    const Source source = co_await inBackground(std::move(lookAtFile));
    if (!source.readable) {
        done(failureText);
        co_return;
    }
    const double duration = co_await readMediaDuration(path);

    CreateRecordingBody body;
    body.title = titleFromFileName(fileName);
    body.useCaseType = quilletkit::toWire(quilletkit::UseCaseType::general);
    body.sourceType = quilletkit::toWire(quilletkit::SourceType::upload);
    bool uploaded = false;
    QString recordingId;
    // Written before the audio goes: a kill mid-upload leaves it for the next
    // launch, which finishes the import or deletes its empty recording.
    const ImportJournal journal;
    ImportJournal::Entry started;
    try {
        if (!api)
            throw std::runtime_error("client gone");
        const Recording created = co_await api->createRecording(body);
        recordingId = created.id;
        ImportJournal::Entry entry {{}, recordingId, path, duration, false, account, source.size, source.modifiedMs};
        started = co_await journal.beginApart(std::move(entry));
        if (!api)
            throw std::runtime_error("client gone");
        co_await api->uploadRecordingAudio(recordingId, path, duration);
        uploaded = true;
    } catch (...) {
        qCInfo(lcLibrary) << "import failed";
    }
    if (!uploaded) {
        // A failed upload leaves its recording on the service, without audio;
        // the user is told and imports again. The import is settled all the same.
        if (!recordingId.isEmpty())
            co_await journal.finishApart(started.key);
        done(failureText);
        co_return;
    }

    // Until processing is asked for, a kill leaves the next launch only that to do.
    started.uploaded = true;
    started = co_await journal.beginApart(std::move(started));
    bool processing = false;
    try {
        if (api) {
            co_await api->processRecording(recordingId);
            processing = true;
        }
    } catch (...) { }
    // Refused, the record stays: the journal's next round asks again for
    // this recording, so it is neither left unprocessed for good nor made twice.
    if (processing)
        co_await journal.finishApart(started.key);
    if (!self)
        co_return;
    if (!processing) {
        // The audio is on the service but nothing transcribes it yet; saying
        // nothing would pass this off as a finished import.
        setImportError(QStringLiteral("We uploaded ") + quotedName(fileName)
            + QStringLiteral(" but couldn't start processing it. Quillet will ask again when it next starts or the "
                             "network is back."));
    }
    Q_EMIT libraryChanged();
    co_await m_list.load();
    done();
}

void LibraryImport::importUrl(const QUrl &url)
{
    if (url.isLocalFile())
        importFile(url);
}

bool LibraryImport::acceptsDrop(const QList<QUrl> &urls) const
{
    // Asked on every drag-enter, so it answers from the address alone; the
    // file itself is looked at once dropped, off the interface thread.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    const QString path = urls.first().toLocalFile();
    return !path.isEmpty() && !path.endsWith(u'/');
}

bool LibraryImport::importDropped(const QList<QUrl> &urls)
{
    if (!acceptsDrop(urls))
        return false;
    importFile(urls.first());
    return true;
}

} // namespace quillet
