#pragma once

#include "APIError.h"
#include "Background.h"

#include <quilletkit/Json.h>

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace quillet {

/// Answers at least this long are decoded on a worker: a long transcript or
/// library page takes longer to decode than a frame lasts. Shorter ones cost
/// less than the hand-over and are decoded where they arrive.
inline constexpr qint64 decodeOnWorkerBytes = 256 * 1024;

/// Decodes one answer body as a T; one that does not decode throws
/// `APIError::decoding()`.
template<typename T>
T decodeAnswerNow(const QByteArray &bytes)
{
    try {
        return quilletkit::json::decodeBytes<T>(bytes);
    } catch (const quilletkit::json::DecodeError &) {
        throw APIError::decoding();
    }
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

/// The plain decode of one answer as a T, off the interface thread when long.
template<typename T>
QCoro::Task<T> decodeAnswer(QByteArray bytes)
{
    co_return co_await decodeAnswerWith<T>(std::move(bytes), &decodeAnswerNow<T>);
}

} // namespace quillet
