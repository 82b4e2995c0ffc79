#include "library/LibraryModel.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <QCoroFuture>

#include <quilletkit/MediaTypes.h>

#include "service/APIClient.h"
#include "service/APIError.h"
#include "platform/Background.h"
#include "library/DesktopRecordingSearchIndex.h"
#include "library/Greeting.h"
#include "library/ImportJournal.h"
#include "library/LibraryRequest.h"
#include "library/MediaDuration.h"
#include "platform/SavedFiles.h"
#include "core/TextTrim.h"

Q_LOGGING_CATEGORY(lcLibrary, "com.quillet.macos.library")

namespace quillet {
namespace {

constexpr int pageSize = 100;

// The file name without its last extension; a leading dot is part of the name.
QString titleFromFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

LibraryModel::LibraryModel(QObject *parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(std::chrono::milliseconds(300));
    connect(&m_debounce, &QTimer::timeout, this, &LibraryModel::reloadRecordings);
    // Statuses the service is still working on change without telling anyone.
    connect(&m_poller, &StatusPoller::due, this, [this] { pollStatuses(); });
}

LibraryModel::~LibraryModel() = default;

void LibraryModel::setApi(APIClient *api)
{
    if (m_api == api)
        return;
    m_api = api;
    Q_EMIT apiChanged();
}

void LibraryModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = appState;
    if (appState) {
        // Other screens' new, renamed and opened recordings; none of that moves folders.
        connect(appState, &AppState::libraryRefreshTokenChanged, this, &LibraryModel::reloadRecordings);
        connect(appState, &AppState::recordingsWaitingToUploadChanged, this, &LibraryModel::showWaitingUploads);
    }
    showWaitingUploads();
    Q_EMIT appStateChanged();
}

APIClient *LibraryModel::client() const
{
    if (m_api)
        return m_api;
    return m_appState ? &m_appState->api() : nullptr;
}

void LibraryModel::setSearchIndex(RecordingSearchIndex *index)
{
    if (m_searchIndex == index)
        return;
    m_searchIndex = index;
    Q_EMIT searchIndexChanged();
}

void LibraryModel::setClock(Clock clock, const QTimeZone &zone)
{
    m_clock = clock;
    m_zone = zone;
    m_rows.setClock(std::move(clock));
}

QVariantList LibraryModel::recentRecordings() const
{
    QVariantList list;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, m_recordings.size()); ++i)
        list << QVariant::fromValue(m_recordings.at(i));
    return list;
}

void LibraryModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    const bool hadFilter = hasFilter();
    m_searchText = text;
    Q_EMIT searchTextChanged();
    if (hadFilter != hasFilter())
        Q_EMIT filterStateChanged();
    search();
}

void LibraryModel::setUseCaseFilter(const QString &useCase)
{
    if (m_useCaseFilter == useCase)
        return;
    const bool hadFilter = hasFilter();
    m_useCaseFilter = useCase;
    Q_EMIT useCaseFilterChanged();
    if (hadFilter != hasFilter())
        Q_EMIT filterStateChanged();
    reloadRecordings();
}

QVariantList LibraryModel::qmlFolders() const
{
    QVariantList list;
    for (const FolderOut &folder : m_folders)
        list << QVariant::fromValue(folder);
    return list;
}

void LibraryModel::setShowNewFolderDialog(bool show)
{
    if (m_showNewFolderDialog == show)
        return;
    m_showNewFolderDialog = show;
    Q_EMIT showNewFolderDialogChanged();
}

void LibraryModel::setNewFolderName(const QString &name)
{
    if (m_newFolderName == name)
        return;
    const bool could = canCreateFolder();
    m_newFolderName = name;
    Q_EMIT newFolderNameChanged();
    if (could != canCreateFolder())
        Q_EMIT canCreateFolderChanged();
}

bool LibraryModel::canCreateFolder() const
{
    return !m_creatingFolder && !trimSpacesAndTabs(m_newFolderName).isEmpty();
}

void LibraryModel::setSelectedRecordingId(const QString &id)
{
    if (m_selectedRecordingId == id)
        return;
    m_selectedRecordingId = id;
    Q_EMIT selectedRecordingIdChanged();
}

void LibraryModel::clickRecording(const QString &id)
{
    setSelectedRecordingId(id);
}

void LibraryModel::setImportError(const QString &message)
{
    if (m_importError == message)
        return;
    m_importError = message;
    Q_EMIT importErrorChanged();
}

void LibraryModel::reportError(const QString &message)
{
    setError(message);
}

