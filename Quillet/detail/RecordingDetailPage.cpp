/*
 * Builds a recording page's model once an application state and a recording id are both present,
 * in whichever order they arrive, and runs the page's start. Settings such as the search index or
 * the poll interval are also kept here, so one given early reaches the model when it is made and
 * one given later is passed straight on. A start loads the recording through the model, then the
 * workspaces, the share token and the comments. Each time the page leaves the screen a counter
 * moves on, which tells a start still waiting that its results are out of date.
 */
#include "detail/RecordingDetailPage.h"

#include "session/AppState.h"
#include "design/Format.h"
#include "core/RecordingSearchIndex.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroTimer>

Q_LOGGING_CATEGORY(lcRecordingPage, "com.quillet.macos.recordingPage")

namespace quillet {

namespace {

// The opener used when none was set before the model is made. fromLocalFile keeps characters such
// as # or ? in a file name from being read as parts of a URL.
class DesktopLocalFileOpener : public LocalFileOpener
{
public:
    void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

QString defaultCalendarDirectory()
{
    // The per-user runtime folder is private to the user (mode 0700).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // With no runtime folder the result stays empty, since joining the name to an empty path would
    // point into the working directory. A runtime folder of /run/user/1000 gives
    // /run/user/1000/Quillet.
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("Quillet"));
}

} // namespace

RecordingDetailPage::RecordingDetailPage(QObject *parent)
    : QObject(parent)
    , m_calendarDirectory(defaultCalendarDirectory())
{ }

RecordingDetailPage::~RecordingDetailPage()
{
    if (m_model)
        m_model->stopPolling();
    // Files still waiting for a save dialog have no other taker once the page goes, so they are
    // discarded.
    for (PendingSave &save : m_pendingSaves)
        DownloadFile::discard(std::move(save.file));
}

void RecordingDetailPage::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
    // Does nothing once a model exists: the model keeps the client it was made with, and a new
    // state only changes what api() returns.
    makeModel();
}

