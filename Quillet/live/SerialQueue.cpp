/*
 * Posted jobs wait in a deque under a mutex; the post that finds no drain active starts one on the
 * global pool, and it runs the jobs unlocked until none is left.
 */
#include "SerialQueue.h"

#include <QThreadPool>

namespace quillet {

struct SerialQueue::State
{
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs; // mutex
    bool running = false; // mutex
};

SerialQueue::SerialQueue()
    : m_state(std::make_shared<State>())
{ }

SerialQueue::~SerialQueue()
{
    waitForIdle();
}

void SerialQueue::post(std::function<void()> job)
{
    bool start = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (!m_state->running) {
            m_state->running = true;
            start = true;
        }
    }
    if (start) {
        // The task shares ownership of the state, which so outlives the queue object while drain
        // is still returning.
        auto state = m_state;
        QThreadPool::globalInstance()->start([state] { drain(state); });
    }
}

void SerialQueue::drain(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) {
                // Cleared under the lock that saw the deque empty, so a concurrent post either has
                // its job taken here or starts a new drain.
                state->running = false;
                state->idle.notify_all();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
}

void SerialQueue::waitForIdle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return !m_state->running && m_state->jobs.empty(); });
}

} // namespace quillet
