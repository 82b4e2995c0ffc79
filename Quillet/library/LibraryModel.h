#pragma once

#include "design/Format.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimeZone>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "service/APIClient.h"
#include "session/AppState.h"
#include "library/RecordingListModel.h"
#include "core/RecordingSearchIndex.h"
#include "service/RecordingRecords.h"
#include "library/StatusPoller.h"

namespace quillet {

/// The library screen's list of recordings: pages of them narrowed to the
/// selected folder, search text with a debounce, use-case filter, the
/// statuses followed while the service works on them, the selection and the
/// greeting. Part of the screen's models (LibraryScreen); the screen only
/// draws it.
class LibraryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
    /// The service client; when none is given, the application state's.
    Q_PROPERTY(quillet::APIClient *api READ api WRITE setApi NOTIFY apiChanged)
    /// The system search's index of recordings; loads add to it, deletions remove.
    Q_PROPERTY(
        quillet::RecordingSearchIndex *searchIndex READ searchIndex WRITE setSearchIndex NOTIFY searchIndexChanged)
    /// Supplies the signed-in client and the token whose renewal reloads.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(quillet::RecordingListModel *rows READ rows CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY recordingsChanged)
    Q_PROPERTY(QVariantList recentRecordings READ recentRecordings NOTIFY recentRecordingsChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    /// The service holds more recordings for the current query than are loaded.
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString useCaseFilter READ useCaseFilter WRITE setUseCaseFilter NOTIFY useCaseFilterChanged)
    Q_PROPERTY(bool hasFilter READ hasFilter NOTIFY filterStateChanged)
    /// The last failure told (see `errorRaised`); cleared as a load starts.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// Why the list shown is not up to date (see `loadError()`).
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    /// The folder whose recordings are listed; empty for all. The next load applies it.
    Q_PROPERTY(QString shownFolder READ shownFolder WRITE setShownFolder NOTIFY shownFolderChanged)
    Q_PROPERTY(QString selectedRecordingId READ selectedRecordingId WRITE setSelectedRecordingId NOTIFY
            selectedRecordingIdChanged)
    /// Whether the list is on screen: only then does it reload by itself
    /// while recordings it shows are still being processed.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
public:
    using Clock = std::function<QDateTime()>;
    /// How rows given to `applyRecordings` replace the ones shown.
    enum class RowChange {
        /// The same list again: rows change in place, and the reader keeps
        /// every row and their place.
        InPlace,
        /// Another query's list: shown afresh.
        Afresh,
    };

    explicit LibraryModel(QObject *parent = nullptr);
    ~LibraryModel() override;

