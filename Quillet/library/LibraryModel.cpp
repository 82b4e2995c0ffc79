#include "library/LibraryModel.h"

#include <QSet>

#include <algorithm>

#include <quilletkit/MediaTypes.h>

#include "service/APIClient.h"
#include "service/APIError.h"
#include "library/DesktopRecordingSearchIndex.h"
#include "library/Greeting.h"
#include "library/LibraryRequest.h"

namespace quillet {
namespace {

constexpr int pageSize = 100;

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

void LibraryModel::setShownFolder(const QString &folderId)
{
    if (m_shownFolder == folderId)
        return;
    m_shownFolder = folderId;
    Q_EMIT shownFolderChanged();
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

void LibraryModel::reportError(const QString &message)
{
    setError(message);
}

void LibraryModel::setFolderSizes(const QHash<QString, qint64> &sizes)
{
    m_folderSizes = sizes;
    updateCanLoadMore();
}

void LibraryModel::dropRecording(const QString &id, bool counted)
{
    // Its folder holds one fewer until the folders are listed again.
    if (const Recording *r = listed(id); r && r->folderId) {
        if (auto size = m_folderSizes.find(*r->folderId); size != m_folderSizes.end())
            *size = std::max<qint64>(0, *size - 1);
    }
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

void LibraryModel::setTotal(qint64 total)
{
    if (m_total == total)
        return;
    m_total = total;
    Q_EMIT totalChanged();
    updateCanLoadMore();
}

void LibraryModel::updateCanLoadMore()
{
    bool can = m_serviceLoaded < m_total;
    if (can && m_loaded && !m_loaded->folder.isEmpty()) {
        // Every recording the folder holds is listed: the later pages hold none of it.
        const auto size = m_folderSizes.constFind(m_loaded->folder);
        can = size == m_folderSizes.cend() || m_recordings.size() < *size;
    }
    if (m_canLoadMore == can)
        return;
    m_canLoadMore = can;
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

void LibraryModel::applyRecordings(QList<Recording> recordings)
{
    showRecordings(std::move(recordings), true);
}

void LibraryModel::showRecordings(QList<Recording> recordings, bool inPlace)
{
    QList<QString> createdAt;
    createdAt.reserve(recordings.size());
    for (const Recording &r : recordings)
        createdAt.append(r.createdAt);
    const QList<DateGroup> groups = groupByDate(createdAt, now(), m_zone);
    if (inPlace)
        m_rows.apply(recordings, groups);
    else
        m_rows.replace(recordings, groups);
    m_recordings = std::move(recordings);
    Q_EMIT recordingsChanged();
    updateCanLoadMore();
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
    const ListQuery query {m_searchText.isEmpty() ? std::nullopt : std::optional(m_searchText),
        m_useCaseFilter.isEmpty() ? std::nullopt : std::optional(m_useCaseFilter), m_shownFolder};
    // The list shown, asked for again (an action on a row, a status that
    // settled, an import, a retry), is asked for as far as it was paged and
    // its rows change in place: the reader keeps every row and their place.
    // Another query starts at its first page.
    const bool again = m_loaded == query;
    const qint64 wanted = again ? std::max<qint64>(m_serviceLoaded, pageSize) : pageSize;
    // A next page on its way now belongs to a list being replaced: it is
    // dropped, and asked for again once this load is in.
    const bool pageWanted = again && (m_nextPageWanted || m_pageFetch);
    m_nextPageWanted = false;
    m_listFetch = generation;

    QList<Recording> items;
    qint64 received = 0;
    qint64 total = 0;
    std::optional<QString> failure;
    for (qint64 offset = 0; offset < wanted; offset += pageSize) {
        RequestOutcome<RecordingList> page
            = co_await attemptRequest(api->listRecordings(query.text, query.useCase, pageSize, int(offset)),
                QStringLiteral("Couldn't load your library."));
        if (!self)
            co_return;
        if (generation != m_loadGeneration)
            break;
        if (!page.value) {
            failure = page.failure;
            break;
        }
        const qint64 count = page.value->items.size();
        received += count;
        total = page.value->total;
        items.append(std::move(page.value->items));
        if (count < pageSize || received >= total)
            break;
        if (!api) {
            failure = QStringLiteral("Couldn't load your library.");
            break;
        }
    }
    if (m_listFetch == generation)
        m_listFetch.reset();
    const bool current = generation == m_loadGeneration;
    bool pageNext = false;
    if (current) {
        m_listFailed = failure.has_value();
        if (!failure) {
            setLoadError({});
            m_poller.setFailed(false);
            m_loaded = query;
            // Offsets move when a recording is made or deleted between two
            // pages: one listed twice shows once.
            QSet<QString> seen;
            seen.reserve(items.size());
            items.removeIf([&](const Recording &r) {
                if (seen.contains(r.id))
                    return true;
                seen.insert(r.id);
                return false;
            });
            // Where the next page starts is settled before the rows show: a
            // view that makes its last rows as they arrive asks for more at once.
            setServiceLoaded(received);
            setTotal(total);
            showRecordings(keptForFolder(std::move(items), query.folder), again);
            indexListed(m_recordings);
            // A folder none of whose recordings lie on the pages loaded shows
            // no row for the view to ask for the next page from.
            pageNext = (again && (pageWanted || m_nextPageWanted))
                || (received > 0 && m_recordings.isEmpty() && !query.folder.isEmpty());
            m_nextPageWanted = false;
        } else {
            // A refresh of its own that fails the way the last load did has
            // nothing new to say: the failure already stands on the screen.
            const bool repeated = cause == LoadCause::Refresh && *failure == m_loadError;
            setLoadError(*failure);
            if (!repeated)
                setError(*failure);
            // What is listed is out of date: it is asked for again later,
            // and the page wanted with it.
            m_poller.setFailed(true);
            m_nextPageWanted = pageWanted || m_nextPageWanted;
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
                Q_EMIT foldersLoaded(folders);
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
    if (pageNext && generation == m_loadGeneration) {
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
    if (m_loaded && !m_loaded->text && !m_loaded->useCase && m_loaded->folder.isEmpty() && !canLoadMore()) {
        QStringList listed;
        listed.reserve(m_recordings.size());
        for (const Recording &r : std::as_const(m_recordings))
            listed.append(r.id);
        m_searchIndex->keepOnlyRecordings(listed);
    }
}

QList<Recording> LibraryModel::keptForFolder(QList<Recording> page, const QString &folder)
{
    if (folder.isEmpty())
        return page;
    QList<Recording> kept;
    for (Recording &r : page) {
        if (r.folderId && *r.folderId == folder)
            kept.append(std::move(r));
    }
    return kept;
}

QCoro::Task<> LibraryModel::fetchNextPage()
{
    QPointer<APIClient> api = client();
    if (!api || !m_loaded || m_pageFetch == m_loadGeneration || !canLoadMore())
        co_return;
    // The list is being asked for again from its first page: the next page
    // follows once it is in.
    if (m_listFetch == m_loadGeneration) {
        m_nextPageWanted = true;
        co_return;
    }
    QPointer<LibraryModel> self(this);
    // A load started meanwhile (new search, filter, folder) owns the list:
    // this page then belongs to a query no longer shown and is dropped.
    const quint64 generation = m_loadGeneration;
    const ListQuery query = *m_loaded;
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
        RequestOutcome<RecordingList> page
            = co_await attemptRequest(api->listRecordings(query.text, query.useCase, pageSize, int(m_serviceLoaded)),
                QStringLiteral("Couldn't load your library."));
        if (!self)
            co_return;
        release();
        if (generation != m_loadGeneration)
            break;
        if (!page.value) {
            // The list lacks what follows: told as a failed load, with its
            // "Try again", and asked for again later with the pages shown.
            m_listFailed = true;
            m_nextPageWanted = true;
            setLoadError(page.failure);
            setError(page.failure);
            m_poller.setFailed(true);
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
        for (Recording &r : keptForFolder(std::move(page.value->items), query.folder)) {
            if (!shown.contains(r.id)) {
                shown.insert(r.id);
                added.append(std::move(r));
            }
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
        showRecordings(std::move(all), true);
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
    m_serviceLoaded = loaded;
    updateCanLoadMore();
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

QString LibraryModel::greeting(const QVariant &userName) const
{
    const bool named = userName.isValid() && !userName.isNull() && userName.typeId() == QMetaType::QString;
    return quillet::greeting(now(), m_zone, named ? std::optional(userName.toString()) : std::nullopt);
}

} // namespace quillet
