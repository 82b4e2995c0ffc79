#include "platform/Background.h"

#include <algorithm>
#include <latch>

namespace quillet {

void keepThreadsMade(QThreadPool *pool, int most)
{
    const int threads = std::min(pool->maxThreadCount(), most);
    if (threads <= 0)
        return;
    pool->setExpiryTimeout(-1);
    // Each task waits for all the others to be running, so each runs on a
    // thread of its own: the pool makes them all now. Nothing here waits.
    auto together = std::make_shared<std::latch>(threads);
    for (int i = 0; i < threads; ++i)
        pool->start([together] { together->arrive_and_wait(); });
}

} // namespace quillet
