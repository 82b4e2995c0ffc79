#pragma once

#include "service/APIError.h"
#include "platform/Background.h"
#include "service/EmptyResponse.h"
#include "service/RecordBuilders.h"

#include <quilletkit/Json.h>

#include <QByteArray>
#include <QJsonValue>

#include <QCoro/QCoroTask>

#include <type_traits>

namespace quillet {

/// Answers at least this long are decoded on a worker: a long transcript or
/// library page takes longer to decode than a frame lasts. Shorter ones cost
/// less than the hand-over and are decoded where they arrive.
inline constexpr qint64 decodeOnWorkerBytes = 256 * 1024;

/// Whether an answer of `size` bytes is decoded on a worker rather than on
/// the thread it arrived on. Every answer's decode is placed by this alone.
[[nodiscard]] constexpr bool decodesOnWorker(qint64 size)
{
    return size >= decodeOnWorkerBytes;
}

/// Parses one answer body; one that is not JSON throws `APIError::decoding()`.
[[nodiscard]] QJsonValue parseAnswerNow(const QByteArray &bytes);
/// The same, on the answer parser's thread, waiting for it.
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

/// Decodes one answer body: parses it, then `build` makes the record of the
/// parse (checking or cutting the parse first where an operation needs it).
/// A short answer is decoded where it arrived; a long one on one thread of
/// the shared pool, while the caller's thread turns. The caller resumes on
/// its own thread with the record; what the parse or `build` throws reaches
/// it as it was thrown.
template <typename T, typename Build> QCoro::Task<T> decodeAnswer(QByteArray bytes, Build build)
{
    if (!decodesOnWorker(bytes.size()))
        co_return build(parseAnswerNow(bytes));
    auto decode = [bytes = std::move(bytes), build = std::move(build)] { return build(parseAnswerNow(bytes)); };
    co_return co_await inBackground(std::move(decode));
}

/// The plain decode of one answer as a T. A long one is parsed on the answer
/// parser and its records built on the record builder, the one thread that
/// makes the records of every long answer. An answer that carries nothing
/// the caller needs is not read at all.
template <typename T> QCoro::Task<T> decodeAnswer(QByteArray bytes)
{
    if constexpr (std::is_same_v<T, EmptyResponse>) {
        co_return EmptyResponse {};
    } else if (!decodesOnWorker(bytes.size())) {
        co_return buildAnswerNow<T>(parseAnswerNow(bytes));
    } else {
        // The freed heap is not trimmed after: a trim holds each arena's lock
        // while it runs, and the interface thread, allocating meanwhile, waits.
        auto decode = [bytes = std::move(bytes)] { return buildAnswerNow<T>(parseAnswerApart(bytes)); };
        co_return co_await inBackground(std::move(decode), recordBuilder());
    }
}

} // namespace quillet
