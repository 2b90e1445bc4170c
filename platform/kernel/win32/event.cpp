#include "platform/event.h"

#include <cstdlib>

#include "platform/kernel/win32/win32_calls.h"

struct CEvent::State {
    platform::win32::Handle event;
};

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset)
    : m_state(new State{platform::win32::CreateKernelEvent(manualReset != 0, initiallyOwn != 0)}) {
    // An event that does not exist would make every wait return at once, and the run take
    // silence for answers; the program cannot go on without one.
    if (m_state->event == nullptr) {
        std::abort();
    }
}

CEvent::~CEvent() {
    platform::win32::CloseKernelHandle(m_state->event);
}

BOOL CEvent::SetEvent() {
    return platform::win32::SignalKernelEvent(m_state->event) ? 1 : 0;
}

BOOL CEvent::ResetEvent() {
    return platform::win32::ResetKernelEvent(m_state->event) ? 1 : 0;
}

BOOL CEvent::Lock(DWORD timeout) {
    return platform::win32::WaitKernelEvent(m_state->event, timeout) ? 1 : 0;
}
