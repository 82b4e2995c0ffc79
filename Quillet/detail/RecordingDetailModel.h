#pragma once

#include "detail/Later.h"
#include "service/APIClient.h"
#include "service/AskRecords.h"
#include "design/RecordListModel.h"
#include "core/RecordingSearchIndex.h"
#include "service/RecordingRecords.h"
#include "platform/SavedFiles.h"
#include "service/SummaryRecords.h"
#include "service/TranscriptRecords.h"

#include "quilletkit/WireVocabulary.h"

#include <QFlags>
#include <QJSValue>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcRecordingDetail)

namespace quillet {

/// Opens a local file with the desktop's default application for its type.
class LocalFileOpener
{
public:
    virtual ~LocalFileOpener() = default;
    virtual void openFile(const QString &path) = 0;
};

/// State of one recording's page: the recording, its content, the processing
/// poll and the requests made from the page. Every request goes through the
/// client given at creation.
class RecordingDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by RecordingDetailPage")
    Q_PROPERTY(QString recordingId READ recordingId CONSTANT)
    /// The Recording as last returned; null before it loaded.
    Q_PROPERTY(QVariant recording READ qmlRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY recordingChanged)
    /// TranscriptResponse; null until loaded.
    Q_PROPERTY(QVariant transcript READ qmlTranscript NOTIFY transcriptChanged)
    /// SummaryResponse; null until loaded.
    Q_PROPERTY(QVariant summary READ qmlSummary NOTIFY summaryChanged)
    /// The page's working copy of the summary's ActionItem values.
    Q_PROPERTY(QVariantList actionItems READ qmlActionItems NOTIFY actionItemsChanged)
    /// The same, as rows that change in place.
    Q_PROPERTY(quillet::RecordListModel *actionItemRows READ actionItemRows CONSTANT)
    /// The summary outline's sections, a row each, known by their place.
    Q_PROPERTY(quillet::RecordListModel *outlineRows READ outlineRows CONSTANT)
    /// The summary's key dates, a row each, known by their place.
    Q_PROPERTY(quillet::RecordListModel *keyDateRows READ keyDateRows CONSTANT)
    /// The audio's playback address; empty until known.
    Q_PROPERTY(QString audioURLString READ audioURLString NOTIFY audioURLStringChanged)
    /// Wire word of the processing status as last seen.
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    /// Last failure of a load, of processing or of a request; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// Set when a ready recording's transcript or summary could not be loaded.
    Q_PROPERTY(QString contentLoadError READ contentLoadError WRITE setContentLoadError NOTIFY contentLoadErrorChanged)
    /// The failure of the last rename and of the last "Add to calendar", as
    /// written to `error` too, for the page to tell by the action; empty
    /// once the action is tried again or for none.
    Q_PROPERTY(QString renameError READ renameError NOTIFY renameErrorChanged)
    Q_PROPERTY(QString calendarError READ calendarError NOTIFY calendarErrorChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    /// AskResponse of the last question; null for none.
    Q_PROPERTY(QVariant answer READ qmlAnswer NOTIFY answerChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    Q_PROPERTY(QString askError READ askError NOTIFY askErrorChanged)
    /// The ask button's rule: not asking and a question that is not blank
    /// once spaces and tabs are trimmed.
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY canAskChanged)
public:
    using Status = quilletkit::RecordingStatus;

    RecordingDetailModel(QString recordingId, APIClient *api, QObject *parent = nullptr);
    ~RecordingDetailModel() override;

    [[nodiscard]] QString recordingId() const { return m_recordingId; }
    [[nodiscard]] const std::optional<Recording> &recording() const { return m_recording; }
    [[nodiscard]] bool hasRecording() const { return m_recording.has_value(); }
    [[nodiscard]] const std::optional<TranscriptResponse> &transcript() const { return m_transcript; }
    [[nodiscard]] const std::optional<SummaryResponse> &summary() const { return m_summary; }
    [[nodiscard]] const QList<ActionItem> &actionItems() const { return m_actionItems; }
    [[nodiscard]] RecordListModel *actionItemRows() { return &m_actionItemRows; }
    [[nodiscard]] RecordListModel *outlineRows() { return &m_outlineRows; }
    [[nodiscard]] RecordListModel *keyDateRows() { return &m_keyDateRows; }
    [[nodiscard]] QString audioURLString() const { return m_audioURL.value_or(QString()); }
    [[nodiscard]] bool hasAudioURL() const { return m_audioURL.has_value(); }
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] QString statusText() const { return quilletkit::toWire(m_status); }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString contentLoadError() const { return m_contentLoadError; }
    void setContentLoadError(const QString &text);
    [[nodiscard]] QString renameError() const { return m_renameError; }
    [[nodiscard]] QString calendarError() const { return m_calendarError; }
    [[nodiscard]] QString question() const { return m_question; }
    void setQuestion(const QString &question);
    [[nodiscard]] const std::optional<AskResponse> &answer() const { return m_answer; }
    [[nodiscard]] bool isAsking() const { return m_isAsking; }
    [[nodiscard]] QString askError() const { return m_askError; }
    /// Whether a status poll is running.
    [[nodiscard]] bool isPolling() const { return m_pollRunning; }

