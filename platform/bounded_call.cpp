/*
 * Runs work on a detached thread and waits at most a given time for it, handing a late finish to
 * the orphaned callback.
 */
#include "platform/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
};

}  // namespace

bool RunBounded(std::chrono::milliseconds limit, std::function<void()> work,
                std::function<void()> orphaned) {
    // Both sides hold the shared state, so a late thread still has it after RunBounded has
    // returned.
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work = std::move(work), orphaned = std::move(orphaned)] {
            work();
            bool abandoned;
            {
                std::lock_guard lock(shared->mutex);
                shared->finished = true;
                abandoned = shared->abandoned;
            }
            shared->done.notify_all();
            if (abandoned && orphaned) {
                orphaned();
            }
        }).detach();
    } catch (...) {
        // When the thread cannot be created, neither work nor orphaned runs.
        return false;
    }
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        return true;
    }
    // This is set while the lock regained by wait_for is still held. The thread therefore either
    // finished before the wait ended, which the wait saw, or later reads abandoned as true and
    // runs orphaned.
    shared->abandoned = true;
    return false;
}

}  // namespace platform
