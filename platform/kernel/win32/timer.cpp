#include "platform/timer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/kernel/win32/win32_calls.h"
#include "platform/timer_event.h"

namespace platform::timer {

namespace {

// One event of ours over winmm's timers: a periodic one, replaced while the event dozes, and a
// one-shot per nudge. winmm may run a one-shot beside the periodic tick, so ticks pass through
// Fire, which runs the callback on one thread at a time and never drops a request.
class Event : public TimerEvent {
  public:
    Event(UINT id, UINT period, LPTIMECALLBACK callback, DWORD_PTR user)
        : m_id(id), m_period(period), m_callback(callback), m_user(user) {}

    bool Start() {
        std::lock_guard lock(m_mutex);
        m_periodic = Arm(m_period, true);
        return m_periodic != 0;
    }

    void Nudge() override {
        std::lock_guard lock(m_mutex);
        if (!m_killed) {
            Arm(1, false);
        }
    }

    // winmm's kills wait for a tick in progress, and a tick may nudge: kills happen outside
    // m_mutex, and the old and new periodic timers may overlap for a moment, which Fire absorbs.
    bool Doze(UINT idleMs) override {
        unsigned replaced = 0;
        bool armed = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_killed) {
                return false;
            }
            // A gap longer than winmm's longest period (65,535 ms under Wine) is its longest.
            const UINT period = idleMs != 0 ? std::min(idleMs, LongestPeriod()) : m_period;
            if (period == m_armedPeriod) {
                return true;
            }
            replaced = m_periodic;
            m_periodic = Arm(period, true);
            armed = m_periodic != 0;
        }
        win32::TimerKillEvent(replaced);
        return armed;
    }

    void Kill() override {
        unsigned periodic = 0;
        {
            std::lock_guard lock(m_mutex);
            m_killed.store(true);
            periodic = std::exchange(m_periodic, 0);
        }
        win32::TimerKillEvent(periodic);
        if (t_ticking != this) {
            while (m_pending.load() != 0) {
                win32::SleepMs(1);
            }
        }
    }

  private:
    // Called with m_mutex held.
    unsigned Arm(UINT delay, bool periodic) {
        const unsigned id = win32::TimerSetEvent(delay, 1, periodic, &Event::OnTimer, this);
        if (periodic && id != 0) {
            m_armedPeriod = delay;
        }
        return id;
    }

    static UINT LongestPeriod() {
        static const UINT longest = [] {
            unsigned shortest = 0;
            unsigned longestPeriod = 0;
            return win32::TimerCaps(&shortest, &longestPeriod) && longestPeriod != 0 ? longestPeriod
                                                                                     : 1000u;
        }();
        return longest;
    }

    static void OnTimer(unsigned, void* context) { static_cast<Event*>(context)->Fire(); }

    void Fire() {
        // Requests that come while a tick runs are served by one more tick on that thread.
        int served = 1;
        if (m_pending.fetch_add(1) != 0) {
            return;
        }
        t_ticking = this;
        for (;;) {
            if (!m_killed.load()) {
                m_callback(m_id, 0, m_user, 0, 0);
            }
            const int left = m_pending.fetch_sub(served) - served;
            if (left == 0) {
                break;
            }
            served = left;
        }
        t_ticking = nullptr;
    }

    static thread_local Event* t_ticking;

    const UINT m_id;
    const UINT m_period;
    const LPTIMECALLBACK m_callback;
    const DWORD_PTR m_user;

    std::mutex m_mutex;
    unsigned m_periodic = 0;
    UINT m_armedPeriod = 0;
    std::atomic<bool> m_killed{false};
    std::atomic<int> m_pending{0};
};

thread_local Event* Event::t_ticking = nullptr;

}  // namespace

// Events are never destroyed: winmm may hold an event's address in a one-shot that has not yet
// found it killed, and a program makes few timers.
std::shared_ptr<TimerEvent> StartEvent(UINT id, UINT period, LPTIMECALLBACK callback,
                                       DWORD_PTR user) {
    auto* event = new Event(id, period, callback, user);
    if (!event->Start()) {
        return nullptr;
    }
    return std::shared_ptr<TimerEvent>(event, [](TimerEvent*) {});
}

bool SystemCaps(UINT* periodMin, UINT* periodMax) {
    unsigned shortest = 0;
    unsigned longest = 0;
    if (!win32::TimerCaps(&shortest, &longest)) {
        return false;
    }
    *periodMin = shortest;
    *periodMax = longest;
    return true;
}

bool SystemBeginPeriod(UINT period) {
    return win32::TimerBeginPeriod(period);
}

bool SystemEndPeriod(UINT period) {
    return win32::TimerEndPeriod(period);
}

}  // namespace platform::timer
