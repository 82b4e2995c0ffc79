#include "detail/RecordingDetailPage.h"

#include "service/APIError.h"
#include "session/AppState.h"
#include "design/Format.h"
#include "core/RecordingSearchIndex.h"
#include "platform/SavedFiles.h"
#include "core/TextTrim.h"
#include "core/TokenStore.h"
#include "core/WebLinks.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroTimer>

Q_LOGGING_CATEGORY(lcRecordingPage, "com.quillet.macos.recordingPage")

namespace quillet {

using namespace std::chrono_literals;

namespace {

class DesktopLocalFileOpener : public LocalFileOpener
{
public:
    void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

QString defaultCalendarDirectory()
{
    // The per-user runtime folder is private to the user (mode 0700).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("Quillet"));
}

const QString savePanelFailed = QStringLiteral("Couldn't save the file");

} // namespace

RecordingDetailPage::RecordingDetailPage(QObject *parent)
    : QObject(parent)
    , m_calendarDirectory(defaultCalendarDirectory())
{ }

RecordingDetailPage::~RecordingDetailPage()
{
    if (m_model)
        m_model->stopPolling();
    for (PendingSave &save : m_pendingSaves)
        DownloadFile::discard(std::move(save.file));
}

void RecordingDetailPage::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
    makeModel();
}

void RecordingDetailPage::setRecordingId(const QString &id)
{
    if (m_recordingId == id)
        return;
    if (m_model) {
        qCWarning(lcRecordingPage) << "a page shows one recording; make a new page for another";
        return;
    }
    m_recordingId = id;
    Q_EMIT recordingIdChanged();
    makeModel();
}

void RecordingDetailPage::setSearchIndex(RecordingSearchIndex *index)
{
    if (m_searchIndex == index)
        return;
    m_searchIndex = index;
    if (m_model)
        m_model->setSearchIndex(index);
    Q_EMIT searchIndexChanged();
}

void RecordingDetailPage::setListedStatus(const QString &status)
{
    if (m_listedStatus == status)
        return;
    m_listedStatus = status;
    if (m_model)
        m_model->setListedStatus(status);
    Q_EMIT listedStatusChanged();
}

void RecordingDetailPage::setPreload(RecordingPreload *preload)
{
    if (m_preload == preload)
        return;
    m_preload = preload;
    Q_EMIT preloadChanged();
}

void RecordingDetailPage::setFileOpener(LocalFileOpener *opener)
{
    m_fileOpener = opener;
    if (m_model)
        m_model->setFileOpener(opener);
}

void RecordingDetailPage::setCalendarDirectory(const QString &directory)
{
    m_calendarDirectory = directory;
    if (m_model)
        m_model->setCalendarDirectory(directory);
}

void RecordingDetailPage::setFileWriter(platform::FileWriter writer)
{
    m_fileWriter = std::move(writer);
    if (m_model)
        m_model->setFileWriter(m_fileWriter);
}

void RecordingDetailPage::setPollInterval(std::chrono::milliseconds interval)
{
    m_pollInterval = interval;
    if (m_model)
        m_model->setPollInterval(interval);
}

void RecordingDetailPage::makeModel()
{
    if (m_model || !m_appState || m_recordingId.isEmpty())
        return;
    // The page model's own client: the same service, the stored token and the
    // process-wide network session, which outlives the page, so a request in
    // flight when the page closes still ends and its coroutine resumes.
    std::optional<QString> token;
    if (TokenStore *tokens = m_appState->tokenStore())
        token = tokens->token();
    m_modelApi = std::make_unique<APIClient>(m_appState->baseURL(), token, m_appState->api().session());
    // A refused token ends the session here as on the shared client.
    connect(
        m_modelApi.get(), &APIClient::authenticationRejected, &m_appState->api(), &APIClient::authenticationRejected);
    m_model = new RecordingDetailModel(m_recordingId, m_modelApi.get(), this);
    m_model->setSearchIndex(m_searchIndex);
    m_model->setListedStatus(m_listedStatus);
    m_model->setOnScreen(m_shown);
    if (!m_fileOpener) {
        m_ownFileOpener = std::make_unique<DesktopLocalFileOpener>();
        m_fileOpener = m_ownFileOpener.get();
    }
    m_model->setFileOpener(m_fileOpener);
    m_model->setCalendarDirectory(m_calendarDirectory);
    m_model->setFileWriter(m_fileWriter);
    if (m_pollInterval)
        m_model->setPollInterval(*m_pollInterval);
    connect(m_model, &RecordingDetailModel::statusChanged, this, &RecordingDetailPage::onStatusChanged);
    connect(m_model, &RecordingDetailModel::recordingChanged, this, &RecordingDetailPage::headerChanged);
    Q_EMIT modelChanged();
}

APIClient *RecordingDetailPage::api() const
{
    return m_appState ? &m_appState->api() : nullptr;
}

void RecordingDetailPage::onStatusChanged(const QString &previous, const QString &current)
{
    if (previous == QLatin1String("ready") || previous == QLatin1String("failed") || current != QLatin1String("ready"))
        return;
    setJustReachedReady(true);
    QTimer::singleShot(
        std::chrono::milliseconds(qRound64(1200 * m_pauseScale)), this, [this] { setJustReachedReady(false); });
}

// ---- start --------------------------------------------------------------------

QCoro::Task<void> RecordingDetailPage::start()
{
    if (m_started || !m_model || !m_shown)
        co_return;
    m_started = true;
    const quint64 showing = m_showing;
    QPointer<RecordingDetailPage> self(this);
    // What a start begun before the page left the screen brings is dropped:
    // the start of its next showing asks again.
    const auto current = [&] { return self && showing == m_showing; };
    if (m_preload) {
        if (std::optional<RecordingDetailModel::Opening> opening = m_preload->take(m_recordingId))
            m_model->adoptOpening(std::move(*opening));
    }
    co_await m_model->load();
    if (!current())
        co_return;
    // The page's own list of workspaces: a failure leaves this page without
    // the menu, and nothing else.
    QList<OrgSummary> orgs;
    if (APIClient *client = api()) {
        try {
            orgs = co_await client->listOrgs();
        } catch (...) {
            orgs.clear();
        }
        if (!current())
            co_return;
    }
    setOrgs(std::move(orgs));
    setShareToken(m_model && m_model->recording() ? m_model->recording()->shareToken : std::nullopt);
    co_await loadComments();
}

void RecordingDetailPage::stop()
{
    if (m_model)
        m_model->stopPolling();
}

void RecordingDetailPage::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (m_model)
        m_model->setOnScreen(shown);
    if (!shown) {
        // The next showing starts afresh.
        ++m_showing;
        m_started = false;
    }
    Q_EMIT shownChanged();
    if (shown)
        startLater();
}

