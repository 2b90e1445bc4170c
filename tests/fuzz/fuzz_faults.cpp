// Parses arbitrary text as a fault list; whatever parses must read back from its canonical text
// to the same faults, and that text must itself be canonical.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Faults faults;
    std::string error;
    if (!sim::ParseFaults(text, &faults, &error)) {
        if (error.empty()) {
            __builtin_trap();  // a refusal always says why
        }
        return 0;
    }
    const std::string canonical = sim::FormatFaults(faults);
    sim::Faults again;
    if (!sim::ParseFaults(canonical, &again, &error) || !(again == faults) ||
        sim::FormatFaults(again) != canonical) {
        __builtin_trap();
    }
    return 0;
}
