// A request to stop that the unit's thread can wait on with a time limit: its worker and its
// deliberate delays end as soon as the unit is stopped. Plain mutex and condition variable:
// the standard library's stop tokens hang now and then in the Windows build (mingw-w64's
// GCC 12 under Wine), where the unit also serves --simulate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

class StopSignal {
  public:
    void Request() {
        {
            std::lock_guard held(m_lock);
            m_requested = true;
        }
        m_changed.notify_all();
    }

    bool Requested() const { return m_requested.load(); }

    // Waits up to `delay`; true when the stop came first.
    bool WaitFor(std::chrono::milliseconds delay) const {
        std::unique_lock held(m_lock);
        return m_changed.wait_for(held, delay, [this] { return m_requested.load(); });
    }

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::atomic<bool> m_requested{false};
};

}  // namespace sim
