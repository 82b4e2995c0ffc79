#pragma once

#include <QByteArray>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class QWebSocket;

namespace quilletkit {

/// Anything that accepts one audio chunk. Called with the outbox's lock held:
/// it must return quickly and never call back into the outbox.
class ChunkSink
{
public:
    virtual ~ChunkSink() = default;
    virtual void send(const QByteArray &chunk) = 0;
    /// Whether it takes another chunk now. One whose way out is full (a link
    /// slower than the audio) says no, and the outbox holds the chunks
    /// within its cap until `ChunkOutbox::sendHeld`.
    [[nodiscard]] virtual bool hasRoom() const { return true; }
    /// The chunks it took that have not left yet, oldest first, handed back
    /// when it is detached; it sends none of them afterwards.
    virtual std::deque<QByteArray> takeUndelivered() { return {}; }
};

/// A lock-guarded, byte-capped first-in-first-out queue of audio chunks. While
/// a sink with room is attached every chunk goes straight to it; otherwise the
/// newest chunks are kept up to the cap, oldest dropped first, and sent to the
/// sink before anything newer once it has room (or to the next sink attached).
/// A sink detached hands back what it had not sent, to go out first. Callable
/// from any thread.
class ChunkOutbox
{
public:
    /// 3.75 MiB: 122.88 s of 16 kHz 16-bit mono audio.
    static constexpr int64_t defaultMaxPendingBytes = 3932160;

    ChunkOutbox(std::shared_ptr<ChunkSink> sink, int64_t maxPendingBytes = defaultMaxPendingBytes);

    /// Sends at once when attached with room and nothing held, else buffers within the cap.
    void enqueue(const QByteArray &chunk);
    /// Forgets the sink, after taking back what it had not sent yet (ahead
    /// of the buffered chunks, within the cap); chunks from now on are buffered.
    void detach();
    /// Replays the buffered chunks to `sink`, oldest first, while it has room, then keeps it.
    void attach(std::shared_ptr<ChunkSink> sink);
    /// Sends buffered chunks to the attached sink, oldest first, while it has room.
    void sendHeld();
    /// Sends every buffered chunk to the attached sink, room or not: the
    /// last audio, ahead of the message that ends the stream.
    void sendAllHeld();
    /// Drops the buffered chunks without counting them as dropped.
    void clearPending();

    [[nodiscard]] int64_t droppedBytes() const;
    [[nodiscard]] int64_t pendingByteCount() const;
    [[nodiscard]] bool isDetached() const;

private:
    void appendPending(const QByteArray &chunk);
    void dropOverCap();
    void sendHeldLocked(bool whateverRoom);

    mutable std::mutex m_lock;
    std::shared_ptr<ChunkSink> m_sink; // m_lock
    std::deque<QByteArray> m_pending; // m_lock
    int64_t m_pendingBytes = 0; // m_lock
    int64_t m_droppedBytes = 0; // m_lock
    const int64_t m_maxPendingBytes;
};

/// Sends each chunk as one binary message on a WebSocket. The socket lives on
/// its own thread while chunks arrive from the audio thread, so every send is
/// queued to the socket's thread; queued sends keep their order, and a text
/// message queued with `sendTextQueued` lands after the chunks before it.
/// Messages sent before the opening handshake is done wait for it. At most
/// `maxWaitingBytes` of chunks wait to leave for the system (a slow link):
/// past that it has no room, and the outbox holds the audio.
class WebSocketChunkSink : public ChunkSink
{
public:
    /// 384 KiB: about 12 s of 16 kHz 16-bit mono audio.
    static constexpr int64_t defaultMaxWaitingBytes = 393216;

    explicit WebSocketChunkSink(QWebSocket *socket, int64_t maxWaitingBytes = defaultMaxWaitingBytes);
    void send(const QByteArray &chunk) override;
    [[nodiscard]] bool hasRoom() const override;
    std::deque<QByteArray> takeUndelivered() override;
    /// Bytes of chunks taken that have not left for the system yet.
    [[nodiscard]] int64_t waitingBytes() const;

    /// Queues a text message on `socket`'s thread behind any queued chunk.
    static void sendTextQueued(QWebSocket *socket, const QString &text);
    /// Sets up the waiting room of a new socket; call on its thread before `open`.
    static void prepare(QWebSocket *socket);

    /// What waits of one sink's chunks, shared with its socket's send queue.
    struct Waiting
    {
        std::mutex lock;
        std::deque<QByteArray> chunks; // lock
        int64_t bytes = 0; // lock
        bool released = false; // lock
    };

private:
    QPointer<QWebSocket> m_socket;
    std::shared_ptr<Waiting> m_waiting;
    const int64_t m_maxWaitingBytes;
};

} // namespace quilletkit
