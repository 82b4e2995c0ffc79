#pragma once

#include "service/DownloadFile.h"
#include "detail/Later.h"
#include "detail/RecordingDetailModel.h"
#include "core/RecordingSearchIndex.h"
#include "detail/RecordingPreload.h"
#include "service/RecordingRecords.h"
#include "service/WorkspaceRecords.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcRecordingPage)

namespace quillet {

class AppState;

/// The recording page's own state beside its RecordingDetailModel: the toast,
/// sharing, workspaces, comments, deletion and the files the user saves.
/// Everything here talks to the service through the application state's
/// client; the page model gets a client of its own.
class RecordingDetailPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Source of the shared client, the signed-in user and the library refresh.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The shown recording; set once, before start().
    Q_PROPERTY(QString recordingId READ recordingId WRITE setRecordingId NOTIFY recordingIdChanged)
    Q_PROPERTY(
        quillet::RecordingSearchIndex *searchIndex READ searchIndex WRITE setSearchIndex NOTIFY searchIndexChanged)
    /// The status the screen that opened the page listed the recording with
    /// (see RecordingDetailModel::setListedStatus); set before start().
    Q_PROPERTY(QString listedStatus READ listedStatus WRITE setListedStatus NOTIFY listedStatusChanged)
    /// Requests sent for the recording before the page was made, taken as it starts.
    Q_PROPERTY(quillet::RecordingPreload *preload READ preload WRITE setPreload NOTIFY preloadChanged)
    /// Whether the page is on screen (visible, in a shown window). Leaving the screen
    /// stops the status poll; coming back runs the start again.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    /// Made once both the application state and the recording id are known.
    Q_PROPERTY(quillet::RecordingDetailModel *model READ model NOTIFY modelChanged)
    /// The one message at the bottom of the page; empty for none.
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(QString shareToken READ shareToken NOTIFY shareTokenChanged)
    Q_PROPERTY(bool showCopied READ showCopied NOTIFY showCopiedChanged)
    /// "Copied!", "Copy Link" or "Public Link".
    Q_PROPERTY(QString publicLinkLabel READ publicLinkLabel NOTIFY publicLinkChanged)
    Q_PROPERTY(QString publicLinkTooltip READ publicLinkTooltip NOTIFY publicLinkChanged)
    /// The user's workspaces (OrgSummary values) in the service's order.
    Q_PROPERTY(QVariantList orgs READ qmlOrgs NOTIFY orgsChanged)
    /// RecordingComment values in the service's order.
    Q_PROPERTY(QVariantList comments READ qmlComments NOTIFY commentsChanged)
    /// The same, as rows that change in place.
    Q_PROPERTY(quillet::RecordListModel *commentRows READ commentRows CONSTANT)
    Q_PROPERTY(QString commentText READ commentText WRITE setCommentText NOTIFY commentTextChanged)
    Q_PROPERTY(bool postingComment READ postingComment NOTIFY postingCommentChanged)
    /// Text not blank once spaces and tabs are trimmed (line breaks count).
    Q_PROPERTY(bool hasCommentText READ hasCommentText NOTIFY commentTextChanged)
    Q_PROPERTY(bool canPostComment READ canPostComment NOTIFY canPostCommentChanged)
    Q_PROPERTY(QString commentError READ commentError NOTIFY commentErrorChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY isDeletingChanged)
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY deleteErrorChanged)
    /// Keeps the processing checklist on view for a moment after it ends.
    Q_PROPERTY(bool justReachedReady READ justReachedReady NOTIFY justReachedReadyChanged)
    /// The file waiting for a save dialog: its proposed name and filters.
    Q_PROPERTY(QString pendingSaveName READ pendingSaveName NOTIFY pendingSaveChanged)
    Q_PROPERTY(QStringList pendingSaveFilters READ pendingSaveFilters NOTIFY pendingSaveChanged)
    Q_PROPERTY(bool hasPendingSave READ hasPendingSave NOTIFY pendingSaveChanged)
    /// The header's facts: use-case name and symbol (unknown use cases read as
    /// general), creation date and time, and the length ("" when not above 0).
    Q_PROPERTY(QString useCaseLabel READ useCaseLabel NOTIFY headerChanged)
    Q_PROPERTY(QString useCaseIcon READ useCaseIcon NOTIFY headerChanged)
    Q_PROPERTY(QString createdText READ createdText NOTIFY headerChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY headerChanged)
