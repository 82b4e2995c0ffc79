#pragma once

#include "service/AskRecords.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "design/RecordListModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

/// One question of a conversation with the service's answer to it.
struct AskExchange
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString question MEMBER question)
    Q_PROPERTY(QString answer READ answer)
    Q_PROPERTY(bool found READ found)
    Q_PROPERTY(QVariantList citations READ citations)
public:
    /// The id of the answer's message on the service.
    QString id;
    QString question;
    AskResponse response;

    [[nodiscard]] QString answer() const { return response.answer; }
    [[nodiscard]] bool found() const { return response.found; }
    [[nodiscard]] QVariantList citations() const { return response.qmlCitations(); }

    friend bool operator==(const AskExchange &a, const AskExchange &b)
    {
        return a.id == b.id && a.question == b.question && a.response.answer == b.response.answer
            && a.response.found == b.response.found && a.response.citations == b.response.citations;
    }
};

/// State of the Ask screen: the saved conversations, the open one with its
/// exchanges (newest first), the question being typed and the last failure.
class AskMemoryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Source of the shared service client, taken by start().
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// AskThread values in the service's order (re-sorted after each answer).
    Q_PROPERTY(QVariantList threads READ qmlThreads NOTIFY threadsChanged)
    /// The same (AskThread in `modelData`), as rows that change in place.
    Q_PROPERTY(quillet::RecordListModel *threadRows READ threadRows CONSTANT)
    /// Id of the open conversation; empty for a new one.
    Q_PROPERTY(QString selectedThreadId READ selectedThreadId NOTIFY selectedThreadChanged)
    /// The header: the open conversation's title, or "Ask Memory".
    Q_PROPERTY(QString conversationTitle READ conversationTitle NOTIFY selectedThreadChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    /// The exchanges (AskExchange in `modelData`), newest first, changed in place.
    Q_PROPERTY(quillet::RecordListModel *exchanges READ exchanges CONSTANT)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    /// The thread list or a conversation is being fetched.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    /// Text of the last failure (of any load, deletion or question); empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// The "Ask" button's rule: nothing asked yet and a question that is not
    /// blank once spaces and tabs are trimmed.
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY canAskChanged)
public:
    explicit AskMemoryModel(QObject *parent = nullptr);
    /// A model whose requests go through `api` until start() replaces it.
    explicit AskMemoryModel(APIClient *api, QObject *parent = nullptr);
    ~AskMemoryModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] APIClient *api() const { return m_api; }
    void setApi(APIClient *api) { m_api = api; }

    [[nodiscard]] const QList<AskThread> &threads() const { return m_threads; }
    [[nodiscard]] QVariantList qmlThreads() const { return qmlList(m_threads); }
    [[nodiscard]] RecordListModel *threadRows() { return &m_threadRows; }
    [[nodiscard]] const std::optional<AskThread> &selectedThread() const { return m_selected; }
    [[nodiscard]] QString selectedThreadId() const { return m_selected ? m_selected->id : QString(); }
    [[nodiscard]] QString conversationTitle() const;
    [[nodiscard]] QString question() const { return m_question; }
    void setQuestion(const QString &question);
    [[nodiscard]] const QList<AskExchange> &history() const { return m_history; }
    [[nodiscard]] RecordListModel *exchanges() { return &m_exchanges; }
    [[nodiscard]] bool isAsking() const { return m_isAsking; }
    [[nodiscard]] bool loading() const { return m_loadingCount > 0; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool canAsk() const;

    /// The title a thread's row shows: its title, or "New chat".
    Q_INVOKABLE QString threadTitle(const QVariant &thread) const;

    /// Takes the application state's client and loads the thread list.
    QCoro::Task<void> start();
    QCoro::Task<void> loadThreads();
    /// Opens a thread of the list and loads its exchanges.
    QCoro::Task<void> openThread(AskThread thread);
    /// Removes the thread at once and puts it back when the service refuses.
    QCoro::Task<void> deleteThread(AskThread thread);
    /// Sends `question` into the open thread, or into a new one. Does nothing
    /// while a question is on its way or when the question is blank.
    QCoro::Task<void> ask();

    /// Clears the selection so the next question starts a new conversation.
    Q_INVOKABLE void startNewThread();
    Q_INVOKABLE void startLater();
    /// Opens the listed thread with that id; an unknown or empty id changes nothing.
    Q_INVOKABLE void openThreadLater(const QString &threadId);
    Q_INVOKABLE void deleteThreadLater(const QString &threadId);
    Q_INVOKABLE void askLater();
    /// A suggested question: puts it in the field and asks it.
    Q_INVOKABLE void askSuggestion(const QString &text);

Q_SIGNALS:
    void appStateChanged();
    void threadsChanged();
    void selectedThreadChanged();
    void questionChanged();
    void historyChanged();
    void isAskingChanged();
    void loadingChanged();
    void errorChanged();
    void canAskChanged();

private:
    void setThreads(QList<AskThread> threads);
    void setSelected(std::optional<AskThread> thread);
    void setHistory(QList<AskExchange> history);
    void setAsking(bool asking);
    void setError(const QString &error);
    void beginLoading();
    void endLoading();
    [[nodiscard]] std::optional<AskThread> listedThread(const QString &id) const;

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    QList<AskThread> m_threads;
    RecordListModel m_threadRows;
    std::optional<AskThread> m_selected;
    QString m_question;
    QList<AskExchange> m_history;
    RecordListModel m_exchanges;
    bool m_isAsking = false;
    int m_loadingCount = 0;
    QString m_error;
    // Bumped whenever the user changes the open conversation, so answers for
    // the one they left are dropped.
    quint64 m_selectionGeneration = 0;
    quint64 m_listGeneration = 0;
};

} // namespace quillet
