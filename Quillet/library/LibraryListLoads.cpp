// The library list's requests: loads of the list, its next pages, the folders
// asked for with it, and the polls of statuses the service is working on.

#include "library/LibraryModel.h"

#include <QSet>

#include <algorithm>

#include <quilletkit/MediaTypes.h>

#include "service/APIClient.h"
#include "service/APIError.h"
#include "library/DesktopRecordingSearchIndex.h"
#include "library/LibraryRequest.h"

namespace quillet {
namespace {

constexpr int listPageSize = 100;

/// One page of recordings for the search text and use case, from `offset`.
QCoro::Task<RequestOutcome<RecordingList>> requestListPage(
    APIClient &api, std::optional<QString> text, std::optional<QString> useCase, qint64 offset)
{
    return attemptRequest(api.listRecordings(std::move(text), std::move(useCase), listPageSize, int(offset)),
        QStringLiteral("Couldn't load your library."));
}

} // namespace

QCoro::Task<> LibraryModel::load()
{
    co_await loadList(LoadCause::Asked);
}

QCoro::Task<> LibraryModel::pollStatuses()
{
    QPointer<APIClient> api = client();
    if (!api || m_polling)
        co_return;
    if (m_listFailed) {
        // What is listed is out of date as a whole.
        m_debounce.stop();
        co_await loadList(LoadCause::Refresh);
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
            const auto status = quilletkit::fromWire<quilletkit::RecordingStatus>(answer.status);
            // A word of no known kind leaves the row as it was.
            if (status)
                learnt.insert(id, answer.status);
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
    if (failure.isEmpty())
        clearListFailure();
    else
        standListFailure(failure, LoadCause::Refresh);
    if (!showStatuses(learnt))
        updatePoller();
    // A finished recording has more to show than its status (duration,
    // summary), and one gone leaves the list.
    if (settled)
        co_await loadList(LoadCause::Refresh);
}

QCoro::Task<> LibraryModel::loadList(LoadCause cause)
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
    const qint64 wanted = again ? std::max<qint64>(m_serviceLoaded, listPageSize) : listPageSize;
    // A next page on its way now belongs to a list being replaced: it is
    // dropped, and asked for again once this load is in.
    const bool pageWanted = again && (m_nextPageWanted || m_pageFetch);
    m_nextPageWanted = false;
    m_listFetch = generation;

    QList<Recording> items;
    qint64 received = 0;
    qint64 total = 0;
    std::optional<QString> failure;
    for (qint64 offset = 0; offset < wanted; offset += listPageSize) {
        RequestOutcome<RecordingList> page = co_await requestListPage(*api, query.text, query.useCase, offset);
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
        if (count < listPageSize || received >= total)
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
            clearListFailure();
            m_poller.setFailed(false);
            m_loaded = query;
            items = keptUnseen(std::move(items), {});
            // Where the next page starts is settled before the rows show: a
            // view that makes its last rows as they arrive asks for more at once.
            setServiceLoaded(received);
            setTotal(total);
            applyRecordings(
                keptForFolder(std::move(items), query.folder), again ? RowChange::InPlace : RowChange::Afresh);
            indexListed(m_recordings);
            // A folder none of whose recordings lie on the pages loaded shows
            // no row for the view to ask for the next page from.
            pageNext = (again && (pageWanted || m_nextPageWanted))
                || (received > 0 && m_recordings.isEmpty() && !query.folder.isEmpty());
            m_nextPageWanted = false;
        } else {
            standListFailure(*failure, cause);
            // What is listed is out of date: it is asked for again later,
            // and the page wanted with it.
            m_poller.setFailed(true);
            m_nextPageWanted = pageWanted || m_nextPageWanted;
        }
    }

    // Every load asks for the folders too, whatever it was for: their
    // counts (which tell how far a folder's pages go) follow the recordings.
    if (current && api) {
        co_await loadFolders(*api, generation);
        if (!self)
            co_return;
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

QCoro::Task<> LibraryModel::loadFolders(APIClient &api, quint64 generation)
{
    QPointer<LibraryModel> self(this);
    try {
        QList<FolderOut> listed = co_await api.listFolders();
        if (!self)
            co_return;
        if (generation == m_loadGeneration)
            Q_EMIT foldersLoaded(listed);
    } catch (...) {
        // A failed folder request keeps the folders shown and says nothing:
        // the recordings are what the user asked for.
    }
}

void LibraryModel::indexListed(const QList<Recording> &added)
{
    if (!m_searchIndex)
        return;
    // Made and weighed against what the index holds off the interface thread.
    if (!added.isEmpty())
        m_searchIndex->indexRecordingsApart([added] { return DesktopRecordingSearchIndex::makeItems(added); });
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

QList<Recording> LibraryModel::keptUnseen(QList<Recording> page, const QSet<QString> &listed)
{
    QSet<QString> seen;
    seen.reserve(page.size());
    page.removeIf([&](const Recording &r) {
        if (listed.contains(r.id) || seen.contains(r.id))
            return true;
        seen.insert(r.id);
        return false;
    });
    return page;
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
        RequestOutcome<RecordingList> page = co_await requestListPage(*api, query.text, query.useCase, m_serviceLoaded);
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
            standListFailure(page.failure, LoadCause::Asked);
            m_poller.setFailed(true);
            break;
        }
        const qint64 received = page.value->items.size();
        // An empty page means the total was stale: stop asking.
        setServiceLoaded(received > 0 ? m_serviceLoaded + received : page.value->total);
        setTotal(page.value->total);
        const QList<Recording> added
            = keptUnseen(keptForFolder(std::move(page.value->items), query.folder), m_listedIds);
        if (added.isEmpty()) {
            if (!api || !canLoadMore())
                break;
            m_pageFetch = generation;
            continue;
        }
        // Appended with the guard released: a view that makes the new rows
        // may ask for the page after them at once.
        appendRecordings(added);
        indexListed(added);
        break;
    }
    setLoadCount(-1);
}

} // namespace quillet
