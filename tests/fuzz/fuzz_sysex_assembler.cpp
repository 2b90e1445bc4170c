// Feeds the assembler events of any length and content, as a MIDI system or a bridge might hand
// them over. Traps when it delivers anything but a whole message by the MIDI 1.0 byte-stream
// rules: a SysEx F0 ... F7 within its limit with only data bytes between, a real-time byte
// alone, or a short message of its status byte's length with data bytes after it.
//
// Input: events, each one length byte (taken modulo 64) followed by that many bytes.
#include <cstddef>
#include <cstdint>

#include "platform/sysex_assembler.h"

namespace {

constexpr std::size_t kLimit = 96;

std::size_t ShortLength(std::uint8_t status) {
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
    if (status < 0xE0) return 2;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
}

void Check(void*, const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[0] < 0x80 || data[0] == 0xF7) {
        __builtin_trap();
    }
    if (data[0] == 0xF0) {
        if (size < 2 || size > kLimit || data[size - 1] != 0xF7) __builtin_trap();
        for (std::size_t i = 1; i + 1 < size; ++i) {
            if (data[i] >= 0x80) __builtin_trap();
        }
        return;
    }
    if (size != ShortLength(data[0])) __builtin_trap();
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] >= 0x80) __builtin_trap();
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
