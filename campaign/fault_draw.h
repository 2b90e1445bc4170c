// One run's mix of faults, drawn from its seed alone: 0 to 4 faults of random kinds at random
// blocks and rows, clustered now and then so that faults meet on the same or adjacent blocks.
#pragma once

#include <cstdint>
#include <string>

#include "sim/faults.h"

namespace campaign {

struct Mix {
    sim::Faults faults;
    // The canonical fault text, as sim::ParseFaults reads it back.
    std::string text;
};

// Delays are drawn relative to `writeTimeoutMs`: mostly 1.05 to 1.6 times it, else below it.
Mix DrawMix(std::uint64_t seed, std::int32_t writeTimeoutMs);

}  // namespace campaign
