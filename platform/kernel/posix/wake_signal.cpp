/*
 * Wakes a waiting thread through a non-blocking eventfd. Wake adds one to its counter, and Wait
 * blocks in poll until the counter is non-zero, then reads it back to zero, so several wakes
 * before one wait count as one. If the eventfd could not be made, Valid is false, Wake does
 * nothing and Wait returns false.
 */
#include "platform/wake_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

struct WakeSignal::State {
    int fd = -1;
};

WakeSignal::WakeSignal() : m_state(std::make_unique<State>()) {
    m_state->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeSignal::~WakeSignal() {
    if (m_state->fd >= 0) {
        ::close(m_state->fd);
    }
}

bool WakeSignal::Valid() const {
    return m_state->fd >= 0;
}

void WakeSignal::Wake() {
    if (m_state->fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_state->fd, &one, sizeof one);
    }
}

bool WakeSignal::Wait() {
    if (m_state->fd < 0) {
        return false;
    }
    pollfd fd{m_state->fd, POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0 && errno != EINTR) {
        return false;
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(m_state->fd, &count, sizeof count);
    return true;
}

}  // namespace platform