    [[nodiscard]] QVariant qmlRecording() const;
    [[nodiscard]] QVariant qmlTranscript() const;
    [[nodiscard]] QVariant qmlSummary() const;
    [[nodiscard]] QVariantList qmlActionItems() const;
    [[nodiscard]] QVariant qmlAnswer() const;

    /// Time between status requests (2.5 s) and their most (120).
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    void setPollLimit(int limit) { m_pollLimit = limit; }
    /// Where deleted recordings are taken out of the desktop search.
    void setSearchIndex(RecordingSearchIndex *index);
    /// Opens the calendar file; none leaves it written but unopened.
    void setFileOpener(LocalFileOpener *opener) { m_fileOpener = opener; }
    /// The private folder the calendar file is written to.
    void setCalendarDirectory(const QString &directory) { m_calendarDirectory = directory; }
    /// What writes the calendar file (off the interface thread); none: the usual whole-file write.
    void setFileWriter(platform::FileWriter writer) { m_fileWriter = std::move(writer); }
    /// The status the recording had where it was listed (wire word; empty
    /// when unknown). When it is ready, the first load asks for the content
    /// together with the recording instead of after it; what comes back is
    /// still applied only once the recording itself loads as ready.
    void setListedStatus(const QString &wire) { m_listedStatus = wire; }
    [[nodiscard]] QString calendarFilePath() const;

    /// The parts of the content one send asks for.
    enum class ContentPart {
        address = 0x1,
        /// The transcript and the summary.
        text = 0x2,
    };
    Q_DECLARE_FLAGS(ContentParts, ContentPart)

    /// Requests of the content on their way, applied in the page's order
    /// (address, transcript, summary) however their answers arrive.
    struct ContentRequests
    {
        std::optional<QCoro::Task<AudioURLResponse>> address;
        std::optional<QCoro::Task<TranscriptResponse>> transcript;
        std::optional<QCoro::Task<SummaryResponse>> summary;
    };
    /// The requests of a recording's first load, sent before a model exists
    /// (as the recording is chosen, while its page is still being made).
    struct Opening
    {
        QString recordingId;
        QCoro::Task<Recording> recording;
        /// With the recording's, as the first load would send them (see setListedStatus).
        std::optional<ContentRequests> content;
    };
    [[nodiscard]] static Opening sendOpening(APIClient &api, const QString &recordingId, const QString &listedStatus);
    /// The first load awaits these answers instead of sending its own
    /// requests; an opening of another recording is dropped.
    void adoptOpening(Opening opening);

    /// Fetches the recording, then its content; polls while processing runs.
    QCoro::Task<void> load();
    /// Fetches the playback address when none is known and, once ready, the
    /// transcript and summary side by side.
    QCoro::Task<void> loadContent();
    /// Replaces any running poll with a fresh one; nothing while off screen.
    void startPolling();
    void stopPolling();
    /// Whether the page is on screen: leaving it ends the poll, and no poll
    /// starts until it is back.
    void setOnScreen(bool onScreen);

    /// Sends a changed, non-blank title; true when the service took it.
    QCoro::Task<bool> rename(QString title);
    /// Flips an item at once and puts it back when the service refuses.
    void toggleActionItem(const QString &itemId);
    /// True when the service created the item (appended to the list).
    QCoro::Task<bool> addActionItem(QString text);
    /// Removes an item at once and puts it back when the service refuses.
    void deleteActionItem(const QString &itemId);
    /// Asks for processing again; nothing while a retry is on its way.
    QCoro::Task<void> retryProcessing();
    /// Deletes the recording on the service; throws the request's error.
    QCoro::Task<void> deleteRecording();
    /// Asks the question; nothing while one is on its way.
    QCoro::Task<void> ask();
    /// Writes the recording's calendar file and opens it.
    QCoro::Task<void> openCalendarReminders();
    /// Asks for a fresh playback address, for one the server refused (a
    /// signed address expires); true when another address came, and is now
    /// `audioURLString`.
    QCoro::Task<bool> refreshAudioURL();

