/*
 * Keeps a paged list of recordings, laid out in date groups, in step with the search and filter
 * settings, the uploads waiting here, the statuses polled and the clock. The list lives in
 * m_recordings and again in the rows of m_rows, with its ids in m_listedIds, so a change to one
 * has to reach the others before the signals go out. Whole lists pass through applyRecordings or
 * applyHead into showGrouped, next pages through appendRecordings, and single rows change in place
 * through showRecording and showStatuses. applyRecordings stamps m_groupedAt, which heads and
 * pages reuse, so it has to come before them. These paths end in updatePoller, because the rows
 * decide whether polling goes on.
 */
#include "library/LibraryModel.h"

#include <QSet>

#include <algorithm>

#include <quilletkit/MediaTypes.h>

#include "library/DateGrouping.h"
#include "library/Greeting.h"
#include "design/SingletonInstance.h"

namespace quillet {

LibraryModel::LibraryModel(QObject *parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(std::chrono::milliseconds(300));
    connect(&m_debounce, &QTimer::timeout, this, [this] { reload(); });
    // Statuses the service is still working on change without telling anyone.
    connect(&m_poller, &StatusPoller::due, this, [this] { pollStatuses(); });
    // The rows write their ages again on the app's ticks; on the same ticks
    // the headings follow a new day, so a row never reads a day older than
    // its heading.
    if (Format *format = SingletonInstance<Format>::installed())
        connect(format, &Format::tickChanged, this, &LibraryModel::regroupOnANewDay);
}

void LibraryModel::regroupOnANewDay()
{
    if (m_recordings.isEmpty() || !m_groupedAt.isValid())
        return;
    // Calendar dates in the model's zone are compared, not elapsed time: rows grouped at 23:59 are
    // laid out again on a tick at 00:01, while a tick at 23:00 for rows grouped at 01:00 does
    // nothing.
    if (now().toTimeZone(m_zone).date() == m_groupedAt.toTimeZone(m_zone).date())
        return;
    // This renews m_groupedAt, so later ticks of the same day stop at the check above.
    applyRecordings(m_recordings, RowChange::InPlace);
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
    // Drops both connections made below, the lambda's too since this is its context; otherwise the
    // former state would go on reloading this list.
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = appState;
    if (appState) {
        // Other screens' new, renamed and opened recordings.
        connect(appState, &AppState::libraryRefreshTokenChanged, this, [this] { reload(); });
        connect(appState, &AppState::recordingsWaitingToUploadChanged, this, &LibraryModel::showWaitingUploads);
    }
    // Runs for a null state as well, which clears the marks the former state left on the rows.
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
    // The copy has to come first, because the parameter is moved into the rows at the end.
    m_clock = clock;
    m_zone = zone;
    m_rows.setClock(std::move(clock));
}

QVariantList LibraryModel::recentRecordings() const
{
    QVariantList list;
    // With 3 recordings listed this yields 3, with 8 it yields the first 5.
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
    // Going from "a" to "ab" changes the text but not whether a filter is set, so only the first
    // signal goes out. The old answer has to be taken before the text is assigned.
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
    // A choice is a single edit, so it loads without the pause typing gets; a search still waiting
    // is taken along, as the load reads the current text.
    reload();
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
    tell(message);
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
        // Done while the recording is still listed, and before applyRecordings works out
        // canLoadMore again: with 4 of 4 listed, both counts go to 3 and no later page is offered.
        // A folder of unknown size stays unknown.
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

void LibraryModel::showRecording(const Recording &recording)
{
    const qsizetype at = listedAt(recording.id);
    if (at == m_recordings.size())
        return;
    // Compared with the folder the listed rows answer, not with m_shownFolder, which may already
    // name the next one. A recording in no folder differs from it too, and leaves.
    if (m_loaded && !m_loaded->folder.isEmpty() && recording.folderId != m_loaded->folder) {
        // The service's pages of the whole query do not change: no offset moves.
        QList<Recording> rows = m_recordings;
        rows.removeAt(at);
        applyRecordings(std::move(rows));
        return;
    }
    // A new creation time can put the row in another date group, so the whole list is laid out
    // again.
    if (m_recordings.at(at).createdAt != recording.createdAt) {
        QList<Recording> rows = m_recordings;
        rows[at] = recording;
        applyRecordings(std::move(rows));
        return;
    }
    // In place, without a copy of the whole list for one row.
    m_recordings[at] = recording;
    m_rows.setRecording(recording);
    Q_EMIT recordingsChanged();
    Q_EMIT recentRecordingsChanged();
    updatePoller();
}

void LibraryModel::tell(const QString &message)
{
    setError(message);
    // An empty message clears the error without a notice.
    if (!message.isEmpty())
        Q_EMIT errorRaised(message);
}

void LibraryModel::standListFailure(const QString &message, LoadCause cause)
{
    // A refresh of its own that fails the way the last load did has nothing
    // new to say: the failure already stands on the screen.
    const bool repeated = cause == LoadCause::Refresh && message == m_loadError;
    // Stored only after the comparison above, which would otherwise find the message equal to
    // itself each time.
    setLoadError(message);
    if (!repeated)
        tell(message);
}

void LibraryModel::setError(const QString &message)
{
    if (m_error == message)
        return;
    m_error = message;
    Q_EMIT errorChanged();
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
    // Loads may overlap, so the signal marks only the first start and the last end: counts of 0,
    // 1, 2, 1, 0 emit twice.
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

void LibraryModel::setServiceLoaded(qint64 loaded)
{
    m_serviceLoaded = loaded;
    updateCanLoadMore();
}

void LibraryModel::updateCanLoadMore()
{
    bool can = m_serviceLoaded < m_total;
    if (can && m_loaded && !m_loaded->folder.isEmpty()) {
        // Every recording the folder holds is listed: the later pages hold none of it.
        const auto size = m_folderSizes.constFind(m_loaded->folder);
        // A folder of unknown size may have more. With 250 in total, 100 loaded and a folder of 3,
        // this turns false once 3 are listed, though the service has 150 left.
        can = size == m_folderSizes.cend() || m_recordings.size() < *size;
    }
    if (m_canLoadMore == can)
        return;
    m_canLoadMore = can;
    Q_EMIT canLoadMoreChanged();
}

qsizetype LibraryModel::listedAt(const QString &id) const
{
    return std::find_if(m_recordings.cbegin(), m_recordings.cend(), [&](const Recording &r) { return r.id == id; })
        - m_recordings.cbegin();
}

// The pointer leads into m_recordings, so it holds only until the list next changes.
const Recording *LibraryModel::listed(const QString &id) const
{
    const qsizetype at = listedAt(id);
    return at < m_recordings.size() ? &m_recordings.at(at) : nullptr;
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
    // A word that is no known status is ignored, and the row keeps the one it has.
    if (!quilletkit::fromWire<quilletkit::RecordingStatus>(status))
        return;
    showStatuses({{id, status}});
}

bool LibraryModel::showStatuses(const QHash<QString, QString> &statuses)
{
    bool changed = false;
    for (qsizetype i = 0; i < m_recordings.size(); ++i) {
        const auto at = statuses.constFind(m_recordings.at(i).id);
        // Equal statuses are skipped, so an answer that brings nothing new emits no signals and
        // returns false.
        if (at == statuses.cend() || m_recordings.at(i).status == *at)
            continue;
        m_recordings[i].status = *at;
        m_rows.setStatus(m_recordings.at(i).id, *at);
        changed = true;
    }
    if (changed) {
        Q_EMIT recordingsChanged();
        Q_EMIT recentRecordingsChanged();
        updatePoller();
    }
    return changed;
}

void LibraryModel::applyRecordings(QList<Recording> recordings, RowChange change)
{
    // Stored rather than only passed on: pages and heads added later are grouped against this same
    // moment.
    m_groupedAt = now();
    const QList<DateGroup> groups = groupByDate(createdTimes(recordings, 0, recordings.size()), m_groupedAt, m_zone);
    showGrouped(std::move(recordings), groups, change);
}

void LibraryModel::applyHead(QList<Recording> recordings, qsizetype headCount, qsizetype tailStart)
{
    // Against the time the rows below were grouped, so the new ones join their groups.
    const QList<DateGroup> head = groupByDate(createdTimes(recordings, 0, headCount), m_groupedAt, m_zone);
    // The groups of the remaining rows come from those m_rows still shows, so they have to be
    // worked out before showGrouped replaces them. With 2 new recordings above an unchanged list,
    // headCount is 2 and tailStart 0.
    showGrouped(std::move(recordings), m_rows.groupsAfterHead(head, headCount, tailStart), RowChange::InPlace);
}

// Takes the half-open range from `from` to `to`; both have to lie within the list, with `from` not
// above `to`.
QList<QString> LibraryModel::createdTimes(const QList<Recording> &recordings, qsizetype from, qsizetype to)
{
    QList<QString> createdAt;
    createdAt.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        createdAt.append(recordings.at(i).createdAt);
    return createdAt;
}

void LibraryModel::showGrouped(QList<Recording> recordings, const QList<DateGroup> &groups, RowChange change)
{
    m_listedIds.clear();
    m_listedIds.reserve(recordings.size());
    for (const Recording &r : std::as_const(recordings))
        m_listedIds.insert(r.id);
    // The ids and the rows are taken from the parameter before it is moved into m_recordings
    // below.
    if (change == RowChange::InPlace)
        m_rows.apply(recordings, groups);
    else
        m_rows.replace(recordings, groups);
    m_recordings = std::move(recordings);
    Q_EMIT recordingsChanged();
    Q_EMIT recentRecordingsChanged();
    updateCanLoadMore();
    updatePoller();
}

// Nothing here drops duplicates, so the caller passes only recordings not yet listed.
void LibraryModel::appendRecordings(const QList<Recording> &added)
{
    for (const Recording &r : added)
        m_listedIds.insert(r.id);
    // Against the time the rows above were grouped, so a page joins their groups.
    const QList<DateGroup> groups = groupByDate(createdTimes(added, 0, added.size()), m_groupedAt, m_zone);
    // Measured before the append: 3 listed rows leave room among the first five, 100 do not.
    const bool recent = m_recordings.size() < 5;
    m_recordings.append(added);
    m_rows.append(added, groups);
    Q_EMIT recordingsChanged();
    // Rows below the first five change nothing the dashboard shows.
    if (recent)
        Q_EMIT recentRecordingsChanged();
    updateCanLoadMore();
    updatePoller();
}

void LibraryModel::setRowsOnScreen(int first, int last)
{
    m_rowsOnScreen = std::pair(first, last);
    updatePoller();
}

QStringList LibraryModel::followedIds() const
{
    // Only the rows on screen: a library with hundreds still being worked on
    // asks for a screenful, not for every row loaded.
    constexpr int topRows = 20;
    // Both ends are inclusive, so the default covers rows 0 to 19.
    const auto [first, last] = m_rowsOnScreen.value_or(std::pair(0, topRows - 1));
    QStringList ids;
    if (first < 0)
        return ids;
    // The view's last row may lie past the end after the list has shrunk: with 5 rows, 0 to 19
    // stops at row 4.
    for (int row = first; row <= std::min(last, m_rows.rowCount() - 1); ++row) {
        const Recording &r = m_rows.recordingAt(row);
        // A recording whose audio is kept here moves on only when it goes up, which reloads anyway.
        const auto status = quilletkit::fromWire<quilletkit::RecordingStatus>(r.status);
        // A status word not known here is left out as well, since nothing tells whether it is
        // final.
        if (status && !quilletkit::isFinal(*status) && !m_rows.isKeptHere(r.id))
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
    const QStringList waiting = m_appState ? m_appState->recordingsWaitingToUpload() : QStringList();
    const QStringList notUploaded = m_appState ? m_appState->recordingsNotUploaded() : QStringList();
    m_rows.setKeptHere(
        QSet<QString>(waiting.cbegin(), waiting.cend()), QSet<QString>(notUploaded.cbegin(), notUploaded.cend()));
    // Rows kept here are not followed, so new marks can start or end the need to poll.
    updatePoller();
}

void LibraryModel::setShown(bool shown)
{
    // The poller itself holds whether the list is shown; there is no second flag to keep in step.
    if (m_poller.isActive() == shown)
        return;
    m_poller.setActive(shown);
    Q_EMIT shownChanged();
}

void LibraryModel::loadMore()
{
    // The task is not awaited: the coroutine runs on after its task is dropped.
    fetchNextPage();
}

void LibraryModel::search()
{
    // Starting a running timer restarts it: with the 300 ms pause, edits at 0, 200 and 350 ms
    // bring one load at 650 ms.
    m_debounce.start();
}

void LibraryModel::reload()
{
    // Without this a search still waiting would load the same query a second time.
    m_debounce.stop();
    load();
}

QString LibraryModel::greeting(const QVariant &userName) const
{
    // QML may pass undefined or null while no name is known; only a real string counts as a name.
    const bool named = userName.isValid() && !userName.isNull() && userName.typeId() == QMetaType::QString;
    // Qualified because the member of the same name hides the free function.
    return quillet::greeting(now(), m_zone, named ? std::optional(userName.toString()) : std::nullopt);
}

} // namespace quillet
