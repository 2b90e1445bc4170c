// The timer services over each system's events (kernel/*/timer.cpp): event ids, the validation
// of calls, and the count of resolution requests, which are the same everywhere.
#include "platform/timer.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/timer_event.h"

namespace platform::timer {

namespace {

// The running events and the resolution requests. Never destroyed: a timer may still be
// stopped during static destruction.
struct Timers {
    std::mutex mutex;
    UINT lastId = 0;
    std::map<UINT, std::shared_ptr<TimerEvent>> events;
    std::map<UINT, int> periodRequests;
};

Timers& State() {
    static auto* timers = new Timers;
    return *timers;
}

// The running event `id`, taken out of the table when `remove`; null when there is none.
std::shared_ptr<TimerEvent> FindEvent(UINT id, bool remove) {
    auto& timers = State();
    std::lock_guard lock(timers.mutex);
    auto it = timers.events.find(id);
    if (it == timers.events.end()) {
        return nullptr;
    }
    std::shared_ptr<TimerEvent> event = it->second;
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
    UINT periodMin = 0;
    UINT periodMax = 0;
    if (size < sizeof(TIMECAPS) || !SystemCaps(&periodMin, &periodMax)) {
        std::memset(caps, 0, size);
        return TIMERR_NOCANDO;
    }
    caps->wPeriodMin = periodMin;
    caps->wPeriodMax = periodMax;
    return TIMERR_NOERROR;
}

MMRESULT BeginPeriod(UINT period) {
    if (!SystemBeginPeriod(period)) {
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
    if (it == timers.periodRequests.end() || !SystemEndPeriod(period)) {
        return TIMERR_NOCANDO;
    }
    if (--it->second == 0) {
        timers.periodRequests.erase(it);
    }
    return TIMERR_NOERROR;
}

UINT SetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    // The systems' events are as fine as they get; the resolution asks for nothing more.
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
    std::shared_ptr<TimerEvent> event = StartEvent(id, delay, callback, user);
    if (!event) {
        return 0;
    }
    timers.lastId = id;
    timers.events.emplace(id, std::move(event));
    return id;
}

MMRESULT NudgeEvent(UINT id) {
    const std::shared_ptr<TimerEvent> event = FindEvent(id, false);
    if (!event) {
        return MMSYSERR_INVALPARAM;
    }
    event->Nudge();
    return TIMERR_NOERROR;
}

MMRESULT DozeEvent(UINT id, UINT idleMs) {
    if (idleMs > kPeriodMax) {
        return MMSYSERR_INVALPARAM;
    }
    const std::shared_ptr<TimerEvent> event = FindEvent(id, false);
    if (!event) {
        return MMSYSERR_INVALPARAM;
    }
    return event->Doze(idleMs) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT KillEvent(UINT id) {
    const std::shared_ptr<TimerEvent> event = FindEvent(id, true);
    if (!event) {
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
