#pragma once

#include "service/APIError.h"
#include "platform/Background.h"
#include "service/RecordBuilders.h"

#include <quilletkit/Json.h>

#include <QByteArray>
#include <QJsonValue>

#include <QCoro/QCoroTask>

namespace quillet {

/// Answers at least this long are decoded on a worker: a long transcript or
/// library page takes longer to decode than a frame lasts. Shorter ones cost
/// less than the hand-over and are decoded where they arrive.
inline constexpr qint64 decodeOnWorkerBytes = 256 * 1024;

/// Parses one answer body; one that is not JSON throws `APIError::decoding()`.
[[nodiscard]] QJsonValue parseAnswerNow(const QByteArray &bytes);
/// The same, on another thread of the shared pool, waiting for it.
[[nodiscard]] QJsonValue parseAnswerApart(const QByteArray &bytes);

/// Reads a parsed answer as a T; a mismatch throws `APIError::decoding()`.
template <typename T> T buildAnswerNow(const QJsonValue &answer)
{
    try {
        return quilletkit::json::decode<T>(answer);
    } catch (const quilletkit::json::DecodeError &) {
        throw APIError::decoding();
    }
}

/// Decodes one answer body as a T; one that does not decode throws
/// `APIError::decoding()`.
template <typename T> T decodeAnswerNow(const QByteArray &bytes)
{
    return buildAnswerNow<T>(parseAnswerNow(bytes));
}

/// Runs `decode` on one answer body, off the interface thread for a long
/// answer; the caller resumes on its own thread with the record.
template <typename T, typename Decode> QCoro::Task<T> decodeAnswerWith(QByteArray bytes, Decode decode)
{
    if (bytes.size() < decodeOnWorkerBytes)
        co_return decode(bytes);
    auto work = [bytes = std::move(bytes), decode = std::move(decode)] { return decode(bytes); };
    co_return co_await inBackground(std::move(work));
}

/// The plain decode of one answer as a T, off the interface thread when
/// long: parsed on the shared pool, then built on the record builder.
template <typename T> QCoro::Task<T> decodeAnswer(QByteArray bytes)
{
    if (bytes.size() < decodeOnWorkerBytes)
        co_return decodeAnswerNow<T>(bytes);
    // The freed heap is not trimmed after: a trim holds each arena's lock
    // while it runs, and the interface thread, allocating meanwhile, waits.
    auto decode = [bytes = std::move(bytes)] {
        const QJsonValue answer = parseAnswerApart(bytes);
        return buildAnswerNow<T>(answer);
    };
    co_return co_await inBackground(std::move(decode), recordBuilder());
}

} // namespace quillet
