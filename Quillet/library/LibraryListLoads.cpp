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
    QStringList settled; // those done, or gone from the account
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
            if (status && quilletkit::isFinal(*status))
                settled.append(id);
        } catch (const APIError &e) {
            if (!self)
                co_return;
            if (e.httpStatus() == 404)
                settled.append(id);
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
    if (!settled.isEmpty()) {
        co_await loadList(LoadCause::Refresh);
        if (!self)
            co_return;
        // The reload brings the first page; one further down is asked for alone.
        for (const QString &id : std::as_const(settled)) {
            const qsizetype at = listedAt(id);
            if (at < m_firstPageRows || at == m_recordings.size() || !api)
                continue;
            try {
                const Recording recording = co_await api->getRecording(id);
                if (!self)
                    co_return;
                showRecording(recording);
            } catch (const APIError &e) {
                if (!self)
                    co_return;
                if (e.httpStatus() == 404)
                    dropRecording(id, true);
            } catch (...) {
                // The next reload of its page brings it.
                if (!self)
                    co_return;
            }
        }
    }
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
    // settled, an import, a retry), changes its rows in place: the reader
    // keeps every row and their place. Only its first page is asked for,
    // where what is new comes: the later pages loaded stay as they are, so a
    // reload costs one page however deep the reader went. Another query
    // starts at its first page.
    const bool again = m_loaded == query;
    // A next page on its way now belongs to a list being replaced: it is
    // dropped, and asked for again once this load is in.
    const bool pageWanted = again && (m_nextPageWanted || m_pageFetch);
    m_nextPageWanted = false;
    m_listFetch = generation;

    RequestOutcome<RecordingList> page = co_await requestListPage(*api, query.text, query.useCase, 0);
    if (!self)
        co_return;
    if (m_listFetch == generation)
        m_listFetch.reset();
    const bool current = generation == m_loadGeneration;
    bool pageNext = false;
    if (current) {
        m_listFailed = !page.value;
        if (page.value) {
            clearListFailure();
            m_poller.setFailed(false);
            m_loaded = query;
            const qint64 received = page.value->items.size();
            const qint64 total = page.value->total;
            // The first page is the whole list when it holds all the service has.
            const bool whole = received < listPageSize || received >= total;
            QList<Recording> items = keptUnseen(std::move(page.value->items), {});
            if (again && !whole && m_serviceLoaded > received) {
                showFirstPage(std::move(items), total, query.folder);
            } else {
                // Where the next page starts is settled before the rows show: a
                // view that makes its last rows as they arrive asks for more at once.
                setServiceLoaded(received);
                setTotal(total);
                applyRecordings(
                    keptForFolder(std::move(items), query.folder), again ? RowChange::InPlace : RowChange::Afresh);
                indexListed(m_recordings);
                m_firstPageRows = m_recordings.size();
            }
            // A folder none of whose recordings lie on the pages loaded shows
            // no row for the view to ask for the next page from.
            pageNext = (again && (pageWanted || m_nextPageWanted))
                || (received > 0 && m_recordings.isEmpty() && !query.folder.isEmpty());
            m_nextPageWanted = false;
        } else {
            standListFailure(page.failure, cause);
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

void LibraryModel::showFirstPage(QList<Recording> page, qint64 total, const QString &folder)
{
    const qsizetype received = page.size();
    QSet<QString> onPage;
    onPage.reserve(received);
    qsizetype listedOnPage = 0;
    for (const Recording &r : std::as_const(page)) {
        onPage.insert(r.id);
        listedOnPage += m_listedIds.contains(r.id) ? 1 : 0;
    }
    // The rows down to the last one the page holds again are what the page
    // now stands for: those of them it no longer holds were deleted or left
    // the folder. The rows after it are the later pages, kept as they are.
    qsizetype last = -1;
    for (qsizetype i = 0, found = 0; i < m_recordings.size() && found < listedOnPage; ++i) {
        if (onPage.contains(m_recordings.at(i).id)) {
            last = i;
            ++found;
        }
    }
    // A page that holds none of the rows listed does not say where they
    // stand now: it starts the list again.
    if (last < 0) {
        setServiceLoaded(received);
        setTotal(total);
        applyRecordings(keptForFolder(std::move(page), folder));
        m_firstPageRows = m_recordings.size();
        indexListed(m_recordings);
        return;
    }
    QList<Recording> rows = keptForFolder(std::move(page), folder);
    const qsizetype head = rows.size();
    rows.reserve(head + m_recordings.size());
    qsizetype gone = 0;
    for (qsizetype i = 0; i < m_recordings.size(); ++i) {
        const Recording &r = m_recordings.at(i);
        if (onPage.contains(r.id))
            continue;
        if (i < last)
            ++gone;
        else
            rows.append(r);
    }
    // The later pages moved down by what came above them and up by what
    // left. The count of what came is bounded by the service's total, so the
    // next page never starts past a recording not listed: at worst it
    // repeats one, which shows once.
    const qint64 shift = std::min<qint64>(total - m_total, received - listedOnPage - gone);
    setServiceLoaded(std::max<qint64>(received, m_serviceLoaded + shift));
    setTotal(total);
    // Only the page's rows are laid out in date groups; the others keep theirs.
    if (m_groupedAt.isValid())
        applyHead(std::move(rows), head, last + 1);
    else
        applyRecordings(std::move(rows));
    m_firstPageRows = head;
    // Only what the page brought is indexed again.
    if (m_searchIndex && head > 0) {
        QList<Recording> added = m_recordings.mid(0, head);
        m_searchIndex->indexRecordingsApart([added] { return DesktopRecordingSearchIndex::makeItems(added); });
    }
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
