#include "quilletkit/ChunkOutbox.h"

#include <QMetaObject>
#include <QWebSocket>

namespace quilletkit {

ChunkOutbox::ChunkOutbox(std::shared_ptr<ChunkSink> sink, int64_t maxPendingBytes)
    : m_sink(std::move(sink))
    , m_maxPendingBytes(maxPendingBytes)
{ }

void ChunkOutbox::enqueue(const QByteArray &chunk)
{
    std::lock_guard lock(m_lock);
    // The send happens under the lock so chunks from the audio thread and the
    // main thread leave in the order they were enqueued.
    if (m_sink)
        m_sink->send(chunk);
    else
        appendPending(chunk);
}

void ChunkOutbox::appendPending(const QByteArray &chunk)
{
    m_pending.push_back(chunk);
    m_pendingBytes += chunk.size();
    while (m_pendingBytes > m_maxPendingBytes && !m_pending.empty()) {
        const int64_t size = m_pending.front().size();
        m_pending.pop_front();
        m_pendingBytes -= size;
        m_droppedBytes += size;
    }
}

void ChunkOutbox::detach()
{
    std::lock_guard lock(m_lock);
    m_sink.reset();
}

void ChunkOutbox::attach(std::shared_ptr<ChunkSink> sink)
{
    std::lock_guard lock(m_lock);
    if (sink) {
        for (const QByteArray &chunk : m_pending)
            sink->send(chunk);
    }
    m_pending.clear();
    m_pendingBytes = 0;
    m_sink = std::move(sink);
}

void ChunkOutbox::clearPending()
{
    std::lock_guard lock(m_lock);
    m_pending.clear();
    m_pendingBytes = 0;
}

int64_t ChunkOutbox::droppedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_droppedBytes;
}

int64_t ChunkOutbox::pendingByteCount() const
{
    std::lock_guard lock(m_lock);
    return m_pendingBytes;
}

bool ChunkOutbox::isDetached() const
{
    std::lock_guard lock(m_lock);
    return !m_sink;
}

namespace {

/// Lives on the socket's thread as its child: holds messages sent before the
/// opening handshake is done and writes them, in order, once connected.
class SendQueue : public QObject
{
public:
    explicit SendQueue(QWebSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        setObjectName(QStringLiteral("quilletkit-send-queue"));
        connect(socket, &QWebSocket::connected, this, &SendQueue::flush);
    }

    static SendQueue *of(QWebSocket *socket)
    {
        auto *queue
            = socket->findChild<SendQueue *>(QStringLiteral("quilletkit-send-queue"), Qt::FindDirectChildrenOnly);
        return queue ? queue : new SendQueue(socket);
    }

    void send(const QByteArray &binary, const QString &text, bool isText)
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState && m_waiting.empty()) {
            write(binary, text, isText);
            return;
        }
        if (m_socket->state() == QAbstractSocket::UnconnectedState && m_opened)
            return; // the connection is gone: the message is lost, as on a broken socket
        m_waiting.push_back({binary, text, isText});
    }

private:
    struct Message
    {
        QByteArray binary;
        QString text;
        bool isText = false;
    };
    void write(const QByteArray &binary, const QString &text, bool isText)
    {
        if (isText)
            m_socket->sendTextMessage(text);
        else
            m_socket->sendBinaryMessage(binary);
    }
    void flush()
    {
        m_opened = true;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const Message &m : waiting)
            write(m.binary, m.text, m.isText);
    }

    QWebSocket *m_socket;
    std::deque<Message> m_waiting;
    bool m_opened = false;
};

void postToSocket(QWebSocket *socket, QByteArray binary, QString text, bool isText)
{
    QPointer<QWebSocket> guard(socket);
    QMetaObject::invokeMethod(
        socket,
        [guard, binary = std::move(binary), text = std::move(text), isText] {
            if (guard)
                SendQueue::of(guard)->send(binary, text, isText);
        },
        Qt::QueuedConnection);
}

} // namespace

void WebSocketChunkSink::prepare(QWebSocket *socket)
{
    SendQueue::of(socket);
}

WebSocketChunkSink::WebSocketChunkSink(QWebSocket *socket)
    : m_socket(socket)
{ }

void WebSocketChunkSink::send(const QByteArray &chunk)
{
    QWebSocket *socket = m_socket.data();
    if (!socket)
        return;
    postToSocket(socket, chunk, {}, false);
}

void WebSocketChunkSink::sendTextQueued(QWebSocket *socket, const QString &text)
{
    if (!socket)
        return;
    postToSocket(socket, {}, text, true);
}

} // namespace quilletkit