public:
    explicit RecordingDetailPage(QObject *parent = nullptr);
    ~RecordingDetailPage() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] QString recordingId() const { return m_recordingId; }
    void setRecordingId(const QString &id);
    [[nodiscard]] RecordingSearchIndex *searchIndex() const { return m_searchIndex; }
    void setSearchIndex(RecordingSearchIndex *index);
    [[nodiscard]] QString listedStatus() const { return m_listedStatus; }
    void setListedStatus(const QString &status);
    [[nodiscard]] RecordingPreload *preload() const { return m_preload; }
    void setPreload(RecordingPreload *preload);
    [[nodiscard]] RecordingDetailModel *model() const { return m_model; }
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);

    [[nodiscard]] QString toast() const { return m_toast; }
    [[nodiscard]] QString shareToken() const { return m_shareToken.value_or(QString()); }
    [[nodiscard]] bool showCopied() const { return m_showCopied; }
    [[nodiscard]] QString publicLinkLabel() const;
    [[nodiscard]] QString publicLinkTooltip() const;
    [[nodiscard]] const QList<OrgSummary> &orgs() const { return m_orgs; }
    [[nodiscard]] QVariantList qmlOrgs() const;
    [[nodiscard]] const QList<RecordingComment> &comments() const { return m_comments; }
    [[nodiscard]] RecordListModel *commentRows() { return &m_commentRows; }
    [[nodiscard]] QVariantList qmlComments() const;
    [[nodiscard]] QString commentText() const { return m_commentText; }
    void setCommentText(const QString &text);
    [[nodiscard]] bool postingComment() const { return m_postingComment; }
    [[nodiscard]] bool hasCommentText() const;
    [[nodiscard]] bool canPostComment() const { return hasCommentText() && !m_postingComment; }
    [[nodiscard]] QString commentError() const { return m_commentError; }
    [[nodiscard]] bool isDeleting() const { return m_isDeleting; }
    [[nodiscard]] QString deleteError() const { return m_deleteError; }
    [[nodiscard]] bool justReachedReady() const { return m_justReachedReady; }
    [[nodiscard]] QString pendingSaveName() const;
    [[nodiscard]] QStringList pendingSaveFilters() const;
    [[nodiscard]] bool hasPendingSave() const { return !m_pendingSaves.isEmpty(); }
    [[nodiscard]] QString useCaseLabel() const;
    [[nodiscard]] QString useCaseIcon() const;
    [[nodiscard]] QString createdText() const;
    [[nodiscard]] QString durationText() const;

    /// Multiplies every pause of the page (toasts, "Copied!", the checklist's
    /// hold) so tests run in milliseconds.
    void setPauseScale(double scale) { m_pauseScale = scale; }
    /// Handed to the page model (see RecordingDetailModel).
    void setFileOpener(LocalFileOpener *opener);
    void setCalendarDirectory(const QString &directory);
    /// What writes the calendar file (off the interface thread); none: the
    /// usual whole-file write.
    void setFileWriter(platform::FileWriter writer);
    /// What moves a file the user saves into place (off the interface
    /// thread); none: the usual move.
    void setFileMover(platform::FileMover mover) { m_fileMover = std::move(mover); }
    void setPollInterval(std::chrono::milliseconds interval);

    /// The page's start, once per showing: the recording and its content,
    /// then the workspaces, the share token and the comments. Nothing while
    /// the page is off screen.
    QCoro::Task<void> start();
    /// The page goes away: polling stops.
    Q_INVOKABLE void stop();
    QCoro::Task<void> loadComments();

    QCoro::Task<void> emailSummary();
    QCoro::Task<void> regenerateSummary();
    /// Each fetches its file into the scratch folder and then asks for a
    /// place through saveRequested; a press while the same file is on its way
    /// or waits for its dialog does nothing.
    QCoro::Task<void> exportRecording(QString format);
    QCoro::Task<void> downloadAudio();
    QCoro::Task<void> shareToWorkspace(std::optional<QString> orgId);
    QCoro::Task<void> copyPublicLink();
    QCoro::Task<void> postComment();
    QCoro::Task<void> deleteComment(QString commentId);
    /// Renames through the page model; a change reloads the library.
    QCoro::Task<bool> saveTitle(QString draft);
    QCoro::Task<void> deleteRecording();

    /// The recording's address on the service's web site; empty when none can be made.
    Q_INVOKABLE QUrl webLink() const;
    /// A link on the service's host for `path` (its base URL's host, no query).
    [[nodiscard]] std::optional<QUrl> link(const QString &path) const;
    Q_INVOKABLE void copyText(const QString &text);
    /// Whether the signed-in user wrote the comment.
    Q_INVOKABLE bool isOwnComment(const QString &userId) const;
    /// A proposed file name: `/`, `\` and NUL dropped, no leading dots.
    Q_INVOKABLE static QString safeFileName(const QString &title, const QString &extension);
    /// Moves the file waiting for the save dialog to `url`, off the
    /// interface thread; an empty url (the dialog was cancelled) removes it.
    /// The file stays the pending one until it is in place.
    QCoro::Task<void> saveTo(QUrl url);
    Q_INVOKABLE void finishSave(const QUrl &url) { later(this, &RecordingDetailPage::saveTo, url); }
    /// Where save dialogs open: the user's downloads folder, else the home folder.
    Q_INVOKABLE static QUrl defaultSaveFolder();

    /// The forms QML calls: each starts its request and lets it run on.
    Q_INVOKABLE void startLater() { later(this, &RecordingDetailPage::start); }
    Q_INVOKABLE void emailSummaryLater() { later(this, &RecordingDetailPage::emailSummary); }
    Q_INVOKABLE void regenerateSummaryLater() { later(this, &RecordingDetailPage::regenerateSummary); }
    Q_INVOKABLE void exportLater(const QString &format) { later(this, &RecordingDetailPage::exportRecording, format); }
    Q_INVOKABLE void downloadAudioLater() { later(this, &RecordingDetailPage::downloadAudio); }
    /// An empty id stops sharing.
    Q_INVOKABLE void shareToWorkspaceLater(const QString &orgId)
    {
        later(this, &RecordingDetailPage::shareToWorkspace,
            orgId.isEmpty() ? std::nullopt : std::optional<QString>(orgId));
    }
    Q_INVOKABLE void copyPublicLinkLater() { later(this, &RecordingDetailPage::copyPublicLink); }
    Q_INVOKABLE void postCommentLater() { later(this, &RecordingDetailPage::postComment); }
    Q_INVOKABLE void deleteCommentLater(const QString &commentId)
    {
        later(this, &RecordingDetailPage::deleteComment, commentId);
    }
    Q_INVOKABLE void saveTitleLater(const QString &draft) { later(this, &RecordingDetailPage::saveTitle, draft); }
    Q_INVOKABLE void deleteRecordingLater() { later(this, &RecordingDetailPage::deleteRecording); }

