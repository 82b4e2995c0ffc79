#include "detail/RecordingDetailModel.h"

#include "design/OutsideText.h"
#include "platform/PrivateFiles.h"
#include "core/RecordingSearchIndex.h"
#include "platform/SavedFiles.h"
#include "core/TextTrim.h"

#include <QDir>
#include <QJSValue>
#include <QLoggingCategory>

#include <QCoro/QCoroTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRecordingDetail, "com.quillet.macos.recordingDetail")

namespace quillet {

namespace {

const QString loadFailed = QStringLiteral("Couldn't load this recording.");
const QString contentFailed = QStringLiteral(
    "This recording finished processing, but we couldn't load the transcript or summary. Check your connection "
    "and try again.");
const QString transcriptTooLarge = QStringLiteral("This transcript is too large to show.");
const QString processingFailed = QStringLiteral("Processing failed.");
const QString renameFailed = QStringLiteral("Couldn't rename this recording.");
const QString retryFailed = QStringLiteral("Couldn't retry processing. Check your connection and try again.");
const QString askFailed = QStringLiteral("Couldn't answer that. Try again.");
const QString calendarFailed = QStringLiteral("Couldn't prepare the calendar file.");
const QString calendarFileName = QStringLiteral("Quillet-reminders.ics");

quilletkit::RecordingStatus statusFromWire(const QString &text)
{
    return quilletkit::fromWire<quilletkit::RecordingStatus>(text).value_or(quilletkit::RecordingStatus::uploaded);
}

} // namespace

RecordingDetailModel::RecordingDetailModel(QString recordingId, APIClient *api, QObject *parent)
    : QObject(parent)
    , m_recordingId(std::move(recordingId))
    , m_api(api)
{
    // Every change of the working copy goes through this signal; the rows follow it.
    connect(this, &RecordingDetailModel::actionItemsChanged, this,
        [this] { m_actionItemRows.assign(m_actionItems, [](const ActionItem &item) { return item.id; }); });
    connect(this, &RecordingDetailModel::errorChanged, this, &RecordingDetailModel::failureTextChanged);
    connect(this, &RecordingDetailModel::recordingChanged, this, &RecordingDetailModel::failureTextChanged);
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

// ---- loading ------------------------------------------------------------------

QCoro::Task<void> RecordingDetailModel::load()
{
    QPointer<RecordingDetailModel> self(this);
    setLoading(true);
    setError({});
    if (!m_api) {
        setError(loadFailed);
        setLoading(false);
        co_return;
    }
    std::optional<Opening> opening = std::exchange(m_opening, std::nullopt);
    if (!opening || m_recording)
        opening = sendOpening(*m_api, m_recordingId, m_recording ? QString() : m_listedStatus);
    std::optional<ContentRequests> early = std::move(opening->content);
    std::optional<Recording> recording;
    std::exception_ptr failure;
    try {
        recording = co_await std::move(opening->recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!recording) {
        qCInfo(lcRecordingDetail) << "loading the recording failed";
        setError(APIError::messageOf(failure, loadFailed));
        setLoading(false);
        co_return;
    }
    const QString wireStatus = recording->status;
    setRecording(std::move(*recording));
    setStatusFromWire(wireStatus);
    if (early) {
        co_await receiveContent(std::move(*early));
    } else {
        co_await loadContent();
    }
    if (!self)
        co_return;
    if (!quilletkit::isFinal(m_status))
        startPolling();
    setLoading(false);
}

QCoro::Task<void> RecordingDetailModel::loadContent()
{
    if (!m_api)
        co_return;
    co_await receiveContent(sendContentRequests(*m_api, m_status == Status::ready));
}

namespace {

RecordingDetailModel::ContentRequests sendContent(APIClient &api, const QString &recordingId, bool address, bool ready)
{
    // Every request leaves before any answer is awaited: the address is
    // applied first, but the transcript does not wait for it.
    RecordingDetailModel::ContentRequests sent;
    if (address)
        sent.address = api.getAudioURL(recordingId);
    if (ready) {
        sent.transcript = api.getTranscript(recordingId);
        sent.summary = api.getSummary(recordingId);
    }
    return sent;
}

} // namespace

RecordingDetailModel::ContentRequests RecordingDetailModel::sendContentRequests(APIClient &api, bool ready) const
{
    return sendContent(api, m_recordingId, !m_audioURL, ready);
}

RecordingDetailModel::Opening RecordingDetailModel::sendOpening(
    APIClient &api, const QString &recordingId, const QString &listedStatus)
{
    // A recording listed as ready is most likely still ready: its content
    // leaves with the recording's own request rather than one answer later.
    Opening opening {recordingId, api.getRecording(recordingId), std::nullopt};
    if (statusFromWire(listedStatus) == Status::ready)
        opening.content = sendContent(api, recordingId, true, true);
    return opening;
}

void RecordingDetailModel::adoptOpening(Opening opening)
{
    if (opening.recordingId == m_recordingId && !m_recording)
        m_opening = std::move(opening);
}

QCoro::Task<void> RecordingDetailModel::receiveContent(ContentRequests sent)
{
    QPointer<RecordingDetailModel> self(this);
    QPointer<APIClient> api = m_api;
    if (!api)
        co_return;
    if (sent.address) {
        try {
            AudioURLResponse address = co_await std::move(*sent.address);
            if (!self)
                co_return;
            m_audioURL = address.url;
            Q_EMIT audioURLStringChanged();
        } catch (...) {
            // Asked again by the next content load.
            qCInfo(lcRecordingDetail) << "no playback address yet";
        }
        if (!self || !api)
            co_return;
    }
    // A recording that is not ready (or no longer) shows no content: the
    // answers to requests sent on the chance that it was are not applied.
    if (m_status != Status::ready)
        co_return;
    if (!sent.transcript || !sent.summary) {
        sent.transcript = api->getTranscript(m_recordingId);
        sent.summary = api->getSummary(m_recordingId);
    }
    std::optional<TranscriptResponse> transcript;
    std::optional<SummaryResponse> summary;
    bool transcriptPastTheLimit = false;
    try {
        transcript = co_await std::move(*sent.transcript);
    } catch (const APIError &error) {
        transcriptPastTheLimit = error.code() == QLatin1StringView("ANSWER_TOO_LARGE");
    } catch (...) { }
    try {
        summary = co_await std::move(*sent.summary);
    } catch (...) { }
    if (!self)
        co_return;

    bool missing = false;
    if (transcript) {
        m_transcript = std::move(*transcript);
        Q_EMIT transcriptChanged();
    } else {
        missing = !m_transcript.has_value();
    }
    // A transcript past the size the app reads is no connection's fault, and
    // trying again does not mend it: the page says what happened.
    const QString failure = missing && transcriptPastTheLimit ? transcriptTooLarge : contentFailed;
    if (summary) {
        m_summary = std::move(*summary);
        Q_EMIT summaryChanged();
        setActionItems(m_summary->actionItems);
        setContentLoadError(missing ? failure : QString());
    } else {
        setContentLoadError(missing || !m_summary ? failure : QString());
    }
}

void RecordingDetailModel::startPolling()
{
    if (!m_onScreen) {
        stopPolling();
        return;
    }
    const quint64 generation = ++m_pollGeneration;
    m_pollRunning = true;
    QCoro::connect(poll(generation), this, [] {});
}

void RecordingDetailModel::stopPolling()
{
    ++m_pollGeneration;
    m_pollRunning = false;
}

void RecordingDetailModel::setOnScreen(bool onScreen)
{
    m_onScreen = onScreen;
    if (!onScreen)
        stopPolling();
}

QCoro::Task<void> RecordingDetailModel::poll(quint64 generation)
{
    QPointer<RecordingDetailModel> self(this);
    const auto current = [&] { return self && generation == m_pollGeneration; };
    const auto finish = [&] {
        if (current())
            m_pollRunning = false;
    };
    for (int count = 0; count < m_pollLimit; ++count) {
        co_await QCoro::sleepFor(m_pollInterval);
        if (!current())
            co_return;
        QPointer<APIClient> api = m_api;
        if (!api) {
            finish();
            co_return;
        }
        std::optional<ProcessingStatus> answer;
        try {
            answer = co_await api->getProcessingStatus(m_recordingId);
        } catch (...) {
            // A failed request counts as a cycle and changes nothing.
        }
        if (!current())
            co_return;
        if (!answer)
            continue;
        setStatusFromWire(answer->status);
        if (m_status == Status::ready) {
            co_await loadContent();
            finish();
            co_return;
        }
        if (m_status == Status::failed) {
            setError(answer->errorMessage.value_or(processingFailed));
            finish();
            co_return;
        }
    }
    finish();
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<bool> RecordingDetailModel::rename(QString title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    if (m_recording && m_recording->title == trimmed)
        co_return false;
    QPointer<RecordingDetailModel> self(this);
    if (!m_api)
        co_return false;
    std::optional<Recording> updated;
    std::exception_ptr failure;
    try {
        updated = co_await m_api->updateRecording(m_recordingId, trimmed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return updated.has_value();
    if (!updated) {
        setError(APIError::messageOf(failure, renameFailed));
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
    QCoro::connect(sendToggle(m_actionItems.at(index), done), this, [] {});
}

QCoro::Task<void> RecordingDetailModel::sendToggle(ActionItem item, bool done)
{
    QPointer<RecordingDetailModel> self(this);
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
    if (index < 0)
        co_return;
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
    QCoro::connect(sendDelete(std::move(removed), index), this, [] {});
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
    if (!self || !refused || indexOfItem(item.id) >= 0)
        co_return;
    m_actionItems.insert(std::min(index, m_actionItems.size()), std::move(item));
    Q_EMIT actionItemsChanged();
}

QCoro::Task<void> RecordingDetailModel::retryProcessing()
{
    if (m_retrying)
        co_return;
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
    if (!m_api)
        throw APIError::network();
    co_await m_api->deleteRecording(m_recordingId);
    if (self && m_searchIndex)
        m_searchIndex->removeRecordings({m_recordingId});
}

QCoro::Task<void> RecordingDetailModel::ask()
{
    const QString trimmed = m_question.trimmed();
    if (trimmed.isEmpty() || m_isAsking)
        co_return;
    QPointer<RecordingDetailModel> self(this);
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
    setAsking(false);
}

QCoro::Task<void> RecordingDetailModel::openCalendarReminders()
{
    QPointer<RecordingDetailModel> self(this);
    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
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
        setError(APIError::messageOf(failure, calendarFailed));
        co_return;
    }
    // A private folder of ours, so no other user can plant or read the file;
    // made on the worker that writes it, as a slow disk would hold the window.
    const QString path = calendarFilePath();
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
        co_return;
    }
    if (m_fileOpener)
        m_fileOpener->openFile(path);
}

// ---- QML forms ----------------------------------------------------------------

void RecordingDetailModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void RecordingDetailModel::loadContentLater()
{
    QCoro::connect(loadContent(), this, [] {});
}

void RecordingDetailModel::retryContentLater()
{
    // The failure card goes away at once; a new failure brings it back.
    setContentLoadError({});
    loadContentLater();
}

void RecordingDetailModel::retryProcessingLater()
{
    QCoro::connect(retryProcessing(), this, [] {});
}

void RecordingDetailModel::askLater()
{
    QCoro::connect(ask(), this, [] {});
}

void RecordingDetailModel::openCalendarRemindersLater(const QJSValue &done)
{
    QCoro::connect(openCalendarReminders(), this, [done] {
        if (done.isCallable())
            done.call();
    });
}

void RecordingDetailModel::addActionItemLater(const QString &text, const QJSValue &done)
{
    QCoro::connect(addActionItem(text), this, [done](bool created) {
        if (done.isCallable())
            done.call({QJSValue(created)});
    });
}

bool RecordingDetailModel::canAsk() const
{
    return !m_isAsking && !trimSpacesAndTabs(m_question).isEmpty();
}

// ---- setters ------------------------------------------------------------------

QString RecordingDetailModel::failureText() const
{
    if (!m_error.isEmpty())
        return m_error;
    if (m_recording && m_recording->errorMessage)
        return cutForDisplay(m_recording->errorMessage->trimmed(), 2000);
    return {};
}

void RecordingDetailModel::setRecording(Recording recording)
{
    m_recording = std::move(recording);
    Q_EMIT recordingChanged();
}

void RecordingDetailModel::setStatus(Status status)
{
    if (m_status == status)
        return;
    const Status previous = m_status;
    m_status = status;
    Q_EMIT statusChanged(quilletkit::toWire(previous), quilletkit::toWire(status));
}

void RecordingDetailModel::setStatusFromWire(const QString &text)
{
    setStatus(statusFromWire(text));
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

bool RecordingDetailModel::contentRetryable() const
{
    return m_contentLoadError != transcriptTooLarge;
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
    if (!answer && !m_answer)
        return;
    m_answer = std::move(answer);
    Q_EMIT answerChanged();
}

qsizetype RecordingDetailModel::indexOfItem(const QString &id) const
{
    const auto it
        = std::find_if(m_actionItems.cbegin(), m_actionItems.cend(), [&](const ActionItem &i) { return i.id == id; });
    return it == m_actionItems.cend() ? -1 : it - m_actionItems.cbegin();
}

} // namespace quillet
