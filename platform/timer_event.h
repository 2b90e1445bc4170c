// What each system's timer gives the shared event table (timer.cpp): one running periodic event,
// and the system's side of the capabilities and the resolution requests.
#pragma once

#include <memory>

#include "platform/mmsystem.h"

namespace platform::timer {

class TimerEvent {
  public:
    virtual ~TimerEvent() = default;
    virtual void Nudge() = 0;
    // False when the event cannot doze now.
    virtual bool Doze(UINT idleMs) = 0;
    // No tick starts once this returns, and one running on another thread has finished; from
    // inside a tick, that tick is left to return by itself.
    virtual void Kill() = 0;
};

// A periodic event `id` ticking every `period` ms from now; null when it cannot be started.
std::shared_ptr<TimerEvent> StartEvent(UINT id, UINT period, LPTIMECALLBACK callback,
                                       DWORD_PTR user);
// The finest and coarsest periods; false when the system does not say.
bool SystemCaps(UINT* periodMin, UINT* periodMax);
// The system's answer to a resolution request and to its end.
bool SystemBeginPeriod(UINT period);
bool SystemEndPeriod(UINT period);

}  // namespace platform::timer
