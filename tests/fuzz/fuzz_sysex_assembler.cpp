// Feeds the assembler events of any length and content, as a MIDI system or a bridge might hand
// them over. Traps when it delivers a SysEx that is not whole (F0 ... F7) or longer than its
// limit, or an empty message.
//
// Input: events, each one length byte (taken modulo 64) followed by that many bytes.
#include <cstddef>
#include <cstdint>

#include "platform/midi/rtmidi/sysex_assembler.h"

namespace {

constexpr std::size_t kLimit = 96;

void Check(void*, const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        __builtin_trap();
    }
    if (data[0] == 0xF0 && (size > kLimit || data[size - 1] != 0xF7)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::SysExAssembler assembler(kLimit, &Check, nullptr);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t length = data[i] % 64;
        ++i;
        const std::size_t take = length < size - i ? length : size - i;
        assembler.Take(data + i, take);
        i += take;
    }
    return 0;
}