    [[nodiscard]] APIClient *api() const { return m_api; }
    void setApi(APIClient *api);
    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] RecordingSearchIndex *searchIndex() const { return m_searchIndex; }
    void setSearchIndex(RecordingSearchIndex *index);
    /// The clock and zone of the date groups and the greeting.
    void setClock(Clock clock, const QTimeZone &zone = QTimeZone::systemTimeZone());
    /// Pause after the last edit of the search text before it loads (300 ms).
    void setDebounceInterval(std::chrono::milliseconds interval) { m_debounce.setInterval(interval); }

    [[nodiscard]] RecordingListModel *rows() { return &m_rows; }
    [[nodiscard]] StatusPoller &statusPoller() { return m_poller; }
    [[nodiscard]] bool isShown() const { return m_poller.isActive(); }
    void setShown(bool shown);
    /// The rows of `rows` the list view shows, `first` to `last` (-1 for
    /// none): polls ask for the statuses of those alone. Until a view tells,
    /// they are the rows at the top of the list.
    Q_INVOKABLE void setRowsOnScreen(int first, int last);
    [[nodiscard]] const QList<Recording> &recordings() const { return m_recordings; }
    [[nodiscard]] int count() const { return int(m_recordings.size()); }
    [[nodiscard]] QVariantList recentRecordings() const;
    [[nodiscard]] qint64 total() const { return m_total; }
    [[nodiscard]] bool isLoading() const { return m_runningLoads > 0; }
    [[nodiscard]] bool canLoadMore() const { return m_canLoadMore; }
    [[nodiscard]] const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    [[nodiscard]] const QString &useCaseFilter() const { return m_useCaseFilter; }
    /// A use case's wire word, or empty for all use cases; a change reloads.
    void setUseCaseFilter(const QString &useCase);
    [[nodiscard]] bool hasFilter() const { return !m_searchText.isEmpty() || !m_useCaseFilter.isEmpty(); }
    // Failures reach the screen two ways. What keeps the list from being up
    // to date (a load, a next page, a poll of statuses) stands as `loadError`
    // until the list is brought up to date. Every failure is told once
    // through `errorRaised`, which the screen shows as a notice; `error` holds
    // the last one told.
    [[nodiscard]] const QString &error() const { return m_error; }
    /// Why the last load of the list failed; empty once one succeeds. The rows
    /// loaded before stay, so the screen tells a failure from an empty library.
    [[nodiscard]] const QString &loadError() const { return m_loadError; }
    [[nodiscard]] const QString &shownFolder() const { return m_shownFolder; }
    void setShownFolder(const QString &folderId);
    [[nodiscard]] const QString &selectedRecordingId() const { return m_selectedRecordingId; }
    void setSelectedRecordingId(const QString &id);
    /// Shows one recording, or the home dashboard for an empty id. The screen
    /// changes the selection only through here and `clickRecording`, so a
    /// binding to the main window's selection is never replaced.
    Q_INVOKABLE void selectRecording(const QString &id) { setSelectedRecordingId(id); }
    /// A click on a card: selects it. The selected card clicked again keeps
    /// its page (playback and drafts with it).
    Q_INVOKABLE void clickRecording(const QString &id);

    /// Fetches the first 100 recordings for the search text and filter, then
    /// the folders (their counts follow every change); when a folder is shown and none of them
    /// lie in it, the next pages until one does (none when the folder holds
    /// none). The list shown asked for again is asked for as far as it was
    /// paged, and its rows change in place. Only the newest of overlapping
    /// loads applies its answers. A failed load is tried again later by itself.
    QCoro::Task<> load();
    /// Starts a load now, in place of a search still waiting for its pause:
    /// what the screen, the folder chips and other screens' changes call.
    Q_INVOKABLE void reload();
    /// Appends the next page of the loaded query (same search text and
    /// filter, the next offset) when the service has more; one page at a
    /// time, or more while they hold nothing for the folder shown. A page
    /// that fails is told as a failed load and asked for again later.
    QCoro::Task<> fetchNextPage();
    Q_INVOKABLE void loadMore();
    /// Loads (the recordings only) 300 ms after the last call.
    Q_INVOKABLE void search();

    /// A recording deleted on the service leaves the list and the system
    /// search at once; when it was `counted` among the pages loaded, the
    /// service's later pages move up by one.
    void dropRecording(const QString &id, bool counted);
    /// Shows a listed recording as the service now has it (the answer to an
    /// action on it), in its row alone; one that left the folder shown leaves
    /// the list. One not listed is not shown.
    void showRecording(const Recording &recording);
    /// Tells the failure of an action on the list (see `errorRaised`).
    void reportError(const QString &message);
    /// How many recordings each folder holds, as the folders were last
    /// listed: once that many of the shown folder's are listed, no later
    /// page is asked for it.
    void setFolderSizes(const QHash<QString, qint64> &sizes);

    /// "Good morning, Ann" for the dashboard, on the model's clock.
    Q_INVOKABLE QString greeting(const QVariant &userName) const;
    /// Title of a recording by id, empty when it is not listed.
    Q_INVOKABLE QString titleOf(const QString &id) const;
    /// Status word of a listed recording ("uploaded" for an unknown one).
    Q_INVOKABLE QString statusOf(const QString &id) const;
    /// Shows a status another screen learnt for a listed recording (a retry
    /// on its page, the page's own polling), in place.
    Q_INVOKABLE void noteStatus(const QString &id, const QString &status);

    /// Lays out a list of recordings in date groups and shows them: the one
    /// place rows change as a whole, for loads and deletions.
    void applyRecordings(QList<Recording> recordings, RowChange change = RowChange::InPlace);
    /// Shows a list whose first `headCount` recordings are new and whose
    /// others are those listed from `tailStart` on: only the new ones are
    /// laid out in date groups.
    void applyHead(QList<Recording> recordings, qsizetype headCount, qsizetype tailStart);
    /// Shows the recordings of a next page after those listed: only they are
    /// laid out in date groups and inserted, so a page costs what it adds.
    void appendRecordings(const QList<Recording> &added);
    /// The listed recording with this id, or none.
    [[nodiscard]] const Recording *listed(const QString &id) const;
    /// Where the recording with this id is listed; the count listed when it is not.
    [[nodiscard]] qsizetype listedAt(const QString &id) const;
    /// The client the library's requests go through: the one given, else the
    /// application state's.
    [[nodiscard]] APIClient *client() const;

Q_SIGNALS:
    void apiChanged();
    void appStateChanged();
    void searchIndexChanged();
    void recordingsChanged();
    /// The first five listed changed (not a next page below them).
    void recentRecordingsChanged();
    void totalChanged();
    void canLoadMoreChanged();
    void isLoadingChanged();
    void searchTextChanged();
    void useCaseFilterChanged();
    void filterStateChanged();
    void errorChanged();
    void loadErrorChanged();
    /// Every failure told, also when it repeats the previous one; but a
    /// refresh of the model's own that fails as the standing `loadError`
    /// says tells nothing new.
    void errorRaised(const QString &message);
    /// The folders, as a load of the list asked the service for them.
    void foldersLoaded(const QList<FolderOut> &folders);
    void shownFolderChanged();
    void selectedRecordingIdChanged();
    void shownChanged();

