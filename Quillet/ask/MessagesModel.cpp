#include "ask/MessagesModel.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "session/AppState.h"
#include "core/TextTrim.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessages, "com.quillet.macos.messages")

namespace quillet {

namespace {
const QString sendFailed = QStringLiteral("Couldn't send that message. Try again.");
const QString loadFailed = QStringLiteral("Couldn't load your conversations. Try again.");
const QString messagesFailed = QStringLiteral("Couldn't load this conversation. Try again.");
} // namespace

MessagesModel::MessagesModel(QObject *parent)
    : QObject(parent)
{
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(std::chrono::seconds(5));
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { QCoro::connect(poll(), this, [] {}); });
}

MessagesModel::~MessagesModel() = default;

void MessagesModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void MessagesModel::setCurrentUserId(std::optional<QString> id)
{
    if (m_currentUserId == id)
        return;
    m_currentUserId = std::move(id);
    Q_EMIT currentUserIdChanged();
    Q_EMIT selectedThreadChanged();
}

QString MessagesModel::selectedTitle() const
{
    return m_selected ? m_selected->displayName(currentUserId()) : QString();
}

void MessagesModel::setMessageText(const QString &text)
{
    if (m_messageText == text)
        return;
    const bool could = canSend();
    m_messageText = text;
    Q_EMIT messageTextChanged();
    if (could != canSend())
        Q_EMIT canSendChanged();
}

bool MessagesModel::canSend() const
{
    return !m_sending && !trimSpacesAndTabs(m_messageText).isEmpty();
}

QString MessagesModel::threadTitle(const QVariant &thread) const
{
    if (thread.metaType() != QMetaType::fromType<DmThread>())
        return {};
    return static_cast<const DmThread *>(thread.constData())->displayName(currentUserId());
}

bool MessagesModel::isOwn(const QVariant &message) const
{
    if (!m_currentUserId || message.metaType() != QMetaType::fromType<DmMessage>())
        return false;
    return static_cast<const DmMessage *>(message.constData())->senderId == *m_currentUserId;
}

QCoro::Task<void> MessagesModel::start()
{
    if (m_appState) {
        m_api = &m_appState->api();
        const auto &user = m_appState->user();
        setCurrentUserId(m_appState->isSignedIn() && user ? std::optional<QString>(user->id) : std::nullopt);
    }
    QPointer<MessagesModel> self(this);
    const quint64 generation = m_selectionGeneration;
    const quint64 loop = m_pollLoop;
    co_await load();
    // Back on screen, the open conversation is fetched and followed again:
    // replies written meanwhile show. Not when the user has picked another
    // one meanwhile, which polls itself, or the screen has gone again.
    if (!self || !m_selected || generation != m_selectionGeneration || loop != m_pollLoop)
        co_return;
    co_await loadMessages();
    if (self && generation == m_selectionGeneration && loop == m_pollLoop)
        startPolling();
}

