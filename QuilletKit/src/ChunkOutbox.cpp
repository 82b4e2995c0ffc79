#include "quilletkit/ChunkOutbox.h"

#include <QMetaObject>
#include <QWebSocket>

#include <utility>

namespace quilletkit {

ChunkOutbox::ChunkOutbox(std::shared_ptr<ChunkSink> sink, int64_t maxPendingBytes)
    : m_sink(std::move(sink))
    , m_maxPendingBytes(maxPendingBytes)
{ }

void ChunkOutbox::enqueue(const QByteArray &chunk)
{
    std::lock_guard lock(m_lock);
    // The send happens under the lock so chunks from the audio thread and the
    // main thread leave in the order they were enqueued; a chunk goes behind
    // any held for a sink without room.
    if (m_sink && m_pending.empty() && m_sink->hasRoom())
        m_sink->send(chunk);
    else
        appendPending(chunk);
}

void ChunkOutbox::appendPending(const QByteArray &chunk)
{
    m_pending.push_back(chunk);
    m_pendingBytes += chunk.size();
    dropOverCap();
}

void ChunkOutbox::dropOverCap()
{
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
    if (!m_sink)
        return;
    // What the sink took and never sent is older than anything held here.
    std::deque<QByteArray> undelivered = m_sink->takeUndelivered();
    for (auto it = undelivered.rbegin(); it != undelivered.rend(); ++it) {
        m_pendingBytes += it->size();
        m_pending.push_front(std::move(*it));
    }
    dropOverCap();
    m_sink.reset();
}

void ChunkOutbox::attach(std::shared_ptr<ChunkSink> sink)
{
    std::lock_guard lock(m_lock);
    m_sink = std::move(sink);
    if (!m_sink) {
        m_pending.clear();
        m_pendingBytes = 0;
        return;
    }
    sendHeldLocked(false);
}

void ChunkOutbox::sendHeld()
{
    std::lock_guard lock(m_lock);
    sendHeldLocked(false);
}

void ChunkOutbox::sendAllHeld()
{
    std::lock_guard lock(m_lock);
    sendHeldLocked(true);
}

void ChunkOutbox::sendHeldLocked(bool whateverRoom)
{
    while (m_sink && !m_pending.empty() && (whateverRoom || m_sink->hasRoom())) {
        QByteArray chunk = std::move(m_pending.front());
        m_pending.pop_front();
        m_pendingBytes -= chunk.size();
        m_sink->send(chunk);
    }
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
/// opening handshake is done and writes them, in order, once connected; and
/// follows which chunks written have left for the system.
class SendQueue : public QObject
{
public:
    explicit SendQueue(QWebSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        setObjectName(QStringLiteral("quilletkit-send-queue"));
        connect(socket, &QWebSocket::connected, this, &SendQueue::flush);
        // Made before anyone else watches the socket: what has left is known
        // here before they hear of it.
        connect(socket, &QWebSocket::bytesWritten, this, &SendQueue::noteWritten);
    }

    static SendQueue *of(QWebSocket *socket)
    {
        auto *queue
            = socket->findChild<SendQueue *>(QStringLiteral("quilletkit-send-queue"), Qt::FindDirectChildrenOnly);
        return queue ? queue : new SendQueue(socket);
    }

    using Waiting = WebSocketChunkSink::Waiting;

    void send(const QByteArray &binary, const QString &text, bool isText, std::shared_ptr<Waiting> waiting)
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState && m_waiting.empty()) {
            write({binary, text, isText, std::move(waiting)});
            return;
        }
        if (m_socket->state() == QAbstractSocket::UnconnectedState && m_opened)
            return; // the connection is gone: the message is lost, as on a broken socket
        m_waiting.push_back({binary, text, isText, std::move(waiting)});
    }

private:
    struct Message
    {
        QByteArray binary;
        QString text;
        bool isText = false;
        std::shared_ptr<Waiting> waiting;
    };
    struct Written
    {
        qint64 frameBytes = 0;
        std::shared_ptr<Waiting> waiting;
    };
    void write(const Message &m)
    {
        if (m.isText) {
            m_socket->sendTextMessage(m.text);
            return;
        }
        if (m.waiting) {
            // Taken back by a detached outbox: it goes out on another socket.
            const std::lock_guard lock(m.waiting->lock);
            if (m.waiting->released)
                return;
        }
        const qint64 before = m_socket->bytesToWrite();
        m_socket->sendBinaryMessage(m.binary);
        if (!m.waiting)
            return;
        const qint64 frame = m_socket->bytesToWrite() - before;
        m_written.push_back({frame > 0 ? frame : qint64(m.binary.size()), m.waiting});
        m_writtenBytes += m_written.back().frameBytes;
        noteWritten();
    }
    void flush()
    {
        m_opened = true;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const Message &m : waiting)
            write(m);
    }
    /// The socket's buffer holds the last `bytesToWrite` bytes written to
    /// it: a chunk whose frame lies wholly before them has left.
    void noteWritten()
    {
        const qint64 left = m_socket->bytesToWrite();
        while (!m_written.empty() && m_writtenBytes - m_written.front().frameBytes >= left) {
            const Written gone = std::move(m_written.front());
            m_written.pop_front();
            m_writtenBytes -= gone.frameBytes;
            const std::lock_guard lock(gone.waiting->lock);
            if (!gone.waiting->released && !gone.waiting->chunks.empty()) {
                gone.waiting->bytes -= gone.waiting->chunks.front().size();
                gone.waiting->chunks.pop_front();
            }
        }
    }

    QWebSocket *m_socket;
    std::deque<Message> m_waiting;
    std::deque<Written> m_written;
    qint64 m_writtenBytes = 0;
    bool m_opened = false;
};

