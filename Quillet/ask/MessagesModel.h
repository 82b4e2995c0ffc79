#pragma once

#include "service/MessageRecords.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "design/RecordListModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

/// State of the direct-messages screen: the user's threads, the open one with
/// its messages (fetched again a poll interval after each fetch ends), the
/// text being written and the outcome of the last send.
class MessagesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Source of the shared client and the signed-in user, taken by start().
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// DmThread values in the service's order.
    Q_PROPERTY(QVariantList threads READ qmlThreads NOTIFY threadsChanged)
    /// The same (DmThread in `modelData`), as rows that change in place.
    Q_PROPERTY(quillet::RecordListModel *threadRows READ threadRows CONSTANT)
    /// Id of the open thread; empty for none.
    Q_PROPERTY(QString selectedThreadId READ selectedThreadId NOTIFY selectedThreadChanged)
    /// The open thread's title; empty for none.
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectedThreadChanged)
    /// The open thread's messages (DmMessage in `modelData`) in the service's
    /// order, then those sent since; a poll changes only the rows it touches.
    Q_PROPERTY(quillet::RecordListModel *messageRows READ messageRows CONSTANT)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    /// Text of the last failed send; empty for none.
    Q_PROPERTY(QString sendError READ sendError NOTIFY sendErrorChanged)
    /// The "Send" button's rule: nothing on its way and text beyond spaces and tabs.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    /// Why the last load of the thread list failed; empty once one succeeds.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    /// Why the last fetch of the open thread's messages failed; empty once one succeeds.
    Q_PROPERTY(QString messagesLoadError READ messagesLoadError NOTIFY messagesLoadErrorChanged)
    /// The thread list or a thread's messages are being fetched.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    /// The signed-in user's id; empty when unknown.
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY currentUserIdChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
public:
    explicit MessagesModel(QObject *parent = nullptr);
    ~MessagesModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] APIClient *api() const { return m_api; }
    void setApi(APIClient *api) { m_api = api; }
    [[nodiscard]] QString currentUserId() const { return m_currentUserId.value_or(QString()); }
    void setCurrentUserId(std::optional<QString> id);
    /// Time from the end of one fetch of the open thread to the next (5 s).
    void setPollInterval(std::chrono::milliseconds interval) { m_pollTimer.setInterval(interval); }

    [[nodiscard]] const QList<DmThread> &threads() const { return m_threads; }
    [[nodiscard]] QVariantList qmlThreads() const { return qmlList(m_threads); }
    [[nodiscard]] RecordListModel *threadRows() { return &m_threadRows; }
    [[nodiscard]] const std::optional<DmThread> &selectedThread() const { return m_selected; }
    [[nodiscard]] QString selectedThreadId() const { return m_selected ? m_selected->id : QString(); }
    [[nodiscard]] QString selectedTitle() const;
    [[nodiscard]] const QList<DmMessage> &messages() const { return m_messages; }
    [[nodiscard]] RecordListModel *messageRows() { return &m_messageRows; }
    [[nodiscard]] QString messageText() const { return m_messageText; }
    void setMessageText(const QString &text);
    [[nodiscard]] bool sending() const { return m_sending; }
    [[nodiscard]] QString sendError() const { return m_sendError; }
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] bool loading() const { return m_loadingCount > 0; }
    [[nodiscard]] QString loadError() const { return m_loadError; }
    [[nodiscard]] QString messagesLoadError() const { return m_messagesLoadError; }
    [[nodiscard]] bool polling() const { return m_pollingOn; }

    /// A thread's title as this user sees it.
    Q_INVOKABLE QString threadTitle(const QVariant &thread) const;
    /// Whether the signed-in user wrote the message.
    Q_INVOKABLE bool isOwn(const QVariant &message) const;

    /// Takes the application state's client and user, then loads the thread
    /// list; an open thread is then fetched and polled again.
    QCoro::Task<void> start();
    /// Replaces the thread list; a failure keeps it and sets `loadError`.
    QCoro::Task<void> load();
    /// Replaces the open thread's messages; a failure keeps those of that
    /// thread and sets `messagesLoadError`.
    QCoro::Task<void> loadMessages();
    /// Opens a listed thread, fetches its messages and polls it; the open
    /// thread chosen again changes nothing.
    QCoro::Task<void> selectThread(QString threadId);
    /// Posts the text to the open thread. Does nothing while a send is on its way.
    QCoro::Task<void> send();
    /// Fetches the open thread again one interval after each fetch ends.
    Q_INVOKABLE void startPolling();
    /// The screen went away: no more fetches.
    Q_INVOKABLE void stopPolling();

    Q_INVOKABLE void startLater();
    Q_INVOKABLE void loadLater();
    Q_INVOKABLE void loadMessagesLater();
    Q_INVOKABLE void selectThreadLater(const QString &threadId);
    Q_INVOKABLE void sendLater();

Q_SIGNALS:
    void appStateChanged();
    void threadsChanged();
    void selectedThreadChanged();
    void messagesChanged();
    void messageTextChanged();
    void sendingChanged();
    void sendErrorChanged();
    void canSendChanged();
    void loadingChanged();
    void loadErrorChanged();
    void messagesLoadErrorChanged();
    void currentUserIdChanged();
    void pollingChanged();

private:
    QCoro::Task<void> poll();
    void setThreads(QList<DmThread> threads);
    void showThreads();
    void setMessages(QList<DmMessage> messages);
    // The open thread's row shows the last message of its conversation.
    void followOpenThread();
    // Applies one fetch of the open thread's messages, or its failure.
    void applyFetch(std::optional<QList<DmMessage>> messages, const std::exception_ptr &failure);
    void setLoadError(const QString &error);
    void setMessagesLoadError(const QString &error);
    void setSending(bool sending);
    void setSendError(const QString &error);
    void setPollingOn(bool on);
    void beginLoading();
    void endLoading();

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    std::optional<QString> m_currentUserId;
    QList<DmThread> m_threads;
    RecordListModel m_threadRows;
    std::optional<DmThread> m_selected;
    QList<DmMessage> m_messages;
    // The thread whose messages m_messages holds: a failed fetch keeps them
    // only while that thread is still the open one.
    QString m_messagesThreadId;
    QString m_loadError;
    QString m_messagesLoadError;
    RecordListModel m_messageRows;
    QString m_messageText;
    bool m_sending = false;
    QString m_sendError;
    int m_loadingCount = 0;
    QTimer m_pollTimer;
    bool m_pollingOn = false;
    // Bumped on every selection: fetches and sends for a thread the user has
    // left are dropped.
    quint64 m_selectionGeneration = 0;
    quint64 m_listGeneration = 0;
    quint64 m_fetchGeneration = 0;
    // Bumped when polling starts or stops: a poll of an earlier loop that
    // ends late schedules nothing.
    quint64 m_pollLoop = 0;
};

} // namespace quillet
