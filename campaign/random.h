// The campaign's random numbers: SplitMix64 with its own bounded draws, so that a seed gives the
// same faults on every platform and standard library (std:: distributions are not portable).
#pragma once

#include <cstdint>

namespace campaign {

class CRandom {
  public:
    explicit CRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 <= result < bound; bound > 0.
    std::int32_t Below(std::int32_t bound) {
        return static_cast<std::int32_t>((Next() >> 33) % static_cast<std::uint64_t>(bound));
    }

    // lowest <= result <= highest.
    std::int32_t Between(std::int32_t lowest, std::int32_t highest) {
        return lowest + Below(highest - lowest + 1);
    }

    // True `perMille` times in a thousand.
    bool Chance(std::int32_t perMille) { return Below(1000) < perMille; }

  private:
    std::uint64_t m_state;
};

}  // namespace campaign
