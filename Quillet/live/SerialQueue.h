#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quillet {

/// Runs jobs one at a time, in the order they were posted, on the global
/// thread pool. Posting never waits. Jobs still queued when the queue is
/// destroyed run to the end first.
class SerialQueue
{
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void post(std::function<void()> job);
    /// Blocks until every job posted so far has run.
    void waitForIdle();

private:
    struct State;
    static void drain(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};

} // namespace quillet
