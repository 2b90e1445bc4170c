// The pace of a MIDI 1.0 wire: 31,250 baud, ten bits a byte, 320 us. ALSA and JACK report a
// message sent once they took it; a unit behind a DIN or USB-MIDI cable gets its last byte only
// when the wire has carried every byte before it. A send paced here returns when that can have
// happened, as winmm's done flag does, so that the unit's time-out is counted from there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <thread>

namespace platform {

class CWirePace {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kPerByte{320};

    // A test seam: RX300_TEST_WIRE_US (1 to 320) shortens the byte's time, so that the tests over
    // the kernel's raw MIDI devices, which the program takes for a device's, run whole updates in
    // seconds rather than minutes. Nothing but those tests sets it.
    CWirePace() : m_perByte(PerByte(std::getenv("RX300_TEST_WIRE_US"))) {}
    static std::chrono::microseconds PerByte(const char* seam) {
        const long us = seam == nullptr ? 0 : std::strtol(seam, nullptr, 10);
        return us >= 1 && us < kPerByte.count() ? std::chrono::microseconds(us) : kPerByte;
    }

    // When `bytes` handed over now, behind those still on the wire, have left it. Callers
    // serialise their sends.
    Clock::time_point Carry(std::size_t bytes, Clock::time_point now = Clock::now()) {
        m_free = std::max(m_free, now) + m_perByte * static_cast<std::int64_t>(bytes);
        return m_free;
    }
    void Pace(std::size_t bytes) { std::this_thread::sleep_until(Carry(bytes)); }

  private:
    const std::chrono::microseconds m_perByte;
    Clock::time_point m_free{};
};

}  // namespace platform
