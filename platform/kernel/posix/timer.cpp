#include "platform/timer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/timer_event.h"

namespace platform::timer {

namespace {

using Clock = std::chrono::steady_clock;

class Event : public TimerEvent, public std::enable_shared_from_this<Event> {
  public:
    Event(UINT id, UINT period, LPTIMECALLBACK callback, DWORD_PTR user)
        : m_id(id),
          m_period(std::chrono::milliseconds(period)),
          m_callback(callback),
          m_user(user) {}

    // The thread holds the event, so that one killed from inside its own tick lives on until
    // that tick has returned.
    void Start() {
        std::lock_guard lock(m_mutex);
        m_thread = std::thread([self = shared_from_this()] { self->Run(); });
    }

    // One more tick as soon as the thread is free; the regular deadlines stay as they were.
    void Nudge() override {
        {
            std::lock_guard lock(m_mutex);
            m_nudged = true;
        }
        m_wake.notify_all();
    }

    bool Doze(UINT idleMs) override {
        {
            std::lock_guard lock(m_mutex);
            m_idle = std::chrono::milliseconds(idleMs);
            m_rescheduled = true;
        }
        m_wake.notify_all();
        return true;
    }

    // From inside a tick the thread is left to end by itself after that tick.
    void Kill() override {
        {
            std::lock_guard lock(m_mutex);
            m_killed = true;
        }
        m_wake.notify_all();
        if (std::this_thread::get_id() == m_thread.get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }

  private:
    void Run() {
        auto deadline = Clock::now() + m_period;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_until(lock, deadline,
                              [this] { return m_killed || m_nudged || m_rescheduled; });
            if (m_killed) {
                return;
            }
            if (m_rescheduled) {
                m_rescheduled = false;
                deadline = Clock::now() + Period();
                if (!m_nudged) {
                    continue;
                }
            }
            m_nudged = false;
            lock.unlock();
            m_callback(m_id, 0, m_user, 0, 0);
            lock.lock();
            const auto now = Clock::now();
            if (now >= deadline) {
                deadline = NextDeadline(deadline, now, Period());
            }
        }
    }

    // Called with m_mutex held.
    Clock::duration Period() const { return m_idle != Clock::duration::zero() ? m_idle : m_period; }

    const UINT m_id;
    const Clock::duration m_period;
    const LPTIMECALLBACK m_callback;
    const DWORD_PTR m_user;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_killed = false;
    bool m_nudged = false;
    bool m_rescheduled = false;
    Clock::duration m_idle{};
};

}  // namespace

Clock::time_point NextDeadline(Clock::time_point due, Clock::time_point now,
                               Clock::duration period) {
    const auto next = due + period;
    if (next > now) {
        return next;
    }
    return next + ((now - next) / period + 1) * period;
}

std::shared_ptr<TimerEvent> StartEvent(UINT id, UINT period, LPTIMECALLBACK callback,
                                       DWORD_PTR user) {
    auto event = std::make_shared<Event>(id, period, callback, user);
    try {
        event->Start();
    } catch (...) {
        return nullptr;
    }
    return event;
}

// Steady-clock waits are as fine as this machine gets: a resolution request changes nothing.
bool SystemCaps(UINT* periodMin, UINT* periodMax) {
    *periodMin = kPeriodMin;
    *periodMax = kPeriodMax;
    return true;
}

bool SystemBeginPeriod(UINT period) {
    return period >= kPeriodMin && period <= kPeriodMax;
}

bool SystemEndPeriod(UINT) {
    return true;
}

}  // namespace platform::timer
