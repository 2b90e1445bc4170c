/*
 * Implements CEvent as a mutex-guarded flag and a condition variable: SetEvent raises the flag and
 * wakes one waiter, or all on a manual-reset event; Lock waits for it and lowers it on an
 * auto-reset event.
 */
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct CEvent::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled;
    bool manualReset;
};

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset)
    : m_state(new State{{}, {}, initiallyOwn != 0, manualReset != 0}) {}

CEvent::~CEvent() = default;

BOOL CEvent::SetEvent() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->signalled = true;
    }
    // Notified after the lock is released, so a woken waiter does not block on the mutex.
    if (m_state->manualReset) {
        m_state->cv.notify_all();
    } else {
        m_state->cv.notify_one();
    }
    return 1;
}

BOOL CEvent::ResetEvent() {
    std::lock_guard lock(m_state->mutex);
    m_state->signalled = false;
    return 1;
}

BOOL CEvent::Lock(DWORD timeout) {
    std::unique_lock lock(m_state->mutex);
    auto ready = [this] { return m_state->signalled; };
    if (timeout == INFINITE) {
        m_state->cv.wait(lock, ready);
    } else if (!m_state->cv.wait_for(lock, std::chrono::milliseconds(timeout), ready)) {
        return 0;
    }
    if (!m_state->manualReset) {
        m_state->signalled = false;
    }
    return 1;
}
