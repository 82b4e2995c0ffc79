#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quillet {

/// Makes the pool's threads now (as many as it runs at once, at most
/// `most`) and keeps them for the life of the process. A pool otherwise makes
/// a thread as work comes, on the thread that hands the work over, and lets
/// it go after half a minute idle. Making a thread waits for the dynamic
/// loader's lock, which a library being loaded on another thread holds for
/// tens of milliseconds (the media module, just as a recording's page opens
/// and hands its answers to the pool): the interface thread would stand
/// still that long.
void keepThreadsMade(QThreadPool *pool, int most = 8);

/// Runs `work` on a thread pool (the shared one unless `pool` is given) and
/// resumes the caller on its own thread when it is done, so the interface
/// thread keeps turning meanwhile.
/// `work` must touch nothing that the caller's thread uses at the same time.
/// What it throws is rethrown to the caller as it was. Pass a named callable:
/// GCC 12 may destroy a lambda written inside a co_await expression twice.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> inBackground(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    // Shared: the outcome outlives the caller if the caller goes first.
    struct Outcome
    {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value {};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> running = QtConcurrent::run(pool, [outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome->value = true;
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await qCoro(running).waitForFinished();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

} // namespace quillet
