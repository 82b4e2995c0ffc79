/*
 * Carries out what the user does on a recording's page and keeps the state that page shows.
 * Requests are coroutines that keep a QPointer to the model across each wait and touch members
 * afterwards only if it still lives. Failures are caught into locals and turned into error texts
 * or a rollback, except when deleting the recording, where they reach the caller. Toggling or
 * deleting an action item changes the list first and undoes that on refusal, while adding one
 * waits for the answer. State changes end in a signal, which QML and the row models follow.
 */
#include "detail/RecordingDetailModel.h"

#include "platform/PrivateFiles.h"
#include "core/RecordingSearchIndex.h"
#include "platform/SavedFiles.h"
#include "core/TextTrim.h"

#include <QDir>
#include <QJSValue>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRecordingDetail, "com.quillet.macos.recordingDetail")

namespace quillet {

namespace {

const QString renameFailed = QStringLiteral("Couldn't rename this recording.");
const QString retryFailed = QStringLiteral("Couldn't retry processing. Check your connection and try again.");
const QString askFailed = QStringLiteral("Couldn't answer that. Try again.");
const QString calendarFailed = QStringLiteral("Couldn't prepare the calendar file.");
const QString calendarFileName = QStringLiteral("Quillet-reminders.ics");

} // namespace

// The row models are connected here, before others can connect to the model; Qt calls slots in
// connection order, so the rows are already current when later listeners hear the same signal.
// Action items are keyed by id, so code that edits m_actionItems must emit actionItemsChanged or
// the rows fall behind.
RecordingDetailModel::RecordingDetailModel(QString recordingId, APIClient *api, QObject *parent)
    : QObject(parent)
    , m_recordingId(std::move(recordingId))
    , m_api(api)
{
    // Every change of the working copy goes through this signal; the rows follow it.
    connect(this, &RecordingDetailModel::actionItemsChanged, this,
        [this] { m_actionItemRows.assign(m_actionItems, [](const ActionItem &item) { return item.id; }); });
    // An outline or a list of dates as long as a book is a list of rows,
    // made as they come on screen.
    connect(this, &RecordingDetailModel::summaryChanged, this, [this] {
        // Without a summary the lists are empty, which clears the rows of an earlier one.
        const QList<SummaryOutlineSection> outline
            = m_summary ? m_summary->blocks.outline : QList<SummaryOutlineSection>();
        // The sections are keyed by a counter, "0", "1", "2" and so on. The lambda is made anew
        // for each assign, so the count restarts at 0 and a place keeps its key from one summary
        // to the next.
        m_outlineRows.assign(
            outline, [place = 0](const SummaryOutlineSection &) mutable { return QString::number(place++); });
        const QList<KeyDate> dates = m_summary ? m_summary->keyDates : QList<KeyDate>();
        m_keyDateRows.assign(dates, [place = 0](const KeyDate &) mutable { return QString::number(place++); });
    });
}

RecordingDetailModel::~RecordingDetailModel() = default;

QVariant RecordingDetailModel::qmlRecording() const
{
    return m_recording ? QVariant::fromValue(*m_recording) : QVariant();
}

QVariant RecordingDetailModel::qmlTranscript() const
{
    return m_transcript ? QVariant::fromValue(*m_transcript) : QVariant();
}

QVariant RecordingDetailModel::qmlSummary() const
{
    return m_summary ? QVariant::fromValue(*m_summary) : QVariant();
}

QVariantList RecordingDetailModel::qmlActionItems() const
{
    return qmlList(m_actionItems);
}

QVariant RecordingDetailModel::qmlAnswer() const
{
    return m_answer ? QVariant::fromValue(*m_answer) : QVariant();
}

void RecordingDetailModel::setSearchIndex(RecordingSearchIndex *index)
{
    m_searchIndex = index;
}

QString RecordingDetailModel::calendarFilePath() const
{
    return QDir(m_calendarDirectory).filePath(calendarFileName);
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<bool> RecordingDetailModel::rename(QString title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    // A title that trims to the current one sends nothing: " Notes " over "Notes" returns false
    // and leaves the error texts as they were.
    if (m_recording && m_recording->title == trimmed)
        co_return false;
    QPointer<RecordingDetailModel> self(this);
    if (!m_api)
        co_return false;
    std::optional<Recording> updated;
    std::exception_ptr failure;
    setRenameError({});
    try {
        updated = co_await m_api->updateRecording(m_recordingId, trimmed);
    } catch (...) {
        // Kept in a local, because the model may be gone by now and its error texts must wait for
        // the check below.
        failure = std::current_exception();
    }
    // With the model gone, the result comes from the coroutine's own local, so the caller still
    // learns whether the service took the title.
    if (!self)
        co_return updated.has_value();
    if (!updated) {
        const QString text = APIError::messageOf(failure, renameFailed);
        setError(text);
        setRenameError(text);
        co_return false;
    }
    setRecording(std::move(*updated));
    co_return true;
}

void RecordingDetailModel::toggleActionItem(const QString &itemId)
{
    const qsizetype index = indexOfItem(itemId);
    if (index < 0)
        return;
    const bool done = !m_actionItems.at(index).done;
    m_actionItems[index].done = done;
    Q_EMIT actionItemsChanged();
    // The item is copied into the coroutine's frame, so the list may change or be replaced while
    // the request is on its way.
    later(this, &RecordingDetailModel::sendToggle, m_actionItems.at(index), done);
}

QCoro::Task<void> RecordingDetailModel::sendToggle(ActionItem item, bool done)
{
    QPointer<RecordingDetailModel> self(this);
    // Without a client the change counts as refused: nothing is awaited, and the item flips back
    // before the call returns.
    bool refused = !m_api;
    if (m_api) {
        try {
            co_await m_api->updateActionItem(m_recordingId, item.id, done);
        } catch (...) {
            refused = true;
        }
    }
    if (!self || !refused)
        co_return;
    // Back to the value before this tap, wherever the item stands now.
    const qsizetype index = indexOfItem(item.id);
    // The item may have been deleted, or the list replaced, during the wait; then there is nothing
    // to put back.
    if (index < 0)
        co_return;
    // `done` is the value sent, so `!done` is the one before. Ticking an open item sends true; a
    // refusal sets it to false again, and an item that already stands at false causes no signal.
    if (m_actionItems.at(index).done != !done) {
        m_actionItems[index].done = !done;
        Q_EMIT actionItemsChanged();
    }
}

QCoro::Task<bool> RecordingDetailModel::addActionItem(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_api)
        co_return false;
    QPointer<RecordingDetailModel> self(this);
    std::optional<ActionItem> created;
    try {
        created = co_await m_api->createActionItem(m_recordingId, trimmed);
    } catch (...) {
        qCInfo(lcRecordingDetail) << "adding an action item failed";
    }
    if (!self || !created)
        co_return false;
    // The item joins the list only as the service returned it, with the id by which toggling and
    // deleting find it.
    m_actionItems.append(std::move(*created));
    Q_EMIT actionItemsChanged();
    co_return true;
}

void RecordingDetailModel::deleteActionItem(const QString &itemId)
{
    const qsizetype index = indexOfItem(itemId);
    if (index < 0)
        return;
    ActionItem removed = m_actionItems.takeAt(index);
    Q_EMIT actionItemsChanged();
    // The item and its old place travel with the request, as they are needed to restore it after a
    // refusal.
    later(this, &RecordingDetailModel::sendDelete, std::move(removed), index);
}

QCoro::Task<void> RecordingDetailModel::sendDelete(ActionItem item, qsizetype index)
{
    QPointer<RecordingDetailModel> self(this);
    bool refused = !m_api;
    if (m_api) {
        try {
            co_await m_api->deleteActionItem(m_recordingId, item.id);
        } catch (...) {
            refused = true;
        }
    }
    // An item with this id may be back in the list by now; inserting a second one would leave two
    // rows with the same key.
    if (!self || !refused || indexOfItem(item.id) >= 0)
        co_return;
    // The list may have shrunk meanwhile: an item taken from place 4 goes to the end, place 2, if
    // only two items are left.
    m_actionItems.insert(std::min(index, m_actionItems.size()), std::move(item));
    Q_EMIT actionItemsChanged();
}

QCoro::Task<void> RecordingDetailModel::retryProcessing()
{
    if (m_retrying)
        co_return;
    // Set before the first wait, so a second call made during the request returns at once. It is
    // cleared on success and on failure alike, or no further retry could start.
    m_retrying = true;
    QPointer<RecordingDetailModel> self(this);
    std::exception_ptr failure;
    bool sent = false;
    if (m_api) {
        try {
            co_await m_api->processRecording(m_recordingId);
            sent = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    m_retrying = false;
    if (!sent) {
        setError(APIError::messageOf(failure, retryFailed));
        co_return;
    }
    setStatus(Status::queued);
    setError({});
    startPolling();
}

QCoro::Task<void> RecordingDetailModel::deleteRecording()
{
    QPointer<RecordingDetailModel> self(this);
    // Thrown inside a coroutine, this reaches whoever awaits the task, the same way as a failed
    // request does.
    if (!m_api)
        throw APIError::network();
    co_await m_api->deleteRecording(m_recordingId);
    // Reached only when the request did not throw, so a recording the service kept stays
    // searchable.
    if (self && m_searchIndex)
        m_searchIndex->removeRecordings({m_recordingId});
}

QCoro::Task<void> RecordingDetailModel::ask()
{
    // trimmed() drops line breaks as well, so a question made only of them is not sent.
    const QString trimmed = m_question.trimmed();
    if (trimmed.isEmpty() || m_isAsking)
        co_return;
    QPointer<RecordingDetailModel> self(this);
    // Closes the guard above before the first wait; the last answer and error are then cleared so
    // neither stands beside the new question.
    setAsking(true);
    setAskError({});
    setAnswer(std::nullopt);
    std::optional<AskResponse> response;
    std::exception_ptr failure;
    if (m_api) {
        try {
            response = co_await m_api->askRecording(m_recordingId, trimmed);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (response)
        setAnswer(std::move(response));
    else
        setAskError(APIError::messageOf(failure, askFailed));
    // Comes after the answer or error is set, so a listener to isAskingChanged already finds the
    // outcome.
    setAsking(false);
}

QCoro::Task<void> RecordingDetailModel::openCalendarReminders()
{
    QPointer<RecordingDetailModel> self(this);
    // An optional tells a failed download from a file that came back empty.
    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
    setCalendarError({});
    if (m_api) {
        try {
            bytes = co_await m_api->downloadRecordingCalendar(m_recordingId);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (!bytes) {
        const QString text = APIError::messageOf(failure, calendarFailed);
        setError(text);
        setCalendarError(text);
        co_return;
    }
    // A private folder of ours, so no other user can plant or read the file;
    // made on the worker that writes it, as a slow disk would hold the window.
    const QString path = calendarFilePath();
    // The folder and writer are captured by value, since this runs off the interface thread and
    // may outlast the model. It returns nothing on success and a text on failure; that text is
    // only tested, and the page shows calendarFailed.
    platform::FileWriter write = [folder = m_calendarDirectory, writer = m_fileWriter](
                                     const QString &path, const QByteArray &bytes) -> std::optional<QString> {
        if (folder.isEmpty() || !makePrivateFolder(folder))
            return QStringLiteral("no folder");
        return writer ? writer(path, bytes) : platform::writeWholeFile(path, bytes);
    };
    const std::optional<QString> failed
        = co_await platform::writeWholeFileInBackground(path, std::move(*bytes), std::move(write));
    if (!self)
        co_return;
    if (failed) {
        qCWarning(lcRecordingDetail) << "writing the calendar file failed";
        setError(calendarFailed);
        setCalendarError(calendarFailed);
        co_return;
    }
    if (m_fileOpener)
        m_fileOpener->openFile(path);
}

bool RecordingDetailModel::canAsk() const
{
    return !m_isAsking && !trimSpacesAndTabs(m_question).isEmpty();
}

// ---- setters ------------------------------------------------------------------

void RecordingDetailModel::setRecording(Recording recording)
{
    m_recording = std::move(recording);
    Q_EMIT recordingChanged();
}

void RecordingDetailModel::setStatus(Status status)
{
    // Repeating the same status is silent, so each statusChanged carries two different statuses,
    // the old one first.
    if (m_status == status)
        return;
    const Status previous = m_status;
    m_status = status;
    Q_EMIT statusChanged(quilletkit::toWire(previous), quilletkit::toWire(status));
}

void RecordingDetailModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void RecordingDetailModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void RecordingDetailModel::setRenameError(const QString &error)
{
    if (m_renameError == error)
        return;
    m_renameError = error;
    Q_EMIT renameErrorChanged();
}

void RecordingDetailModel::setCalendarError(const QString &error)
{
    if (m_calendarError == error)
        return;
    m_calendarError = error;
    Q_EMIT calendarErrorChanged();
}

void RecordingDetailModel::setContentLoadError(const QString &text)
{
    if (m_contentLoadError == text)
        return;
    m_contentLoadError = text;
    Q_EMIT contentLoadErrorChanged();
}

void RecordingDetailModel::setQuestion(const QString &question)
{
    if (m_question == question)
        return;
    // canAsk is derived, so it is compared before and after the change: "" to "a" signals it, "a"
    // to "ab" does not.
    const bool could = canAsk();
    m_question = question;
    Q_EMIT questionChanged();
    if (could != canAsk())
        Q_EMIT canAskChanged();
}

void RecordingDetailModel::setActionItems(QList<ActionItem> items)
{
    m_actionItems = std::move(items);
    Q_EMIT actionItemsChanged();
}

void RecordingDetailModel::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    // With the question "Why?", starting to ask turns canAsk from true to false, and finishing
    // turns it back. With a blank question it stays false and no signal goes out.
    const bool could = canAsk();
    m_isAsking = asking;
    Q_EMIT isAskingChanged();
    if (could != canAsk())
        Q_EMIT canAskChanged();
}

void RecordingDetailModel::setAskError(const QString &error)
{
    if (m_askError == error)
        return;
    m_askError = error;
    Q_EMIT askErrorChanged();
}

void RecordingDetailModel::setAnswer(std::optional<AskResponse> answer)
{
    // Only clearing an answer that is already absent is silent; two answers are not compared, so
    // setting an equal one still signals.
    if (!answer && !m_answer)
        return;
    m_answer = std::move(answer);
    Q_EMIT answerChanged();
}

// Gives the first match, or -1 for none. The place holds only until the list next changes, so
// callers look it up again after a wait.
qsizetype RecordingDetailModel::indexOfItem(const QString &id) const
{
    const auto it
        = std::find_if(m_actionItems.cbegin(), m_actionItems.cend(), [&](const ActionItem &i) { return i.id == id; });
    return it == m_actionItems.cend() ? -1 : it - m_actionItems.cbegin();
}

} // namespace quillet
