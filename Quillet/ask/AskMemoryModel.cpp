/*
 * Keeps the Ask screen's thread list and open conversation in step with the service, using
 * coroutines that await the client in m_api and publish results through the private setters. Two
 * counters handle overlap: m_listGeneration moves when the list is loaded or changed,
 * m_selectionGeneration when the user switches conversation. A coroutine notes the value before it
 * suspends, and a mismatch afterwards means its result is stale and must be dropped or merged.
 * Since the model can be deleted during a request, coroutines test a QPointer to it before
 * touching members again. The methods ending in Later start these coroutines for callers that
 * cannot await.
 */
#include "ask/AskMemoryModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "core/TextTrim.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAskMemory, "com.quillet.macos.askMemory")

namespace quillet {

namespace {

const QString loadThreadsFailed = QStringLiteral("Couldn't load your conversations. Try again.");
const QString openThreadFailed = QStringLiteral("Couldn't load this conversation. Try again.");
const QString deleteThreadFailed = QStringLiteral("Couldn't delete this conversation. Try again.");
const QString askFailed = QStringLiteral("Couldn't search your memory. Try again.");

// The exchange takes the id of the answer, not of the question, and an answer without a found flag
// counts as found.
AskExchange exchangeFrom(const AskThreadMessage &answer, const QString &question)
{
    AskExchange exchange;
    exchange.id = answer.id;
    exchange.question = question;
    exchange.response.answer = answer.text;
    exchange.response.found = answer.found.value_or(true);
    exchange.response.citations = answer.citations;
    return exchange;
}

} // namespace

AskMemoryModel::AskMemoryModel(QObject *parent)
    : QObject(parent)
{ }

AskMemoryModel::AskMemoryModel(APIClient *api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{ }

AskMemoryModel::~AskMemoryModel() = default;

void AskMemoryModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    // Only the pointer is stored: requests keep using the old client until start() runs.
    m_appState = appState;
    Q_EMIT appStateChanged();
}

QString AskMemoryModel::conversationTitle() const
{
    if (m_selected && m_selected->title && !m_selected->title->isEmpty())
        return *m_selected->title;
    return QStringLiteral("Ask Memory");
}

void AskMemoryModel::setQuestion(const QString &question)
{
    if (m_question == question)
        return;
    // canAsk() depends on the text and on m_isAsking, so it is sampled before and after the
    // change. Going from "" to "a" signals it, going from "a" to "ab" does not.
    const bool could = canAsk();
    m_question = question;
    Q_EMIT questionChanged();
    if (could != canAsk())
        Q_EMIT canAskChanged();
}

bool AskMemoryModel::canAsk() const
{
    return !m_isAsking && !trimSpacesAndTabs(m_question).isEmpty();
}

QString AskMemoryModel::threadTitle(const QVariant &thread) const
{
    const auto *t = static_cast<const AskThread *>(thread.constData());
    // The cast pointer may be read only once the type is known to match, so the metaType test has
    // to stay first.
    if (thread.metaType() != QMetaType::fromType<AskThread>() || !t->title || t->title->isEmpty())
        return QStringLiteral("New chat");
    return *t->title;
}

QCoro::Task<void> AskMemoryModel::start()
{
    // Without an application state the client given to the constructor or setApi() stays in use.
    if (m_appState)
        m_api = &m_appState->api();
    co_await loadThreads();
}

QCoro::Task<void> AskMemoryModel::loadThreads()
{
    if (!m_api)
        co_return;
    QPointer<AskMemoryModel> self(this);
    const quint64 generation = ++m_listGeneration;
    beginLoading();
    std::optional<QList<AskThread>> threads;
    std::exception_ptr failure;
    // The exception is stored, not handled in the catch, so that success and failure both pass the
    // same checks for a deleted model and a stale result.
    try {
        threads = co_await m_api->listAskThreads();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Comes before the generation test, because a superseded load must still balance its own
    // beginLoading().
    endLoading();
    // A later load, or a change the user made meanwhile, holds the newer list.
    if (generation != m_listGeneration)
        co_return;
    if (threads) {
        setThreads(std::move(*threads));
        setError({});
    } else {
        // The list keeps what it had.
        qCInfo(lcAskMemory) << "listing conversations failed";
        setError(APIError::messageOf(failure, loadThreadsFailed));
    }
}

void AskMemoryModel::startNewThread()
{
    // Makes an openThread() or ask() still waiting for its reply leave the new, empty conversation
    // alone.
    ++m_selectionGeneration;
    setSelected(std::nullopt);
    setHistory({});
    setError({});
}

// The thread is taken by value: the copy lives in the coroutine, where a reference could dangle
// once it suspends.
QCoro::Task<void> AskMemoryModel::openThread(AskThread thread)
{
    if (!m_api)
        co_return;
    QPointer<AskMemoryModel> self(this);
    const quint64 generation = ++m_selectionGeneration;
    // Selecting before the request shows the thread's title while it loads. If loading fails it
    // stays selected, with an empty history.
    setSelected(thread);
    setHistory({});
    setError({});
    beginLoading();
    std::optional<AskThreadDetail> detail;
    std::exception_ptr failure;
    try {
        detail = co_await m_api->getAskThread(thread.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endLoading();
    if (generation != m_selectionGeneration)
        co_return;
    if (!detail) {
        setError(APIError::messageOf(failure, openThreadFailed));
        co_return;
    }
    // Messages come as question/answer pairs by position; an odd last one has no answer yet.
    QList<AskExchange> history;
    const QList<AskThreadMessage> &messages = detail->messages;
    // With five messages, i = 0 pairs 0 and 1, i = 2 pairs 2 and 3, and i = 4 stops the loop, so
    // message 4 is left out. The reversal then puts the later pair first.
    for (qsizetype i = 0; i + 1 < messages.size(); i += 2)
        history.append(exchangeFrom(messages.at(i + 1), messages.at(i).text));
    std::reverse(history.begin(), history.end());
    setHistory(std::move(history));
}

QCoro::Task<void> AskMemoryModel::deleteThread(AskThread thread)
{
    if (!m_api)
        co_return;
    QPointer<AskMemoryModel> self(this);
    const QList<AskThread> before = m_threads;
    const bool wasSelected = m_selected && m_selected->id == thread.id;
    QList<AskThread> remaining = m_threads;
    remaining.removeIf([&](const AskThread &t) { return t.id == thread.id; });
    // A load already under way may still list the thread, and this keeps its result from bringing
    // the row back.
    ++m_listGeneration;
    setThreads(std::move(remaining));
    if (wasSelected)
        startNewThread();
    // Both counters are read after this method's own changes, so a later difference means
    // something else intervened.
    const quint64 listGeneration = m_listGeneration;
    const quint64 selectionGeneration = m_selectionGeneration;

    std::exception_ptr failure;
    try {
        co_await m_api->deleteAskThread(thread.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    qCInfo(lcAskMemory) << "deleting a conversation failed";
    // Put the thread back unless the list was replaced meanwhile, and the
    // selection only when the user has not opened anything else since.
    if (listGeneration == m_listGeneration)
        setThreads(before);
    else if (!listedThread(thread.id))
        setThreads(QList<AskThread> {thread} + m_threads);
    if (wasSelected && selectionGeneration == m_selectionGeneration)
        setSelected(thread);
    setError(APIError::messageOf(failure, deleteThreadFailed));
}

QCoro::Task<void> AskMemoryModel::ask()
{
    const QString question = m_question.trimmed();
    if (question.isEmpty() || m_isAsking || !m_api)
        co_return;
    QPointer<AskMemoryModel> self(this);
    // Both requests go through this client even if m_api is replaced meanwhile, and the pointer
    // turns null if the client is deleted.
    QPointer<APIClient> api = m_api;
    setAsking(true);
    setError({});
    const quint64 generation = m_selectionGeneration;

    std::exception_ptr failure;
    try {
        QString threadId;
        if (m_selected) {
            threadId = m_selected->id;
        } else {
            AskThread created = co_await api->createAskThread();
            if (!self)
                co_return;
            threadId = created.id;
            // Keeps a load that began before the thread existed from replacing the list with one
            // that lacks it.
            ++m_listGeneration;
            setThreads(QList<AskThread> {created} + m_threads);
            // setSelected() does not move m_selectionGeneration, so the answer to this question
            // still matches the generation noted above.
            if (generation == m_selectionGeneration)
                setSelected(created);
        }
        // The client may have gone while the thread was being created. Throwing leads into the
        // same failure path as a refused request.
        if (!api)
            throw APIError::network();
        const AskThreadMessageResponse reply = co_await api->sendAskThreadMessage(threadId, question);
        if (!self)
            co_return;
        // The answer belongs to the conversation still open; when the user
        // has moved on it stays on the service and only the list is updated.
        if (generation == m_selectionGeneration) {
            QList<AskExchange> history = m_history;
            history.prepend(exchangeFrom(reply.assistantMessage, question));
            setHistory(std::move(history));
            // A question typed while this one was answered stays.
            if (m_question.trimmed() == question)
                setQuestion({});
            setSelected(reply.thread);
        }
        QList<AskThread> threads = m_threads;
        const auto it
            = std::find_if(threads.begin(), threads.end(), [&](const AskThread &t) { return t.id == reply.thread.id; });
        // A thread deleted while the question was on its way is not added back.
        if (it != threads.end())
            *it = reply.thread;
        // The latest updatedAt comes first, and threads with equal times keep their order.
        std::stable_sort(threads.begin(), threads.end(),
            [](const AskThread &a, const AskThread &b) { return a.updatedAt > b.updatedAt; });
        ++m_listGeneration;
        setThreads(std::move(threads));
        setAsking(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    qCInfo(lcAskMemory) << "asking failed";
    // The typed question is left in place. A thread created for it stays too, so if it is still
    // selected, asking again sends into it.
    setError(APIError::messageOf(failure, askFailed));
    setAsking(false);
}

void AskMemoryModel::startLater()
{
    // The continuation is empty because the coroutine publishes its results through the model's
    // own signals.
    QCoro::connect(start(), this, [] {});
}

void AskMemoryModel::openThreadLater(const QString &threadId)
{
    if (const auto thread = listedThread(threadId))
        QCoro::connect(openThread(*thread), this, [] {});
}

void AskMemoryModel::deleteThreadLater(const QString &threadId)
{
    if (const auto thread = listedThread(threadId))
        QCoro::connect(deleteThread(*thread), this, [] {});
}

void AskMemoryModel::askLater()
{
    QCoro::connect(ask(), this, [] {});
}

void AskMemoryModel::askSuggestion(const QString &text)
{
    // Tested before setQuestion(), so a suggestion picked during a request does not overwrite the
    // field.
    if (m_isAsking)
        return;
    setQuestion(text);
    askLater();
}

std::optional<AskThread> AskMemoryModel::listedThread(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (const AskThread &t : m_threads) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

void AskMemoryModel::setThreads(QList<AskThread> threads)
{
    if (m_threads == threads)
        return;
    m_threads = std::move(threads);
    // The rows are updated before the signal, so a listener finds m_threads and the row model in
    // agreement.
    m_threadRows.assign(m_threads, [](const AskThread &thread) { return thread.id; });
    Q_EMIT threadsChanged();
}

void AskMemoryModel::setSelected(std::optional<AskThread> thread)
{
    if (m_selected == thread)
        return;
    m_selected = std::move(thread);
    Q_EMIT selectedThreadChanged();
}

void AskMemoryModel::setHistory(QList<AskExchange> history)
{
    // Only a change from empty to empty is skipped; other histories are assigned and signalled
    // without comparison.
    if (history.isEmpty() && m_history.isEmpty())
        return;
    m_history = std::move(history);
    // The answers' ids key the rows; an exchange without one (never from the
    // service) falls back to its place from the oldest, which new ones keep.
    const qsizetype count = m_history.size();
    // Three exchanges without ids get "#3", "#2" and "#1" from newest to oldest. A fourth put in
    // front becomes "#4" and the others keep their keys. The counter needs one call per exchange,
    // in list order.
    m_exchanges.assign(m_history, [&, i = qsizetype(0)](const AskExchange &exchange) mutable {
        const QString key = exchange.id.isEmpty() ? QStringLiteral("#%1").arg(count - i) : exchange.id;
        ++i;
        return key;
    });
    Q_EMIT historyChanged();
}

void AskMemoryModel::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    const bool could = canAsk();
    m_isAsking = asking;
    Q_EMIT isAskingChanged();
    if (could != canAsk())
        Q_EMIT canAskChanged();
}

void AskMemoryModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void AskMemoryModel::beginLoading()
{
    // Listing threads and opening a conversation can overlap. Counting them keeps loading true
    // until the last one ends, with one signal at each edge.
    if (m_loadingCount++ == 0)
        Q_EMIT loadingChanged();
}

void AskMemoryModel::endLoading()
{
    if (--m_loadingCount == 0)
        Q_EMIT loadingChanged();
}

} // namespace quillet
