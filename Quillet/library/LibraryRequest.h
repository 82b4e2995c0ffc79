#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "service/APIError.h"

namespace quillet {

/// The answer of one service request of the library screen, or the sentence
/// that tells its failure.
template <typename T> struct RequestOutcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    QString failure;
};

/// Awaits one request: a service error gives its own message, anything else
/// the screen's `fallback` sentence.
template <typename T> QCoro::Task<RequestOutcome<T>> attemptRequest(QCoro::Task<T> request, QString fallback)
{
    RequestOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
            outcome.value.emplace();
        } else {
            outcome.value = co_await std::move(request);
        }
    } catch (const APIError &e) {
        outcome.failure = e.message();
    } catch (...) {
        outcome.failure = std::move(fallback);
    }
    co_return outcome;
}

/// A name as the library's sentences quote it.
inline QString quotedName(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace quillet
