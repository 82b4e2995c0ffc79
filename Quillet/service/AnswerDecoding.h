#pragma once

#include "APIError.h"
#include "Background.h"

#include <quilletkit/Json.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <QCoro/QCoroTask>

#include <future>
#include <memory>

class QThreadPool;

namespace quillet {

/// Answers at least this long are decoded on a worker: a long transcript or
/// library page takes longer to decode than a frame lasts. Shorter ones cost
/// less than the hand-over and are decoded where they arrive.
inline constexpr qint64 decodeOnWorkerBytes = 256 * 1024;

/// The one thread that builds the records of long answers from their parse.
/// What a thread allocates stays in that thread's own heap: a record built
/// beside its parse has its strings scattered among the parse's pieces, and
/// once the parse is freed they still hold its whole peak, for as long as the
/// record lives. Built on this thread, which parses nothing, a record's
/// strings lie packed together, and the parse's heap is left wholly free.
[[nodiscard]] QThreadPool *recordBuilder();

/// A second such thread, for the second half of a long list (see
/// `requiredListInHalves`).
[[nodiscard]] QThreadPool *secondRecordBuilder();

/// The required array member `key` of `o`, read as `o.required<QList<T>>`
/// reads it. A long one is built in two halves at once, the second on the
/// second record builder: what each element costs is mostly fresh memory,
/// whose pages two threads take twice as fast as one.
template<typename T>
QList<T> requiredListInHalves(const quilletkit::json::Object &o, QStringView key)
{
    constexpr qsizetype splitFrom = 1000;
    const QJsonValue value = o.raw(key);
    if (!value.isArray() || value.toArray().size() < splitFrom)
        return o.required<QList<T>>(key);
    const quilletkit::json::Path at = o.path().key(key);
    const QJsonArray array = value.toArray();
    const qsizetype half = array.size() / 2;
    // The second half reads the array and the path where they are: this
    // thread waits for it before it leaves, even when its own half fails.
    auto second = std::make_shared<std::packaged_task<QList<T>()>>([&array, &at, half] {
        QList<T> out;
        out.reserve(array.size() - half);
        quilletkit::json::decodeElements(array, at, half, array.size(), out);
        return out;
    });
    std::future<QList<T>> secondHalf = second->get_future();
    secondRecordBuilder()->start([second] { (*second)(); });
    QList<T> out;
    try {
        out.reserve(array.size());
        quilletkit::json::decodeElements(array, at, 0, half, out);
    } catch (...) {
        secondHalf.wait();
        throw;
    }
    out.append(secondHalf.get());
    return out;
}

/// Hands the free pages of every thread's heap back to the system; the work
/// runs on a worker.
void releaseFreedHeapLater();

/// Parses one answer body; one that is not JSON throws `APIError::decoding()`.
[[nodiscard]] QJsonValue parseAnswerNow(const QByteArray &bytes);
/// The same, on another thread of the shared pool, waiting for it.
[[nodiscard]] QJsonValue parseAnswerApart(const QByteArray &bytes);

/// Reads a parsed answer as a T; a mismatch throws `APIError::decoding()`.
template<typename T>
T buildAnswerNow(const QJsonValue &answer)
{
    try {
        return quilletkit::json::decode<T>(answer);
    } catch (const quilletkit::json::DecodeError &) {
        throw APIError::decoding();
    }
}

/// Decodes one answer body as a T; one that does not decode throws
/// `APIError::decoding()`.
template<typename T>
T decodeAnswerNow(const QByteArray &bytes)
{
    return buildAnswerNow<T>(parseAnswerNow(bytes));
}

/// Runs `decode` on one answer body, off the interface thread for a long
/// answer; the caller resumes on its own thread with the record.
template<typename T, typename Decode>
QCoro::Task<T> decodeAnswerWith(QByteArray bytes, Decode decode)
{
    if (bytes.size() < decodeOnWorkerBytes)
        co_return decode(bytes);
    auto work = [bytes = std::move(bytes), decode = std::move(decode)] { return decode(bytes); };
    co_return co_await inBackground(std::move(work));
}

/// The plain decode of one answer as a T, off the interface thread when
/// long: parsed on the shared pool, then built on the record builder.
template<typename T>
QCoro::Task<T> decodeAnswer(QByteArray bytes)
{
    if (bytes.size() < decodeOnWorkerBytes)
        co_return decodeAnswerNow<T>(bytes);
    auto decode = [bytes = std::move(bytes)] {
        QJsonValue answer = parseAnswerApart(bytes);
        T record = buildAnswerNow<T>(answer);
        answer = QJsonValue(); // the parse goes now, before its pages are handed back
        return record;
    };
    T record = co_await inBackground(std::move(decode), recordBuilder());
    releaseFreedHeapLater();
    co_return record;
}

} // namespace quillet