    /// The forms QML calls: each starts its request and lets it run on.
    Q_INVOKABLE void loadLater() { later(this, &RecordingDetailModel::load); }
    /// The failure card goes away at once; a new failure brings it back.
    Q_INVOKABLE void retryContentLater()
    {
        setContentLoadError({});
        later(this, &RecordingDetailModel::loadContent);
    }
    Q_INVOKABLE void retryProcessingLater() { later(this, &RecordingDetailModel::retryProcessing); }
    Q_INVOKABLE void askLater() { later(this, &RecordingDetailModel::ask); }
    /// Prepares and opens the calendar file, then calls `done()` when given.
    Q_INVOKABLE void openCalendarRemindersLater(const QJSValue &done = QJSValue())
    {
        laterThenCall(done, this, &RecordingDetailModel::openCalendarReminders);
    }
    Q_INVOKABLE void toggleActionItemLater(const QString &itemId) { toggleActionItem(itemId); }
    Q_INVOKABLE void deleteActionItemLater(const QString &itemId) { deleteActionItem(itemId); }
    /// Adds an item and calls `done(created)` (a JS function) with the result.
    Q_INVOKABLE void addActionItemLater(const QString &text, const QJSValue &done)
    {
        laterThenCall(done, this, &RecordingDetailModel::addActionItem, text);
    }
    /// Asks for a fresh playback address and calls `done(refreshed)`.
    Q_INVOKABLE void refreshAudioURLLater(const QJSValue &done)
    {
        laterThenCall(done, this, &RecordingDetailModel::refreshAudioURL);
    }
    [[nodiscard]] bool canAsk() const;

Q_SIGNALS:
    void recordingChanged();
    void transcriptChanged();
    void summaryChanged();
    void actionItemsChanged();
    void audioURLStringChanged();
    void statusChanged(const QString &previous, const QString &current);
    void isLoadingChanged();
    void errorChanged();
    void contentLoadErrorChanged();
    void renameErrorChanged();
    void calendarErrorChanged();
    void questionChanged();
    void answerChanged();
    void isAskingChanged();
    void askErrorChanged();
    void canAskChanged();

private:
    /// Sends the requests of `parts`, all at once, in the page's order. Every
    /// request of the content leaves from here.
    [[nodiscard]] static ContentRequests sendContent(APIClient &api, const QString &recordingId, ContentParts parts);
    /// What a load of the content asks for: the address when none is known,
    /// the text once the recording is ready.
    [[nodiscard]] ContentParts contentToAsk() const;
    QCoro::Task<void> receiveContent(ContentRequests sent);
    QCoro::Task<void> poll(quint64 generation);
    QCoro::Task<void> sendToggle(ActionItem item, bool done);
    QCoro::Task<void> sendDelete(ActionItem item, qsizetype index);
    void setRecording(Recording recording);
    void setStatus(Status status);
    void setStatusFromWire(const QString &text);
    void setLoading(bool loading);
    void setError(const QString &error);
    void setRenameError(const QString &error);
    void setCalendarError(const QString &error);
    void setActionItems(QList<ActionItem> items);
    void setAsking(bool asking);
    void setAskError(const QString &error);
    void setAnswer(std::optional<AskResponse> answer);
    [[nodiscard]] qsizetype indexOfItem(const QString &id) const;

    QString m_recordingId;
    QPointer<APIClient> m_api;
    QString m_listedStatus;
    std::optional<Opening> m_opening;
    std::optional<Recording> m_recording;
    std::optional<TranscriptResponse> m_transcript;
    std::optional<SummaryResponse> m_summary;
    QList<ActionItem> m_actionItems;
    RecordListModel m_actionItemRows;
    RecordListModel m_outlineRows;
    RecordListModel m_keyDateRows;
    std::optional<QString> m_audioURL;
    Status m_status = Status::uploaded;
    bool m_isLoading = true;
    QString m_error;
    QString m_contentLoadError;
    QString m_renameError;
    QString m_calendarError;
    QString m_question;
    std::optional<AskResponse> m_answer;
    bool m_isAsking = false;
    QString m_askError;
    bool m_retrying = false;

    // A poll runs while its generation is the current one; starting or
    // stopping a poll moves the generation on, which ends the old loop.
    quint64 m_pollGeneration = 0;
    bool m_pollRunning = false;
    bool m_onScreen = true;
    std::chrono::milliseconds m_pollInterval {2500};
    int m_pollLimit = 120;
    QPointer<RecordingSearchIndex> m_searchIndex;
    LocalFileOpener *m_fileOpener = nullptr;
    QString m_calendarDirectory;
    platform::FileWriter m_fileWriter;
};

} // namespace quillet

Q_DECLARE_OPERATORS_FOR_FLAGS(quillet::RecordingDetailModel::ContentParts)