void LibraryModel::dropRecording(const QString &id, bool counted)
{
    QList<Recording> rest = m_recordings;
    rest.removeIf([&](const Recording &r) { return r.id == id; });
    applyRecordings(std::move(rest));
    setTotal(std::max<qint64>(0, m_total - 1));
    // The service's later pages move up by one.
    if (counted)
        setServiceLoaded(std::max<qint64>(0, m_serviceLoaded - 1));
    if (m_searchIndex)
        m_searchIndex->removeRecordings({id});
}

void LibraryModel::setError(const QString &message)
{
    if (m_error != message) {
        m_error = message;
        Q_EMIT errorChanged();
    }
    if (!message.isEmpty())
        Q_EMIT errorRaised(message);
}

void LibraryModel::setLoadError(const QString &message)
{
    if (m_loadError != message) {
        m_loadError = message;
        Q_EMIT loadErrorChanged();
    }
}

void LibraryModel::setLoadCount(int delta)
{
    const bool was = isLoading();
    m_runningLoads += delta;
    if (was != isLoading())
        Q_EMIT isLoadingChanged();
}

void LibraryModel::setImportCount(int delta)
{
    const bool was = isImporting();
    m_runningImports += delta;
    if (was != isImporting())
        Q_EMIT isImportingChanged();
}

double LibraryModel::importProgress() const
{
    qint64 sent = 0;
    qint64 total = 0;
    for (const auto &[done, size] : std::as_const(m_importBytes)) {
        sent += done;
        total += size;
    }
    return total > 0 ? double(sent) / double(total) : -1.0;
}

void LibraryModel::setImportBytes(quint64 serial, std::optional<QPair<qint64, qint64>> sentAndTotal)
{
    if (sentAndTotal)
        m_importBytes.insert(serial, *sentAndTotal);
    else if (!m_importBytes.remove(serial))
        return;
    Q_EMIT importProgressChanged();
}

void LibraryModel::setTotal(qint64 total)
{
    if (m_total == total)
        return;
    const bool could = canLoadMore();
    m_total = total;
    Q_EMIT totalChanged();
    if (could != canLoadMore())
        Q_EMIT canLoadMoreChanged();
}

