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

/// The same, off the interface thread for a long answer; the caller resumes on
/// its own thread with the record.
template<typename T>
QCoro::Task<T> decodeAnswer(QByteArray bytes)
{
    if (bytes.size() < decodeOnWorkerBytes)
        co_return decodeAnswerNow<T>(bytes);
    auto decode = [bytes = std::move(bytes)] { return decodeAnswerNow<T>(bytes); };
    co_return co_await inBackground(std::move(decode));
}

} // namespace quillet
