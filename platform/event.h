// CEvent: an event object as the update run and its dispatcher use it. Auto-reset by default:
// one signal releases one wait and is consumed by it; signals before a wait do not add up.
#pragma once

#include <memory>

#include "platform/mmsystem.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;

class CEvent {
  public:
    explicit CEvent(BOOL initiallyOwn = 0, BOOL manualReset = 0);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    BOOL SetEvent();
    BOOL ResetEvent();
    // Waits at most `timeout` ms (INFINITE: no limit). Nonzero when the wait ended signalled.
    BOOL Lock(DWORD timeout = INFINITE);

  private:
    // A kernel event on Windows, a condition variable elsewhere.
    struct State;
    std::unique_ptr<State> m_state;
};
