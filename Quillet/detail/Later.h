#pragma once

// The forms of the recording page's requests that QML calls. Each starts its
// request at once (it runs up to its first wait on this turn of the event
// loop) and lets it finish with nobody awaiting it; nothing runs after it
// once its owner is gone.

#include <QJSValue>

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>

namespace quillet {

namespace later_detail {

template <typename Owner, typename Then, typename Method, typename... Args>
void run(Owner *owner, Then then, Method method, Args &&...args)
{
    QCoro::connect(std::invoke(method, owner, std::forward<Args>(args)...), owner, std::move(then));
}

} // namespace later_detail

/// Runs `owner->*method(args...)`; what it returns is dropped.
template <typename Owner, typename Method, typename... Args> void later(Owner *owner, Method method, Args &&...args)
{
    later_detail::run(
        owner, [](auto &&...) {}, method, std::forward<Args>(args)...);
}

/// Runs `owner->*method(args...)`, then calls `done` (a JS function; anything
/// else is ignored) with what it returned, if anything.
template <typename Owner, typename Method, typename... Args>
void laterThenCall(const QJSValue &done, Owner *owner, Method method, Args &&...args)
{
    later_detail::run(
        owner,
        [done](auto &&...result) {
            if (done.isCallable())
                done.call({QJSValue(result)...});
        },
        method, std::forward<Args>(args)...);
}

} // namespace quillet