void RecordingDetailPage::setRecordingId(const QString &id)
{
    if (m_recordingId == id)
        return;
    // The model is built for one id and keeps it. Until it exists, for example while the
    // application state is missing, the id may still change.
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

// Not passed to the model: start() takes the opening out of it, so a preload set after that is
// looked at only in the next showing.
void RecordingDetailPage::setPreload(RecordingPreload *preload)
{
    if (m_preload == preload)
        return;
    m_preload = preload;
    Q_EMIT preloadChanged();
}

void RecordingDetailPage::setFileOpener(LocalFileOpener *opener)
{
    // Kept as a plain pointer and not owned, so the opener has to outlive its use by the page and
    // the model.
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
    // Passes the member, because the argument has just been moved from.
    if (m_model)
        m_model->setFileWriter(m_fileWriter);
}

void RecordingDetailPage::setPollInterval(std::chrono::milliseconds interval)
{
    m_pollInterval = interval;
    if (m_model)
        m_model->setPollInterval(interval);
}

// Called from both setters; the first call that finds the state and a non-empty id does the work,
// and later calls return at once.
void RecordingDetailPage::makeModel()
{
    if (m_model || !m_appState || m_recordingId.isEmpty())
        return;
    // The page model's own client, over the process-wide network session,
    // which outlives the page, so a request in flight when the page closes
    // still ends and its coroutine resumes.
    m_modelApi = m_appState->makeScreenClient();
    m_model = new RecordingDetailModel(m_recordingId, m_modelApi.get(), this);
    m_model->setSearchIndex(m_searchIndex);
    m_model->setListedStatus(m_listedStatus);
    // The model refuses to poll while off screen, so it has to know this before its first load.
    m_model->setOnScreen(m_shown);
    if (!m_fileOpener) {
        m_ownFileOpener = std::make_unique<DesktopLocalFileOpener>();
        m_fileOpener = m_ownFileOpener.get();
    }
    m_model->setFileOpener(m_fileOpener);
    m_model->setCalendarDirectory(m_calendarDirectory);
    m_model->setFileWriter(m_fileWriter);
    // Left unset, the model keeps its own interval.
    if (m_pollInterval)
        m_model->setPollInterval(*m_pollInterval);
    // Connected before modelChanged is emitted, so that a listener which starts the page at once
    // cannot make a status change go unseen.
    connect(m_model, &RecordingDetailModel::statusChanged, this, &RecordingDetailPage::onStatusChanged);
    connect(m_model, &RecordingDetailModel::recordingChanged, this, &RecordingDetailPage::headerChanged);
    Q_EMIT modelChanged();
}

APIClient *RecordingDetailPage::api() const
{
    return m_appState ? &m_appState->api() : nullptr;
}

// ---- showing ------------------------------------------------------------------

QCoro::Task<void> RecordingDetailPage::start()
{
    // A call that comes too early, without a model or off screen, leaves m_started false, so a
    // later call can still run the start.
    if (m_started || !m_model || !m_shown)
        co_return;
    // Set before the first wait, so a second call during the load returns instead of loading
    // twice.
    m_started = true;
    // If this start began at showing 0 and the page was hidden meanwhile, the counter stands at 1
    // and the rest is skipped, even if the page is back on view.
    const quint64 showing = m_showing;
    QPointer<RecordingDetailPage> self(this);
    // What a start begun before the page left the screen brings is dropped:
    // the start of its next showing asks again.
    const auto current = [&] { return self && showing == m_showing; };
    // Has to come before load(), which takes an adopted opening at its beginning and otherwise
    // sends its own requests.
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
    // Read only after the load, as the token comes with the recording; without a recording it is
    // cleared.
    setShareToken(m_model && m_model->recording() ? m_model->recording()->shareToken : std::nullopt);
    co_await loadComments();
}

void RecordingDetailPage::stop()
{
    // m_started stays set, so start() does nothing more until the page has left the screen and
    // come back.
    if (m_model)
        m_model->stopPolling();
}

void RecordingDetailPage::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // The model is told before a start is scheduled, because the load's startPolling() checks it.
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

void RecordingDetailPage::onStatusChanged(const QString &previous, const QString &current)
{
    // Only a change from an unfinished status to ready passes; failed to ready does not.
    if (previous == QLatin1String("ready") || previous == QLatin1String("failed") || current != QLatin1String("ready"))
        return;
    setJustReachedReady(true);
    // The page is the timer's context object, so the call is dropped if the page is destroyed
    // first. A pause scale of 0.01 turns 1200 ms into 12 ms.
    QTimer::singleShot(
        std::chrono::milliseconds(qRound64(1200 * m_pauseScale)), this, [this] { setJustReachedReady(false); });
}

void RecordingDetailPage::setJustReachedReady(bool on)
{
    if (m_justReachedReady == on)
        return;
    m_justReachedReady = on;
    Q_EMIT justReachedReadyChanged();
}

// ---- toast --------------------------------------------------------------------

QCoro::Task<void> RecordingDetailPage::pause(std::chrono::milliseconds duration)
{
    // The scale is read before the wait and no member after it, so the page may close meanwhile.
    // At a scale of 0.01, 2000 ms become 20 ms.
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

void RecordingDetailPage::setToast(const QString &text)
{
    if (m_toast == text)
        return;
    m_toast = text;
    Q_EMIT toastChanged();
}

// ---- header -------------------------------------------------------------------

QString RecordingDetailPage::useCaseLabel() const
{
    // Worked out from the model at each read, with nothing stored; makeModel forwards
    // recordingChanged as headerChanged so that bindings read it again.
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
    // Zero and negative lengths give an empty text. Written as "not above 0", the test would also
    // catch a NaN in a floating-point length, which "at most 0" would let through.
    if (!m_model || !m_model->recording() || !(m_model->recording()->durationSeconds > 0))
        return {};
    return formatDuration(m_model->recording()->durationSeconds);
}

} // namespace quillet
