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
};

/// A lock-guarded, byte-capped first-in-first-out queue of audio chunks. While
/// a sink is attached every chunk goes straight to it; while detached the
/// newest chunks are kept up to the cap, oldest dropped first, and replayed to
/// the next sink before anything newer. Callable from any thread.
class ChunkOutbox
{
public:
    /// 3.75 MiB: 122.88 s of 16 kHz 16-bit mono audio.
    static constexpr int64_t defaultMaxPendingBytes = 3932160;

    ChunkOutbox(std::shared_ptr<ChunkSink> sink, int64_t maxPendingBytes = defaultMaxPendingBytes);

    /// Sends at once when attached, else buffers within the cap.
    void enqueue(const QByteArray &chunk);
    /// Forgets the sink; chunks from now on are buffered.
    void detach();
    /// Replays the buffered chunks to `sink`, oldest first, then keeps it.
    void attach(std::shared_ptr<ChunkSink> sink);
    /// Drops the buffered chunks without counting them as dropped.
    void clearPending();

    [[nodiscard]] int64_t droppedBytes() const;
    [[nodiscard]] int64_t pendingByteCount() const;
    [[nodiscard]] bool isDetached() const;

private:
    void appendPending(const QByteArray &chunk);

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
/// Messages sent before the opening handshake is done wait for it.
class WebSocketChunkSink : public ChunkSink
{
public:
    explicit WebSocketChunkSink(QWebSocket *socket);
    void send(const QByteArray &chunk) override;

    /// Queues a text message on `socket`'s thread behind any queued chunk.
    static void sendTextQueued(QWebSocket *socket, const QString &text);
    /// Sets up the waiting room of a new socket; call on its thread before `open`.
    static void prepare(QWebSocket *socket);

private:
    QPointer<QWebSocket> m_socket;
};

} // namespace quilletkit