QCoro::Task<void> RecordingDetailPage::loadComments()
{
    QPointer<RecordingDetailPage> self(this);
    APIClient *client = api();
    if (!client)
        co_return;
    std::optional<QList<RecordingComment>> comments;
    std::exception_ptr failure;
    try {
        comments = co_await client->listComments(m_recordingId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failed load is not a recording without comments: those shown stay, with the reason.
    m_commentsLoadError
        = comments ? QString() : APIError::messageOf(failure, QStringLiteral("Couldn't load the comments."));
    if (comments)
        setComments(std::move(*comments));
    else
        Q_EMIT commentsChanged();
}

void RecordingDetailPage::loadCommentsLater()
{
    QCoro::connect(loadComments(), this, [] {});
}

// ---- toolbar actions ----------------------------------------------------------

QCoro::Task<void> RecordingDetailPage::pause(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(qRound64(double(duration.count()) * m_pauseScale)));
}

QCoro::Task<void> RecordingDetailPage::flashToast(QString text, std::chrono::milliseconds duration)
{
    QPointer<RecordingDetailPage> self(this);
    setToast(text);
    co_await pause(duration);
    // Clears whatever is on view, also a newer action's toast.
    if (self)
        setToast({});
}

QCoro::Task<void> RecordingDetailPage::emailSummary()
{
    if (m_emailing)
        co_return;
    m_emailing = true;
    QPointer<RecordingDetailPage> self(this);
    APIClient *client = api();
    QString text = QStringLiteral("Couldn't send email");
    if (client) {
        try {
            const EmailSummaryResponse sent = co_await client->emailSummary(m_recordingId);
            text = sent.delivered ? QStringLiteral("Summary emailed to ") + sent.to
                                  : QStringLiteral("No email provider configured");
        } catch (...) { }
    }
    if (!self)
        co_return;
    m_emailing = false;
    co_await flashToast(text, 3s);
}

QCoro::Task<void> RecordingDetailPage::regenerateSummary()
{
    if (m_regenerating)
        co_return;
    m_regenerating = true;
    QPointer<RecordingDetailPage> self(this);
    setToast(QStringLiteral("Regenerating summary…"));
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->regenerateSummary(m_recordingId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (!done) {
        m_regenerating = false;
        co_await flashToast(QStringLiteral("Couldn't regenerate the summary"), 3s);
        co_return;
    }
    if (m_model)
        co_await m_model->load();
    if (!self)
        co_return;
    m_regenerating = false;
    setToast({});
}

QCoro::Task<void> RecordingDetailPage::exportRecording(QString format)
{
    const QString kind = QStringLiteral("export:") + format;
    if (m_downloads.contains(kind))
        co_return;
    m_downloads.insert(kind);
    QPointer<RecordingDetailPage> self(this);
    const QString title = m_model && m_model->recording() ? m_model->recording()->title : QString();
    std::shared_ptr<DownloadFile> file;
    if (APIClient *client = api()) {
        try {
            file = co_await client->exportRecording(m_recordingId, format);
        } catch (...) { }
    }
    if (!self) {
        DownloadFile::discard(std::move(file));
        co_return;
    }
    if (!file) {
        m_downloads.remove(kind);
        co_await flashToast(QStringLiteral("Couldn't export the recording"), 2500ms);
        co_return;
    }
    // Filled member by member: GCC 12 miscompiles braced lists inside coroutines.
    PendingSave save;
    save.file = std::move(file);
    save.name = safeFileName(title, format);
    if (format == QLatin1String("pdf"))
        save.filters << QStringLiteral("PDF document (*.pdf)");
    else if (format == QLatin1String("docx"))
        save.filters << QStringLiteral("Word document (*.docx)");
    else
        save.filters << QStringLiteral("Text (*.%1 *.txt)").arg(format);
    save.kind = kind;
    queueSave(std::move(save));
}

QCoro::Task<void> RecordingDetailPage::downloadAudio()
{
    const QString kind = QStringLiteral("audio");
    if (m_downloads.contains(kind))
        co_return;
    m_downloads.insert(kind);
    QPointer<RecordingDetailPage> self(this);
    const QString title = m_model && m_model->recording() ? m_model->recording()->title : QString();
    setToast(QStringLiteral("Preparing MP3…"));
    std::shared_ptr<DownloadFile> file;
    if (APIClient *client = api()) {
        try {
            file = co_await client->downloadRecordingAudio(m_recordingId);
        } catch (...) { }
    }
    if (!self) {
        DownloadFile::discard(std::move(file));
        co_return;
    }
    if (!file) {
        m_downloads.remove(kind);
        co_await flashToast(QStringLiteral("Couldn't download the audio"), 2500ms);
        co_return;
    }
    setToast({});
    PendingSave save;
    save.file = std::move(file);
    save.name = safeFileName(title, QStringLiteral("mp3"));
    save.filters << QStringLiteral("MP3 audio (*.mp3)");
    save.kind = kind;
    queueSave(std::move(save));
}

QCoro::Task<void> RecordingDetailPage::shareToWorkspace(std::optional<QString> orgId)
{
    // One change of sharing at a time: a second choice while one is sent does nothing.
    if (m_sharing)
        co_return;
    m_sharing = true;
    QPointer<RecordingDetailPage> self(this);
    const bool sharing = orgId.has_value();
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->shareRecordingWithOrg(m_recordingId, orgId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (done && m_model) {
        co_await m_model->load();
        if (!self)
            co_return;
    }
    m_sharing = false;
    QString text;
    if (done)
        text = sharing ? QStringLiteral("Shared with workspace") : QStringLiteral("Stopped sharing");
    else
        text = sharing ? QStringLiteral("Couldn't share to workspace") : QStringLiteral("Couldn't stop sharing");
    co_await flashToast(text, 2s);
}

QCoro::Task<void> RecordingDetailPage::copyPublicLink()
{
    QPointer<RecordingDetailPage> self(this);
    std::optional<QString> token = m_shareToken;
    if (!token) {
        // A press while the link is being made does nothing.
        if (m_creatingLink)
            co_return;
        m_creatingLink = true;
        if (APIClient *client = api()) {
            try {
                const ShareLinkResponse created = co_await client->createShareLink(m_recordingId);
                token = created.shareToken;
            } catch (...) { }
        }
        if (!self)
            co_return;
        m_creatingLink = false;
        if (!token) {
            co_await flashToast(QStringLiteral("Couldn't create the share link"), 2500ms);
            co_return;
        }
        setShareToken(token);
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        if (const auto address = link(QStringLiteral("/share/") + QString::fromLatin1(QUrl::toPercentEncoding(*token))))
            clipboard->setText(address->toString(QUrl::FullyEncoded));
    }
    setShowCopied(true);
    co_await pause(2s);
    if (self)
        setShowCopied(false);
}

QUrl RecordingDetailPage::webLink() const
{
    return link(QStringLiteral("/app/recording/") + QString::fromLatin1(QUrl::toPercentEncoding(m_recordingId)))
        .value_or(QUrl());
}

std::optional<QUrl> RecordingDetailPage::link(const QString &path) const
{
    if (!m_appState)
        return std::nullopt;
    return makeWebLink(path, m_appState->baseURL());
}

void RecordingDetailPage::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// ---- comments -----------------------------------------------------------------

QCoro::Task<void> RecordingDetailPage::postComment()
{
    const QString text = trimSpacesAndTabs(m_commentText);
    if (text.isEmpty() || m_postingComment)
        co_return;
    QPointer<RecordingDetailPage> self(this);
    setPostingComment(true);
    std::optional<RecordingComment> created;
    if (APIClient *client = api()) {
        try {
            created = co_await client->addComment(m_recordingId, text);
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (created) {
        QList<RecordingComment> comments = m_comments;
        comments.append(std::move(*created));
        setComments(std::move(comments));
        // Text typed while the comment was on its way stays.
        if (trimSpacesAndTabs(m_commentText) == text)
            setCommentText({});
        setCommentError({});
    } else {
        setCommentError(QStringLiteral("Couldn't post comment."));
    }
    setPostingComment(false);
}

QCoro::Task<void> RecordingDetailPage::deleteComment(QString commentId)
{
    QPointer<RecordingDetailPage> self(this);
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->deleteComment(m_recordingId, commentId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (!done) {
        setCommentError(QStringLiteral("Couldn't delete that comment. Try again."));
        co_return;
    }
    QList<RecordingComment> comments = m_comments;
    comments.removeIf([&](const RecordingComment &c) { return c.id == commentId; });
    setComments(std::move(comments));
    setCommentError({});
}

bool RecordingDetailPage::isOwnComment(const QString &userId) const
{
    return m_appState && m_appState->isSignedIn() && m_appState->user() && m_appState->user()->id == userId;
}

// ---- header -------------------------------------------------------------------

QCoro::Task<bool> RecordingDetailPage::saveTitle(QString draft)
{
    if (!m_model)
        co_return false;
    QPointer<RecordingDetailPage> self(this);
    const bool renamed = co_await m_model->rename(draft);
    if (self && renamed && m_appState)
        m_appState->renewLibraryRefreshToken();
    co_return renamed;
}

QCoro::Task<void> RecordingDetailPage::deleteRecording()
{
    if (!m_model || m_isDeleting)
        co_return;
    QPointer<RecordingDetailPage> self(this);
    setDeleting(true);
    setDeleteError({});
    bool done = false;
    try {
        co_await m_model->deleteRecording();
        done = true;
    } catch (...) { }
    if (!self)
        co_return;
    setDeleting(false);
    if (done)
        Q_EMIT deleted();
    else
        setDeleteError(QStringLiteral("Couldn't delete this recording. Try again."));
}

// ---- saving -------------------------------------------------------------------

QString RecordingDetailPage::safeFileName(const QString &title, const QString &extension)
{
    return platform::safeFileName(title, QStringLiteral("Recording"), extension);
}

void RecordingDetailPage::queueSave(PendingSave save)
{
    m_pendingSaves.append(std::move(save));
    if (m_pendingSaves.size() == 1) {
        Q_EMIT pendingSaveChanged();
        Q_EMIT saveRequested();
    }
}

QString RecordingDetailPage::pendingSaveName() const
{
    return m_pendingSaves.isEmpty() ? QString() : m_pendingSaves.first().name;
}

QStringList RecordingDetailPage::pendingSaveFilters() const
{
    return m_pendingSaves.isEmpty() ? QStringList() : m_pendingSaves.first().filters;
}

QCoro::Task<void> RecordingDetailPage::saveTo(QUrl url)
{
    // A second answer while the first is moved (a double accept) is not one for the next file.
    if (m_pendingSaves.isEmpty() || m_writingSave)
        co_return;
    if (!url.isEmpty()) {
        QPointer<RecordingDetailPage> self(this);
        m_writingSave = true;
        const auto failure = co_await DownloadFile::moveTo(m_pendingSaves.first().file, url.toLocalFile(), m_fileMover);
        if (!self)
            co_return;
        m_writingSave = false;
        if (failure) {
            qCWarning(lcRecordingPage) << "saving a file failed:" << *failure;
            QCoro::connect(flashToast(savePanelFailed, 2500ms), this, [] {});
        }
    }
    // Not moved (cancelled or failed): removed.
    PendingSave done = m_pendingSaves.takeFirst();
    m_downloads.remove(done.kind);
    DownloadFile::discard(std::move(done.file));
    Q_EMIT pendingSaveChanged();
    if (!m_pendingSaves.isEmpty())
        Q_EMIT saveRequested();
}

void RecordingDetailPage::finishSave(const QUrl &url)
{
    QCoro::connect(saveTo(url), this, [] {});
}

QUrl RecordingDetailPage::defaultSaveFolder()
{
    return QUrl::fromLocalFile(platform::saveFolder(QStandardPaths::DownloadLocation));
}

// ---- header -------------------------------------------------------------------

QString RecordingDetailPage::useCaseLabel() const
{
    return m_model && m_model->recording() ? quilletkit::meta(m_model->recording()->useCase()).label : QString();
}

QString RecordingDetailPage::useCaseIcon() const
{
    return m_model && m_model->recording() ? quilletkit::meta(m_model->recording()->useCase()).icon : QString();
}

QString RecordingDetailPage::createdText() const
{
    return m_model && m_model->recording() ? formatAbsoluteDate(m_model->recording()->createdAt) : QString();
}

QString RecordingDetailPage::durationText() const
{
    if (!m_model || !m_model->recording() || !(m_model->recording()->durationSeconds > 0))
        return {};
    return formatDuration(m_model->recording()->durationSeconds);
}

// ---- QML forms ----------------------------------------------------------------

void RecordingDetailPage::startLater()
{
    QCoro::connect(start(), this, [] {});
}

void RecordingDetailPage::emailSummaryLater()
{
    QCoro::connect(emailSummary(), this, [] {});
}

void RecordingDetailPage::regenerateSummaryLater()
{
    QCoro::connect(regenerateSummary(), this, [] {});
}

void RecordingDetailPage::exportLater(const QString &format)
{
    QCoro::connect(exportRecording(format), this, [] {});
}

void RecordingDetailPage::downloadAudioLater()
{
    QCoro::connect(downloadAudio(), this, [] {});
}

void RecordingDetailPage::shareToWorkspaceLater(const QString &orgId)
{
    QCoro::connect(shareToWorkspace(orgId.isEmpty() ? std::nullopt : std::optional<QString>(orgId)), this, [] {});
}

void RecordingDetailPage::copyPublicLinkLater()
{
    QCoro::connect(copyPublicLink(), this, [] {});
}

void RecordingDetailPage::postCommentLater()
{
    QCoro::connect(postComment(), this, [] {});
}

void RecordingDetailPage::deleteCommentLater(const QString &commentId)
{
    QCoro::connect(deleteComment(commentId), this, [] {});
}

void RecordingDetailPage::saveTitleLater(const QString &draft)
{
    QCoro::connect(saveTitle(draft), this, [](bool) {});
}

void RecordingDetailPage::deleteRecordingLater()
{
    QCoro::connect(deleteRecording(), this, [] {});
}

// ---- state --------------------------------------------------------------------

QString RecordingDetailPage::publicLinkLabel() const
{
    if (m_showCopied)
        return QStringLiteral("Copied!");
    return m_shareToken ? QStringLiteral("Copy Link") : QStringLiteral("Public Link");
}

QString RecordingDetailPage::publicLinkTooltip() const
{
    return m_shareToken ? QStringLiteral("Copy public share link") : QStringLiteral("Create a public share link");
}

QVariantList RecordingDetailPage::qmlOrgs() const
{
    return qmlList(m_orgs);
}

QVariantList RecordingDetailPage::qmlComments() const
{
    return qmlList(m_comments);
}

bool RecordingDetailPage::hasCommentText() const
{
    return !trimSpacesAndTabs(m_commentText).isEmpty();
}

void RecordingDetailPage::setToast(const QString &text)
{
    if (m_toast == text)
        return;
    m_toast = text;
    Q_EMIT toastChanged();
}

void RecordingDetailPage::setShareToken(std::optional<QString> token)
{
    if (m_shareToken == token)
        return;
    m_shareToken = std::move(token);
    Q_EMIT shareTokenChanged();
    Q_EMIT publicLinkChanged();
}

void RecordingDetailPage::setShowCopied(bool shown)
{
    if (m_showCopied == shown)
        return;
    m_showCopied = shown;
    Q_EMIT showCopiedChanged();
    Q_EMIT publicLinkChanged();
}

void RecordingDetailPage::setOrgs(QList<OrgSummary> orgs)
{
    m_orgs = std::move(orgs);
    Q_EMIT orgsChanged();
}

void RecordingDetailPage::setComments(QList<RecordingComment> comments)
{
    m_comments = std::move(comments);
    m_commentRows.assign(m_comments, [](const RecordingComment &comment) { return comment.id; });
    Q_EMIT commentsChanged();
}

void RecordingDetailPage::setCommentText(const QString &text)
{
    if (m_commentText == text)
        return;
    const bool could = canPostComment();
    m_commentText = text;
    Q_EMIT commentTextChanged();
    if (could != canPostComment())
        Q_EMIT canPostCommentChanged();
}

void RecordingDetailPage::setPostingComment(bool posting)
{
    if (m_postingComment == posting)
        return;
    const bool could = canPostComment();
    m_postingComment = posting;
    Q_EMIT postingCommentChanged();
    if (could != canPostComment())
        Q_EMIT canPostCommentChanged();
}

void RecordingDetailPage::setCommentError(const QString &text)
{
    if (m_commentError == text)
        return;
    m_commentError = text;
    Q_EMIT commentErrorChanged();
}

void RecordingDetailPage::setDeleting(bool deleting)
{
    if (m_isDeleting == deleting)
        return;
    m_isDeleting = deleting;
    Q_EMIT isDeletingChanged();
}

void RecordingDetailPage::setDeleteError(const QString &text)
{
    if (m_deleteError == text)
        return;
    m_deleteError = text;
    Q_EMIT deleteErrorChanged();
}

void RecordingDetailPage::setJustReachedReady(bool on)
{
    if (m_justReachedReady == on)
        return;
    m_justReachedReady = on;
    Q_EMIT justReachedReadyChanged();
}

} // namespace quillet
