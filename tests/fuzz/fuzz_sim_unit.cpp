// Hands the input, cut into messages, to a simulated unit and waits until it has handled them
// all. Traps when the unit stalls or does not count every message as received.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>

#include "protocol/messages.h"
#include "sim/sim_unit.h"
#include "tests/fuzz/message_split.h"

namespace {

class Discard final : public sim::Link {
  public:
    void SendToHost(const std::uint8_t*, std::size_t) override {}
};

// A unit lives for this many inputs: starting one (4 MiB of flash, a thread) costs far more
// than an input, and a fresh one now and then keeps its record small to copy.
constexpr int kInputsPerUnit = 1000;

std::int64_t Received(const sim::CSimUnit& unit) {
    const sim::Record record = unit.GetRecord();
    return std::accumulate(record.received.begin(), record.received.end(), std::int64_t{0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Discard link;
    static std::unique_ptr<sim::CSimUnit> unit;
    static int inputs = 0;
    static std::int64_t received = 0;
    if (inputs++ % kInputsPerUnit == 0) {
        unit.reset();
        unit = std::make_unique<sim::CSimUnit>(link);
        received = 0;
    }

    // An Identity Request starts a new update, so no input inherits the last one's.
    unit->HandleFromHost(rx::kIdentityRequestImage, sizeof(rx::kIdentityRequestImage));
    const auto messages = rxfuzz::SplitMessages(data, size);
    for (const auto message : messages) {
        unit->HandleFromHost(message.data(), message.size());
    }
    // A healthy unit answers at once; a stall here is a hang in its handling.
    if (!unit->WaitIdle(std::chrono::seconds(5))) {
        __builtin_trap();
    }
    const std::int64_t now = Received(*unit);
    if (now - received != static_cast<std::int64_t>(messages.size()) + 1) {
        __builtin_trap();
    }
    received = now;
    return 0;
}