void postToSocket(QWebSocket *socket, QByteArray binary, QString text, bool isText,
    std::shared_ptr<WebSocketChunkSink::Waiting> waiting = nullptr)
{
    QPointer<QWebSocket> guard(socket);
    QMetaObject::invokeMethod(
        socket,
        [guard, binary = std::move(binary), text = std::move(text), isText, waiting = std::move(waiting)] {
            if (guard)
                SendQueue::of(guard)->send(binary, text, isText, waiting);
        },
        Qt::QueuedConnection);
}

} // namespace

void WebSocketChunkSink::prepare(QWebSocket *socket)
{
    SendQueue::of(socket);
}

WebSocketChunkSink::WebSocketChunkSink(QWebSocket *socket, int64_t maxWaitingBytes)
    : m_socket(socket)
    , m_waiting(std::make_shared<Waiting>())
    , m_maxWaitingBytes(maxWaitingBytes)
{ }

void WebSocketChunkSink::send(const QByteArray &chunk)
{
    QWebSocket *socket = m_socket.data();
    if (!socket)
        return;
    {
        const std::lock_guard lock(m_waiting->lock);
        if (m_waiting->released)
            return;
        m_waiting->chunks.push_back(chunk);
        m_waiting->bytes += chunk.size();
    }
    postToSocket(socket, chunk, {}, false, m_waiting);
}

bool WebSocketChunkSink::hasRoom() const
{
    const std::lock_guard lock(m_waiting->lock);
    return m_waiting->bytes < m_maxWaitingBytes;
}

std::deque<QByteArray> WebSocketChunkSink::takeUndelivered()
{
    const std::lock_guard lock(m_waiting->lock);
    m_waiting->released = true;
    m_waiting->bytes = 0;
    return std::exchange(m_waiting->chunks, {});
}

int64_t WebSocketChunkSink::waitingBytes() const
{
    const std::lock_guard lock(m_waiting->lock);
    return m_waiting->bytes;
}

void WebSocketChunkSink::sendTextQueued(QWebSocket *socket, const QString &text)
{
    if (!socket)
        return;
    postToSocket(socket, {}, text, true);
}

} // namespace quilletkit
