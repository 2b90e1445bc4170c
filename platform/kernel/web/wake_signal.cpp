// In a browser no file descriptor can be waited on across threads; a condition variable does
// the same, since no real-time thread sends here.
#include "platform/wake_signal.h"

#include <condition_variable>
#include <mutex>

namespace platform {

struct WakeSignal::State {
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
};

WakeSignal::WakeSignal() : m_state(std::make_unique<State>()) {}

WakeSignal::~WakeSignal() = default;

bool WakeSignal::Valid() const {
    return true;
}

void WakeSignal::Wake() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pending = true;
    }
    m_state->woken.notify_all();
}

bool WakeSignal::Wait() {
    std::unique_lock lock(m_state->mutex);
    m_state->woken.wait(lock, [this] { return m_state->pending; });
    m_state->pending = false;
    return true;
}

}  // namespace platform