private:
    /// Why a load runs: asked for (the screen, an action), or a refresh of
    /// statuses of the model's own.
    enum class LoadCause { Asked, Refresh };
    /// What a list of recordings answers: the search text and use case sent,
    /// and the folder that narrows it here.
    struct ListQuery
    {
        std::optional<QString> text;
        std::optional<QString> useCase;
        QString folder;
        friend bool operator==(const ListQuery &, const ListQuery &) = default;
    };
    /// The one load of the list behind `load` and the model's own refreshes.
    QCoro::Task<> loadList(LoadCause cause);
    /// Shows the first page of the list shown, asked for again, over the rows
    /// listed: its rows take the place of those it stood for, and the later
    /// pages loaded stay, so a reload of a deep list costs one page.
    void showFirstPage(QList<Recording> page, qint64 total, const QString &folder);
    /// Asks for the folders along with the load `generation`; only the newest
    /// load hands them on.
    QCoro::Task<> loadFolders(APIClient &api, quint64 generation);
    /// A due poll: asks for the status of each listed recording still being
    /// worked on and shows what changed in place; the list itself is asked
    /// for again only when one of them is done (or gone), or when the last
    /// load of the list failed.
    QCoro::Task<> pollStatuses();
    /// Tells a failure: `error` and `errorRaised`.
    void tell(const QString &message);
    /// The list could not be brought up to date: the failure stands as
    /// `loadError` and is told, unless a refresh of the model's own failed
    /// as the standing failure says.
    void standListFailure(const QString &message, LoadCause cause);
    /// The list is up to date again: no failure stands.
    void clearListFailure() { setLoadError({}); }
    void setError(const QString &message);
    void setLoadError(const QString &message);
    void setLoadCount(int delta);
    void setTotal(qint64 total);
    void setServiceLoaded(qint64 loaded);
    void updateCanLoadMore();
    /// Shows the statuses (by recording id) that differ from those listed, in
    /// their rows alone: a status does not move a row, so nothing is laid out
    /// again. Whether any changed.
    bool showStatuses(const QHash<QString, QString> &statuses);
    /// Marks the rows whose audio waits here for an upload, from the application state.
    void showWaitingUploads();
    /// Polls while a listed recording is still being worked on by the service.
    void updatePoller();
    /// The recordings on screen whose status the service still changes by itself.
    [[nodiscard]] QStringList followedIds() const;
    /// Keeps the recordings of `folder` (all for an empty one).
    [[nodiscard]] static QList<Recording> keptForFolder(QList<Recording> page, const QString &folder);
    /// Keeps the recordings whose ids are neither `listed` nor earlier on the
    /// page: offsets move when a recording is made or deleted between two
    /// pages, and one listed twice shows once.
    [[nodiscard]] static QList<Recording> keptUnseen(QList<Recording> page, const QSet<QString> &listed);
    /// The creation times of `recordings` from `from` up to `to`.
    [[nodiscard]] static QList<QString> createdTimes(const QList<Recording> &recordings, qsizetype from, qsizetype to);
    /// Shows `recordings` laid out in `groups` (see `applyRecordings`).
    void showGrouped(QList<Recording> recordings, const QList<DateGroup> &groups, RowChange change);
    /// Lays the rows out in date groups again once the day has changed since
    /// they were: "Today" becomes "Yesterday" at midnight.
    void regroupOnANewDay();
    /// Hands recordings newly listed to the desktop search.
    void indexListed(const QList<Recording> &added);
    [[nodiscard]] QDateTime now() const { return m_clock ? m_clock() : Format::appNow(); }

    QPointer<APIClient> m_api;
    QPointer<AppState> m_appState;
    QPointer<RecordingSearchIndex> m_searchIndex;
    RecordingListModel m_rows;
    QList<Recording> m_recordings;
    QSet<QString> m_listedIds; // the ids of m_recordings
    QDateTime m_groupedAt; // the time the listed rows were laid out in date groups against
    // The rows the view shows, first and last; none told yet.
    std::optional<std::pair<int, int>> m_rowsOnScreen;
    qint64 m_total = 0;
    // Recordings the service returned for the loaded query (before the folder
    // narrows them): the offset of the next page.
    qint64 m_serviceLoaded = 0;
    // Rows at the top of the list that the last load's first page brought.
    qsizetype m_firstPageRows = 0;
    std::optional<ListQuery> m_loaded; // what the listed pages answer; none before a load succeeds
    std::optional<quint64> m_pageFetch; // the load generation a next page is fetched for
    std::optional<quint64> m_listFetch; // the load generation whose pages are being asked for
    bool m_nextPageWanted = false; // asked for, or failed, while the list was not ready for it
    bool m_canLoadMore = false;
    QHash<QString, qint64> m_folderSizes;
    bool m_listFailed = false; // the last load of the list failed: a poll asks for it again
    bool m_polling = false; // a poll of statuses is running
    int m_runningLoads = 0;
    quint64 m_loadGeneration = 0;
    QString m_searchText;
    QString m_useCaseFilter;
    QString m_error;
    QString m_loadError;
    QString m_shownFolder;
    QString m_selectedRecordingId;
    QTimer m_debounce;
    StatusPoller m_poller;
    Clock m_clock;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace quillet