Q_SIGNALS:
    void appStateChanged();
    void recordingIdChanged();
    void searchIndexChanged();
    void listedStatusChanged();
    void preloadChanged();
    void modelChanged();
    void shownChanged();
    void toastChanged();
    void shareTokenChanged();
    void showCopiedChanged();
    void publicLinkChanged();
    void orgsChanged();
    void commentsChanged();
    void commentTextChanged();
    void postingCommentChanged();
    void canPostCommentChanged();
    void commentErrorChanged();
    void isDeletingChanged();
    void deleteErrorChanged();
    void justReachedReadyChanged();
    void pendingSaveChanged();
    void headerChanged();
    /// A file arrived and waits for the user to choose where it goes.
    void saveRequested();
    /// The recording was deleted; the page is to close.
    void deleted();

private:
    struct PendingSave
    {
        std::shared_ptr<DownloadFile> file;
        QString name;
        QStringList filters;
        /// Which download it is (see m_downloads).
        QString kind;
    };

    void makeModel();
    void onStatusChanged(const QString &previous, const QString &current);
    [[nodiscard]] APIClient *api() const;
    QCoro::Task<void> pause(std::chrono::milliseconds duration);
    /// Shows `text`, waits, then clears whatever toast is on view.
    QCoro::Task<void> flashToast(QString text, std::chrono::milliseconds duration);
    void setToast(const QString &text);
    void setShareToken(std::optional<QString> token);
    void setShowCopied(bool shown);
    void setOrgs(QList<OrgSummary> orgs);
    void setComments(QList<RecordingComment> comments);
    void setPostingComment(bool posting);
    void setCommentError(const QString &text);
    void setDeleting(bool deleting);
    void setDeleteError(const QString &text);
    void setJustReachedReady(bool on);
    void queueSave(PendingSave save);
    using FileFetch = std::function<QCoro::Task<std::shared_ptr<DownloadFile>>(APIClient &)>;
    /// Fetches a file to save as `kind`, one of each kind at a time. Null when
    /// one of that kind is on its way, the fetch failed (told with `failure`)
    /// or the page went meanwhile (the file is then thrown away).
    QCoro::Task<std::shared_ptr<DownloadFile>> fetchToSave(QString kind, FileFetch fetch, QString failure);

    QPointer<AppState> m_appState;
    QString m_recordingId;
    QPointer<RecordingSearchIndex> m_searchIndex;
    QString m_listedStatus;
    QPointer<RecordingPreload> m_preload;
    std::unique_ptr<APIClient> m_modelApi;
    QPointer<RecordingDetailModel> m_model;
    LocalFileOpener *m_fileOpener = nullptr;
    std::unique_ptr<LocalFileOpener> m_ownFileOpener;
    QString m_calendarDirectory;
    platform::FileWriter m_fileWriter;
    platform::FileMover m_fileMover;
    bool m_writingSave = false;
    /// The downloads on their way or waiting for their dialog: "audio", or
    /// "export:" and the format.
    QSet<QString> m_downloads;
    // Toolbar requests on their way: a second press meanwhile does nothing.
    bool m_emailing = false;
    bool m_regenerating = false;
    // The sharing choices on their way: the workspace's id, empty for "Stop sharing".
    QSet<QString> m_sharesSent;
    bool m_creatingLink = false;
    std::optional<std::chrono::milliseconds> m_pollInterval;

    QString m_toast;
    std::optional<QString> m_shareToken;
    bool m_showCopied = false;
    QList<OrgSummary> m_orgs;
    QList<RecordingComment> m_comments;
    RecordListModel m_commentRows;
    QString m_commentText;
    bool m_postingComment = false;
    QString m_commentError;
    bool m_isDeleting = false;
    QString m_deleteError;
    bool m_justReachedReady = false;
    QList<PendingSave> m_pendingSaves;
    double m_pauseScale = 1.0;
    bool m_shown = true;
    // The start has run (or runs) for this showing.
    bool m_started = false;
    // Moved on each time the page leaves the screen.
    quint64 m_showing = 0;
};

} // namespace quillet
