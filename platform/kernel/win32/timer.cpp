#include "platform/timer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/kernel/win32/win32_calls.h"

namespace platform::timer {

namespace {

// One event of ours over winmm's timers: a periodic one, replaced while the event dozes, and a
// one-shot per nudge. winmm may run a one-shot beside the periodic tick, so ticks pass through
// Fire, which runs the callback on one thread at a time and never drops a request.
class Event {
  public:
    Event(UINT id, UINT period, LPTIMECALLBACK callback, DWORD_PTR user)
        : m_id(id), m_period(period), m_callback(callback), m_user(user) {}

    bool Start() {
        std::lock_guard lock(m_mutex);
        m_periodic = Arm(m_period, true);
        return m_periodic != 0;
    }

    void Nudge() {
        std::lock_guard lock(m_mutex);
        if (!m_killed) {
            Arm(1, false);
        }
    }

    // winmm's kills wait for a tick in progress, and a tick may nudge: kills happen outside
    // m_mutex, and the old and new periodic timers may overlap for a moment, which Fire absorbs.
    bool Doze(UINT idleMs) {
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

    // No tick starts once this returns, and one running on another thread has finished; from
    // inside a tick, that tick is left to return by itself.
    void Kill() {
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

// Events are never destroyed: winmm may hold an event's address in a one-shot that has not yet
// found it killed, and a program makes few timers.
struct Timers {
    std::mutex mutex;
    UINT lastId = 0;
    std::map<UINT, Event*> events;
    std::map<UINT, int> periodRequests;
};

Timers& State() {
    static auto* timers = new Timers;
    return *timers;
}

Event* FindEvent(UINT id, bool remove) {
    auto& timers = State();
    std::lock_guard lock(timers.mutex);
    auto it = timers.events.find(id);
    if (it == timers.events.end()) {
        return nullptr;
    }
    Event* event = it->second;
    if (remove) {
        timers.events.erase(it);
    }
    return event;
}

}  // namespace

MMRESULT GetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr) {
        return TIMERR_NOCANDO;
    }
    unsigned periodMin = 0;
    unsigned periodMax = 0;
    if (size < sizeof(TIMECAPS) || !win32::TimerCaps(&periodMin, &periodMax)) {
        std::memset(caps, 0, size);
        return TIMERR_NOCANDO;
    }
    caps->wPeriodMin = periodMin;
    caps->wPeriodMax = periodMax;
    return TIMERR_NOERROR;
}

MMRESULT BeginPeriod(UINT period) {
    if (!win32::TimerBeginPeriod(period)) {
        return TIMERR_NOCANDO;
    }
    auto& timers = State();
    std::lock_guard lock(timers.mutex);
    ++timers.periodRequests[period];
    return TIMERR_NOERROR;
}

MMRESULT EndPeriod(UINT period) {
    auto& timers = State();
    std::lock_guard lock(timers.mutex);
    auto it = timers.periodRequests.find(period);
    if (it == timers.periodRequests.end() || !win32::TimerEndPeriod(period)) {
        return TIMERR_NOCANDO;
    }
    if (--it->second == 0) {
        timers.periodRequests.erase(it);
    }
    return TIMERR_NOERROR;
}

UINT SetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    (void)resolution;
    if (delay < kPeriodMin || delay > kPeriodMax || callback == nullptr || flags != TIME_PERIODIC) {
        return 0;
    }
    auto& timers = State();
    std::lock_guard lock(timers.mutex);
    UINT id = timers.lastId;
    do {
        ++id;
    } while (id == 0 || timers.events.count(id) != 0);
    auto* event = new Event(id, delay, callback, user);
    if (!event->Start()) {
        return 0;
    }
    timers.lastId = id;
    timers.events.emplace(id, event);
    return id;
}

MMRESULT NudgeEvent(UINT id) {
    Event* event = FindEvent(id, false);
    if (event == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    event->Nudge();
    return TIMERR_NOERROR;
}

MMRESULT DozeEvent(UINT id, UINT idleMs) {
    if (idleMs > kPeriodMax) {
        return MMSYSERR_INVALPARAM;
    }
    Event* event = FindEvent(id, false);
    if (event == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    return event->Doze(idleMs) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT KillEvent(UINT id) {
    Event* event = FindEvent(id, true);
    if (event == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    event->Kill();
    return TIMERR_NOERROR;
}

}  // namespace platform::timer

int TimerPeriodRequestsHeld() {
    auto& timers = platform::timer::State();
    std::lock_guard lock(timers.mutex);
    int held = 0;
    for (const auto& [period, count] : timers.periodRequests) {
        held += count;
    }
    return held;
}
