#include "platform/wake_signal.h"

#include "platform/kernel/win32/win32_calls.h"

namespace platform {

// An auto-reset event: SetEvent is one of the few calls a winmm callback may make.
struct WakeSignal::State {
    win32::Handle event = nullptr;
};

WakeSignal::WakeSignal() : m_state(std::make_unique<State>()) {
    m_state->event = win32::CreateKernelEvent(false, false);
}

WakeSignal::~WakeSignal() {
    if (m_state->event != nullptr) {
        win32::CloseKernelHandle(m_state->event);
    }
}

bool WakeSignal::Valid() const {
    return m_state->event != nullptr;
}

void WakeSignal::Wake() {
    if (m_state->event != nullptr) {
        win32::SignalKernelEvent(m_state->event);
    }
}

bool WakeSignal::Wait() {
    return m_state->event != nullptr && win32::WaitKernelEvent(m_state->event, win32::kWaitForever);
}

}  // namespace platform
