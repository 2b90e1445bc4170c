// The pace of a MIDI 1.0 wire: 31,250 baud, ten bits a byte, 320 us. ALSA and JACK report a
// message sent once they took it; a unit behind a DIN or USB-MIDI cable gets its last byte only
// when the wire has carried every byte before it. A send paced here returns when that can have
// happened, as winmm's done flag does, so that the unit's time-out is counted from there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace platform {

class CWirePace {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kPerByte{320};

    // When `bytes` handed over now, behind those still on the wire, have left it. Callers
    // serialise their sends.
    Clock::time_point Carry(std::size_t bytes, Clock::time_point now = Clock::now()) {
        m_free = std::max(m_free, now) + kPerByte * static_cast<std::int64_t>(bytes);
        return m_free;
    }
    void Pace(std::size_t bytes) { std::this_thread::sleep_until(Carry(bytes)); }

  private:
    Clock::time_point m_free{};
};

}  // namespace platform