const Recording *LibraryModel::listed(const QString &id) const
{
    for (const Recording &r : m_recordings) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

QString LibraryModel::titleOf(const QString &id) const
{
    const Recording *r = listed(id);
    return r ? r->title : QString();
}

QString LibraryModel::statusOf(const QString &id) const
{
    const Recording *r = listed(id);
    return quilletkit::toWire(r ? r->recordingStatus() : quilletkit::RecordingStatus::uploaded);
}

void LibraryModel::noteStatus(const QString &id, const QString &status)
{
    if (!quilletkit::fromWire<quilletkit::RecordingStatus>(status))
        return;
    const auto at
        = std::find_if(m_recordings.cbegin(), m_recordings.cend(), [&](const Recording &r) { return r.id == id; });
    if (at == m_recordings.cend() || at->status == status)
        return;
    QList<Recording> recordings = m_recordings;
    recordings[at - m_recordings.cbegin()].status = status;
    applyRecordings(std::move(recordings));
}

QUrl LibraryModel::importFolder()
{
    return QUrl::fromLocalFile(platform::saveFolder(QStandardPaths::DownloadLocation));
}

QString LibraryModel::importTitle()
{
    return tr("Import audio or video");
}

QString LibraryModel::importFilterName()
{
    return tr("Audio and video files");
}

QStringList LibraryModel::importPatterns()
{
    // The types the upload can name for the service; anything else would go
    // out as the app's own recordings' type.
    QStringList patterns;
    for (const QString &extension : quilletkit::audioFileExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    patterns.sort();
    return patterns;
}

void LibraryModel::setShowFileImporter(bool show)
{
    if (m_showFileImporter == show)
        return;
    m_showFileImporter = show;
    Q_EMIT showFileImporterChanged();
}

void LibraryModel::setFileChooser(FileChooser *chooser)
{
    if (m_fileChooser)
        disconnect(m_fileChooser, nullptr, this, nullptr);
    m_fileChooser = chooser;
    if (!chooser)
        return;
    connect(chooser, &FileChooser::chosen, this, &LibraryModel::importUrl);
    connect(chooser, &FileChooser::unavailable, this, [this] { setShowFileImporter(true); });
}

void LibraryModel::chooseFileToImport()
{
    if (!m_fileChooser)
        setFileChooser(new PortalFileChooser(this));
    if (m_showFileImporter || m_fileChooser->isOpen())
        return;
    m_fileChooser->chooseFileToOpen(
        {importTitle(), {{importFilterName(), importPatterns()}}, importFolder().toLocalFile()});
}

void LibraryModel::applyRecordings(QList<Recording> recordings)
{
    QList<QString> createdAt;
    createdAt.reserve(recordings.size());
    for (const Recording &r : recordings)
        createdAt.append(r.createdAt);
    m_rows.apply(recordings, groupByDate(createdAt, now(), m_zone));
    m_recordings = std::move(recordings);
    Q_EMIT recordingsChanged();
    updatePoller();
}

QStringList LibraryModel::followedIds() const
{
    // A recording whose audio waits here moves on only when it goes up, which reloads anyway.
    QStringList ids;
    for (const Recording &r : m_recordings) {
        const auto status = quilletkit::fromWire<quilletkit::RecordingStatus>(r.status);
        if (status && !quilletkit::isFinal(*status) && !m_rows.isWaitingToUpload(r.id))
            ids.append(r.id);
    }
    return ids;
}

void LibraryModel::updatePoller()
{
    // A poll running reschedules when it is done.
    if (!m_polling)
        m_poller.update(!followedIds().isEmpty());
}

void LibraryModel::showWaitingUploads()
{
    const QStringList ids = m_appState ? m_appState->recordingsWaitingToUpload() : QStringList();
    m_rows.setWaitingToUpload(QSet<QString>(ids.cbegin(), ids.cend()));
    updatePoller();
}

void LibraryModel::setShown(bool shown)
{
    if (m_poller.isActive() == shown)
        return;
    m_poller.setActive(shown);
    Q_EMIT shownChanged();
}

QCoro::Task<> LibraryModel::load()
{
    co_await loadList(LoadCause::Asked, true);
}

QCoro::Task<> LibraryModel::loadRecordings()
{
    co_await loadList(LoadCause::Asked, false);
}

QCoro::Task<> LibraryModel::pollStatuses()
{
    QPointer<APIClient> api = client();
    if (!api || m_polling)
        co_return;
    if (m_listFailed) {
        // What is listed is out of date as a whole.
        m_debounce.stop();
        co_await loadList(LoadCause::Refresh, false);
        co_return;
    }
    QPointer<LibraryModel> self(this);
    // A load started meanwhile brings every status itself and schedules the next poll.
    const quint64 generation = m_loadGeneration;
    m_polling = true;
    QHash<QString, QString> learnt;
    bool settled = false; // one of them is done, or gone from the account
    QString failure;
    for (const QString &id : followedIds()) {
        try {
            const ProcessingStatus answer = co_await api->getProcessingStatus(id);
            if (!self)
                co_return;
            learnt.insert(id, answer.status);
            const auto status = quilletkit::fromWire<quilletkit::RecordingStatus>(answer.status);
            settled = settled || (status && quilletkit::isFinal(*status));
        } catch (const APIError &e) {
            if (!self)
                co_return;
            if (e.httpStatus() == 404)
                settled = true;
            else
                failure = e.message();
        } catch (...) {
            if (!self)
                co_return;
            failure = QStringLiteral("Couldn't load your library.");
        }
        if (generation != m_loadGeneration || !api)
            break;
    }
    m_polling = false;
    if (generation != m_loadGeneration || !api) {
        updatePoller();
        co_return;
    }
    QList<Recording> recordings = m_recordings;
    bool changed = false;
    for (Recording &r : recordings) {
        const auto at = learnt.constFind(r.id);
        if (at != learnt.cend() && quilletkit::fromWire<quilletkit::RecordingStatus>(*at) && r.status != *at) {
            r.status = *at;
            changed = true;
        }
    }
    if (failure.isEmpty()) {
        setLoadError({});
    } else {
        // Told once: the same failure again has nothing new to say.
        if (failure != m_loadError)
            setError(failure);
        setLoadError(failure);
    }
    if (changed)
        applyRecordings(std::move(recordings));
    else
        updatePoller();
    // A finished recording has more to show than its status (duration,
    // summary), and one gone leaves the list.
    if (settled)
        co_await loadList(LoadCause::Refresh, false);
}

QCoro::Task<> LibraryModel::loadList(LoadCause cause, bool withFolders)
{
    // Nothing to ask before the screen hands over the signed-in client.
    QPointer<APIClient> api = client();
    if (!api)
        co_return;
    QPointer<LibraryModel> self(this);
    // Loads overlap (typing, filters, folder chips, actions); only the newest
    // one may publish, so a slow answer to an older query never replaces a
    // newer one. isLoading stays on while any of them runs, but for a
    // refresh of the model's own: it runs unseen, and what the screen shows
    // meanwhile (the rows, or why the last load failed) stays.
    const quint64 generation = ++m_loadGeneration;
    const int counted = cause == LoadCause::Asked ? 1 : 0;
    setLoadCount(+counted);
    setError({});
    const std::optional<QString> query = m_searchText.isEmpty() ? std::nullopt : std::optional(m_searchText);
    const std::optional<QString> useCase = m_useCaseFilter.isEmpty() ? std::nullopt : std::optional(m_useCaseFilter);

    RequestOutcome<RecordingList> page = co_await attemptRequest(
        api->listRecordings(query, useCase, pageSize, 0), QStringLiteral("Couldn't load your library."));
    if (!self)
        co_return;
    const bool current = generation == m_loadGeneration;
    // A page whose recordings all lie outside the shown folder leaves the
    // list empty, so no row of the view is there to ask for the next one.
    bool allNarrowedAway = false;
    if (current) {
        m_listFailed = !page.value;
        if (page.value) {
            setLoadError({});
            m_poller.setFailed(false);
            m_loadedQuery = query;
            m_loadedUseCase = useCase;
            // Where the next page starts is settled before the rows show: a
            // view that makes its last rows as they arrive asks for more at once.
            setServiceLoaded(page.value->items.size());
            setTotal(page.value->total);
            allNarrowedAway = !page.value->items.isEmpty();
            applyRecordings(keptForFolder(std::move(page.value->items)));
            allNarrowedAway = allNarrowedAway && m_recordings.isEmpty();
            indexListed(m_recordings);
        } else {
            // A refresh of its own that fails the way the last load did has
            // nothing new to say: the failure already stands on the screen.
            const bool repeated = cause == LoadCause::Refresh && page.failure == m_loadError;
            setLoadError(page.failure);
            if (!repeated)
                setError(page.failure);
            // What is listed is out of date: it is asked for again later.
            m_poller.setFailed(true);
        }
    }

    // The folders change only with the user's own actions (or another
    // device's), so only the loads for those ask for them.
    if (current && api && (withFolders || m_foldersOutOfDate)) {
        try {
            QList<FolderOut> folders = co_await api->listFolders();
            if (!self)
                co_return;
            if (generation == m_loadGeneration) {
                m_foldersOutOfDate = false;
                m_folders = std::move(folders);
                Q_EMIT foldersChanged();
            }
        } catch (...) {
            // A failed folder request keeps the folders shown and says nothing:
            // the recordings are what the user asked for.
            if (!self)
                co_return;
            m_foldersOutOfDate = true;
        }
    }
    // The later pages are fetched while this load still counts, so the
    // screen shows it loading, not an empty folder, until rows come.
    if (allNarrowedAway && generation == m_loadGeneration) {
        co_await fetchNextPage();
        if (!self)
            co_return;
    }
    setLoadCount(-counted);
}

void LibraryModel::indexListed(const QList<Recording> &added)
{
    if (!m_searchIndex)
        return;
    if (!added.isEmpty())
        m_searchIndex->indexRecordings(DesktopRecordingSearchIndex::makeItems(added));
    // With every page of the whole library in, what is not listed is gone
    // from the account (deleted elsewhere, or never its own).
    if (!m_loadedQuery && !m_loadedUseCase && m_activeFolder.isEmpty() && !canLoadMore()) {
        QStringList listed;
        listed.reserve(m_recordings.size());
        for (const Recording &r : std::as_const(m_recordings))
            listed.append(r.id);
        m_searchIndex->keepOnlyRecordings(listed);
    }
}

QList<Recording> LibraryModel::keptForFolder(QList<Recording> page) const
{
    if (m_activeFolder.isEmpty())
        return page;
    QList<Recording> kept;
    for (Recording &r : page) {
        if (r.folderId && *r.folderId == m_activeFolder)
            kept.append(std::move(r));
    }
    return kept;
}

QCoro::Task<> LibraryModel::fetchNextPage()
{
    QPointer<APIClient> api = client();
    if (!api || m_pageFetch == m_loadGeneration || !canLoadMore())
        co_return;
    QPointer<LibraryModel> self(this);
    // A load started meanwhile (new search, filter, folder) owns the list:
    // this page then belongs to a query no longer shown and is dropped.
    const quint64 generation = m_loadGeneration;
    m_pageFetch = generation;
    const auto release = [&] {
        if (m_pageFetch == generation)
            m_pageFetch.reset();
    };
    setLoadCount(+1);
    // A page that adds no row (all of it in other folders than the one shown)
    // makes no row for the view to ask again from: the next one follows at
    // once, until one adds rows or the service has no more.
    for (;;) {
        RequestOutcome<RecordingList> page = co_await attemptRequest(
            api->listRecordings(m_loadedQuery, m_loadedUseCase, pageSize, int(m_serviceLoaded)),
            QStringLiteral("Couldn't load your library."));
        if (!self)
            co_return;
        release();
        if (generation != m_loadGeneration)
            break;
        if (!page.value) {
            setError(page.failure);
            break;
        }
        const qint64 received = page.value->items.size();
        // An empty page means the total was stale: stop asking.
        setServiceLoaded(received > 0 ? m_serviceLoaded + received : page.value->total);
        setTotal(page.value->total);
        // Offsets move when a recording is made or deleted between two
        // pages; one already shown is not shown twice.
        QSet<QString> shown;
        shown.reserve(m_recordings.size());
        for (const Recording &r : std::as_const(m_recordings))
            shown.insert(r.id);
        QList<Recording> added;
        for (Recording &r : keptForFolder(std::move(page.value->items))) {
            if (!shown.contains(r.id))
                added.append(std::move(r));
        }
        if (added.isEmpty()) {
            if (!api || !canLoadMore())
                break;
            m_pageFetch = generation;
            continue;
        }
        // Appended with the guard released: a view that makes the new rows
        // may ask for the page after them at once.
        QList<Recording> all = m_recordings;
        all.append(added);
        QList<QString> createdAt;
        createdAt.reserve(all.size());
        for (const Recording &r : all)
            createdAt.append(r.createdAt);
        m_rows.append(all, groupByDate(createdAt, now(), m_zone));
        m_recordings = std::move(all);
        Q_EMIT recordingsChanged();
        indexListed(added);
        break;
    }
    setLoadCount(-1);
}

void LibraryModel::loadMore()
{
    fetchNextPage();
}

void LibraryModel::setServiceLoaded(qint64 loaded)
{
    const bool could = canLoadMore();
    m_serviceLoaded = loaded;
    if (could != canLoadMore())
        Q_EMIT canLoadMoreChanged();
}

void LibraryModel::search()
{
    m_debounce.start();
}

void LibraryModel::reload()
{
    m_debounce.stop();
    load();
}

void LibraryModel::reloadRecordings()
{
    m_debounce.stop();
    loadRecordings();
}

void LibraryModel::selectFolder(const QString &folderId)
{
    if (m_activeFolder != folderId) {
        m_activeFolder = folderId;
        Q_EMIT activeFolderChanged();
    }
    reloadRecordings();
}

QCoro::Task<bool> LibraryModel::createFolder()
{
    QString name = trimSpacesAndTabs(m_newFolderName);
    if (name.isEmpty() || m_creatingFolder || !client())
        co_return false;
    QPointer<LibraryModel> self(this);
    m_creatingFolder = true;
    Q_EMIT canCreateFolderChanged();
    const RequestOutcome<FolderOut> created = co_await attemptRequest(
        client()->createFolder(name), QStringLiteral("Couldn't create the folder. Try again."));
    if (!self)
        co_return false;
    m_creatingFolder = false;
    Q_EMIT canCreateFolderChanged();
    if (!created.value) {
        setError(created.failure);
        co_return false;
    }
    m_folders.append(*created.value);
    Q_EMIT foldersChanged();
    setNewFolderName({});
    setShowNewFolderDialog(false);
    co_return true;
}

void LibraryModel::createFolderFromDialog()
{
    createFolder();
}

QCoro::Task<bool> LibraryModel::deleteFolder(QString folderId)
{
    QString name;
    for (const FolderOut &f : m_folders) {
        if (f.id == folderId)
            name = f.name;
    }
    if (!client())
        co_return false;
    QPointer<LibraryModel> self(this);
    const RequestOutcome<void> deleted = co_await attemptRequest(client()->deleteFolder(folderId),
        QStringLiteral("Couldn't delete ") + quotedName(name) + QStringLiteral(". Try again."));
    if (!self)
        co_return false;
    if (!deleted.value) {
        setError(deleted.failure);
        co_return false;
    }
    m_folders.removeIf([&](const FolderOut &f) { return f.id == folderId; });
    Q_EMIT foldersChanged();
    if (m_activeFolder == folderId) {
        m_activeFolder.clear();
        Q_EMIT activeFolderChanged();
    }
    co_await load();
    co_return true;
}

void LibraryModel::requestDeleteFolder(const QString &folderId)
{
    deleteFolder(folderId);
}

QCoro::Task<> LibraryModel::importFile(QUrl url)
{
    const QString path = url.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    QString failureText
        = QStringLiteral("We couldn't import ") + quotedName(fileName) + QStringLiteral(". Please try again.");
    QPointer<LibraryModel> self(this);
    QPointer<APIClient> api = client();
    if (!api || path.isEmpty()) {
        setImportError(failureText);
        co_return;
    }
    // Each import counts itself, so the indicator stays while any still runs.
    setImportCount(+1);
    auto isReadableFile = [path] {
        const QFileInfo info(path);
        return info.isFile() && info.isReadable();
    };
    const bool readable = co_await inBackground(std::move(isReadableFile));
    if (!self)
        co_return;
    if (!readable) {
        setImportError(failureText);
        setImportCount(-1);
        co_return;
    }
    const quint64 serial = ++m_importSerial;
    auto forget = qScopeGuard([self, serial] {
        if (self)
            self->setImportBytes(serial, std::nullopt);
    });
    const double duration = co_await readMediaDuration(path);
    if (!self)
        co_return;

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
        ImportJournal::Entry entry {{}, recordingId, path, duration, false};
        started = co_await journal.beginApart(std::move(entry));
        if (!api)
            throw std::runtime_error("client gone");
        // Named, not a temporary in the co_await: GCC 12 destroys such a
        // temporary twice, and the second time releases the model's QPointer.
        APIClient::UploadProgress progress = [self, serial](qint64 sent, qint64 total) {
            if (self)
                self->setImportBytes(serial, QPair {sent, total});
        };
        co_await api->uploadRecordingAudio(recordingId, path, duration, std::move(progress));
        uploaded = true;
        co_await journal.finishApart(started.key);
    } catch (...) {
        qCInfo(lcLibrary) << "import failed";
    }
    if (!uploaded && !recordingId.isEmpty()) {
        // A recording without audio would show as processing forever.
        bool removed = false;
        try {
            if (api) {
                co_await api->deleteRecording(recordingId);
                removed = true;
            }
        } catch (const APIError &error) {
            removed = error.httpStatus() == 404; // gone already
        } catch (...) { }
        if (removed)
            co_await journal.finishApart(started.key);
        else
            co_await journal.abandonApart(started);
        if (self && !removed)
            failureText = QStringLiteral("We couldn't import ") + quotedName(fileName)
                + QStringLiteral(", and couldn't remove the empty recording it left; Quillet removes it at its next "
                                 "start. Please try again.");
    }
    if (!self)
        co_return;
    if (!uploaded) {
        setImportError(failureText);
        setImportCount(-1);
        co_return;
    }

    bool processing = false;
    try {
        if (api) {
            co_await api->processRecording(recordingId);
            processing = true;
        }
    } catch (...) { }
    if (!self)
        co_return;
    if (!processing) {
        // The audio is on the service but nothing will transcribe it; saying
        // nothing would pass this off as a finished import.
        setImportError(QStringLiteral("We uploaded ") + quotedName(fileName)
            + QStringLiteral(" but couldn't start processing it. Please try again."));
    }
    Q_EMIT libraryChanged();
    co_await loadRecordings();
    if (self)
        setImportCount(-1);
}

void LibraryModel::importUrl(const QUrl &url)
{
    if (url.isLocalFile())
        importFile(url);
}

bool LibraryModel::acceptsDrop(const QList<QUrl> &urls) const
{
    // Asked on every drag-enter, so it answers from the address alone; the
    // file itself is looked at once dropped, off the interface thread.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    const QString path = urls.first().toLocalFile();
    return !path.isEmpty() && !path.endsWith(u'/');
}

bool LibraryModel::importDropped(const QList<QUrl> &urls)
{
    if (!acceptsDrop(urls))
        return false;
    importFile(urls.first());
    return true;
}

QString LibraryModel::greeting(const QVariant &userName) const
{
    const bool named = userName.isValid() && !userName.isNull() && userName.typeId() == QMetaType::QString;
    return quillet::greeting(now(), m_zone, named ? std::optional(userName.toString()) : std::nullopt);
}

} // namespace quillet
