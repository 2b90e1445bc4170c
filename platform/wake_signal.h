// A wake-up from one thread to another that sleeps until it comes: safe to send from a real-time
// thread or a driver's callback (one system call, no lock, no allocation). Wake-ups sent while
// nobody waits are kept until the next wait, and several count as one.
#pragma once

#include <memory>

namespace platform {

class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Whether the system gave us the means; without them Wait returns false at once.
    bool Valid() const;
    void Wake();
    // Sleeps until woken; false when the wait itself failed.
    bool Wait();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