QCoro::Task<void> MessagesModel::load()
{
    if (!m_api)
        co_return;
    QPointer<MessagesModel> self(this);
    const quint64 generation = ++m_listGeneration;
    beginLoading();
    std::optional<QList<DmThread>> threads;
    std::exception_ptr failure;
    try {
        threads = co_await m_api->listDmThreads();
    } catch (...) {
        qCInfo(lcMessages) << "listing threads failed";
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endLoading();
    if (generation != m_listGeneration)
        co_return;
    // A failed load is not an empty list: the threads shown stay, with the reason.
    if (threads)
        setThreads(std::move(*threads));
    setLoadError(threads ? QString() : APIError::messageOf(failure, loadFailed));
}

QCoro::Task<void> MessagesModel::loadMessages()
{
    if (!m_api || !m_selected)
        co_return;
    QPointer<MessagesModel> self(this);
    const quint64 generation = m_selectionGeneration;
    const quint64 fetch = ++m_fetchGeneration;
    beginLoading();
    std::optional<QList<DmMessage>> messages;
    std::exception_ptr failure;
    try {
        messages = co_await m_api->listDmMessages(m_selected->id);
    } catch (...) {
        qCInfo(lcMessages) << "fetching messages failed";
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endLoading();
    // Only the newest fetch for the thread still open is shown.
    if (generation == m_selectionGeneration && fetch == m_fetchGeneration)
        applyFetch(std::move(messages), failure);
    // A fetch asked for by hand ("Try again") counts as a poll: the next one
    // comes an interval after it, also when a poll it overtook never ends.
    if (m_pollingOn)
        m_pollTimer.start();
}

void MessagesModel::applyFetch(std::optional<QList<DmMessage>> messages, const std::exception_ptr &failure)
{
    const QString threadId = selectedThreadId();
    if (messages) {
        m_messagesThreadId = threadId;
        setMessages(std::move(*messages));
        setMessagesLoadError({});
        return;
    }
    // Messages of another thread must not stand for this one's.
    if (m_messagesThreadId != threadId) {
        m_messagesThreadId = threadId;
        setMessages({});
    }
    setMessagesLoadError(APIError::messageOf(failure, messagesFailed));
}

QCoro::Task<void> MessagesModel::selectThread(QString threadId)
{
    const auto it
        = std::find_if(m_threads.cbegin(), m_threads.cend(), [&](const DmThread &t) { return t.id == threadId; });
    // The open thread chosen again is no new choice.
    if (threadId.isEmpty() || it == m_threads.cend() || (m_selected && m_selected->id == threadId))
        co_return;
    QPointer<MessagesModel> self(this);
    ++m_selectionGeneration;
    const quint64 generation = m_selectionGeneration;
    m_pollTimer.stop();
    m_selected = *it;
    Q_EMIT selectedThreadChanged();
    setMessagesLoadError({});
    co_await loadMessages();
    // A later selection starts its own polling.
    if (self && generation == m_selectionGeneration)
        startPolling();
}

void MessagesModel::startPolling()
{
    ++m_pollLoop; // a poll under way no longer schedules the next one
    setPollingOn(true);
    m_pollTimer.start();
}

void MessagesModel::stopPolling()
{
    ++m_pollLoop;
    m_pollTimer.stop();
    setPollingOn(false);
}

QCoro::Task<void> MessagesModel::poll()
{
    if (!m_pollingOn)
        co_return;
    QPointer<MessagesModel> self(this);
    if (!m_api || !m_selected) {
        m_pollTimer.start();
        co_return;
    }
    const quint64 generation = m_selectionGeneration;
    const quint64 fetch = ++m_fetchGeneration;
    const quint64 loop = m_pollLoop;
    std::optional<QList<DmMessage>> messages;
    std::exception_ptr failure;
    try {
        messages = co_await m_api->listDmMessages(m_selected->id);
    } catch (...) {
        qCInfo(lcMessages) << "polling messages failed";
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An answer overtaken by a newer fetch is not shown, but the polling goes on.
    if (generation == m_selectionGeneration && fetch == m_fetchGeneration)
        applyFetch(std::move(messages), failure);
    // The interval runs from the end of one fetch to the start of the next.
    if (m_pollingOn && loop == m_pollLoop)
        m_pollTimer.start();
}

QCoro::Task<void> MessagesModel::send()
{
    if (!m_api || !m_selected || m_sending)
        co_return;
    const QString text = trimSpacesAndTabs(m_messageText);
    if (text.isEmpty())
        co_return;
    QPointer<MessagesModel> self(this);
    QPointer<APIClient> api = m_api;
    const quint64 generation = m_selectionGeneration;
    setSending(true);
    setSendError({});
    std::optional<DmMessage> sent;
    try {
        sent = co_await api->sendDmMessage(m_selected->id, text);
    } catch (...) {
        qCInfo(lcMessages) << "sending a message failed";
    }
    if (!self)
        co_return;
    if (sent) {
        // Stored on the service either way; shown only in its own thread.
        if (generation == m_selectionGeneration) {
            QList<DmMessage> messages = m_messages;
            messages.append(*sent);
            setMessages(std::move(messages));
        }
        // Text typed while the message was on its way stays; the message goes.
        setMessageText(textTypedAfter(m_messageText, text));
    } else {
        setSendError(sendFailed);
    }
    setSending(false);
}

void MessagesModel::startLater()
{
    QCoro::connect(start(), this, [] {});
}

void MessagesModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void MessagesModel::loadMessagesLater()
{
    QCoro::connect(loadMessages(), this, [] {});
}

void MessagesModel::selectThreadLater(const QString &threadId)
{
    QCoro::connect(selectThread(threadId), this, [] {});
}

void MessagesModel::sendLater()
{
    QCoro::connect(send(), this, [] {});
}

void MessagesModel::setThreads(QList<DmThread> threads)
{
    if (m_threads == threads)
        return;
    m_threads = std::move(threads);
    showThreads();
    followOpenThread();
}

void MessagesModel::showThreads()
{
    m_threadRows.assign(m_threads, [](const DmThread &thread) { return thread.id; });
    Q_EMIT threadsChanged();
}

void MessagesModel::setMessages(QList<DmMessage> messages)
{
    if (m_messages == messages)
        return;
    m_messages = std::move(messages);
    m_messageRows.assign(m_messages, [](const DmMessage &message) { return message.id; });
    Q_EMIT messagesChanged();
    followOpenThread();
}

void MessagesModel::followOpenThread()
{
    // The list is loaded only as the screen shows, the open conversation
    // every few seconds: its last message is the newer one for its row.
    if (m_messages.isEmpty() || m_messagesThreadId.isEmpty() || m_messagesThreadId != selectedThreadId())
        return;
    for (DmThread &thread : m_threads) {
        if (thread.id != m_messagesThreadId)
            continue;
        if (thread.lastMessage == m_messages.constLast())
            return;
        thread.lastMessage = m_messages.constLast();
        showThreads();
        return;
    }
}

void MessagesModel::setLoadError(const QString &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

void MessagesModel::setMessagesLoadError(const QString &error)
{
    if (m_messagesLoadError == error)
        return;
    m_messagesLoadError = error;
    Q_EMIT messagesLoadErrorChanged();
}

void MessagesModel::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    const bool could = canSend();
    m_sending = sending;
    Q_EMIT sendingChanged();
    if (could != canSend())
        Q_EMIT canSendChanged();
}

void MessagesModel::setSendError(const QString &error)
{
    if (m_sendError == error)
        return;
    m_sendError = error;
    Q_EMIT sendErrorChanged();
}

void MessagesModel::setPollingOn(bool on)
{
    if (m_pollingOn == on)
        return;
    m_pollingOn = on;
    Q_EMIT pollingChanged();
}

void MessagesModel::beginLoading()
{
    if (m_loadingCount++ == 0)
        Q_EMIT loadingChanged();
}

void MessagesModel::endLoading()
{
    if (--m_loadingCount == 0)
        Q_EMIT loadingChanged();
}

} // namespace quillet
