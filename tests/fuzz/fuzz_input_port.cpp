// Plays a MIDI input device into an input port: SysEx cut into receive-buffer pieces, short
// messages in between, buffers handed back with an error or empty. Traps when the queue holds
// anything but the pieces that arrived whole, in order, each within the receive buffer.
//
// Input: a stream of messages (see message_split.h); a status byte other than F0 and F7 starts a
// short message of at most two data bytes. Bytes the unit never sends steer the device:
//   F9 n   the next SysEx is stretched to at least n * 128 bytes
//   F4     the next SysEx comes back with MIM_LONGERROR
//   F5     an empty buffer comes back done, as a reset hands it back
//   FD     the reader drains the queue now
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "midi/midi_in_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr DWORD kBufferSize = MidiInPort::kReceiveBufferSize;

void Callback(MidiInPort& port, UINT message, DWORD_PTR param1) {
    MidiInPort::OnMidiInput(nullptr, message, reinterpret_cast<DWORD_PTR>(&port), param1, 0);
}

void HandBack(MidiInPort& port, UINT message, const std::uint8_t* bytes, DWORD length) {
    static const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    if (length != 0) {
        std::memcpy(buffer.get(), bytes, length);
    }
    MIDIHDR header{};
    header.lpData = buffer.get();
    header.dwBufferLength = kBufferSize;
    header.dwBytesRecorded = length;
    header.dwFlags = MHDR_DONE | MHDR_PREPARED;
    Callback(port, message, reinterpret_cast<DWORD_PTR>(&header));
}

void Drain(MidiInPort& port, std::deque<Bytes>& expected) {
    for (;;) {
        DWORD length = 0;
        const BYTE* entry = port.PeekSysEx(&length);
        if (entry == nullptr) {
            if (length != 0 || !expected.empty()) {
                __builtin_trap();
            }
            return;
        }
        if (length == 0 || length > kBufferSize || expected.empty() ||
            expected.front().size() != length ||
            std::memcmp(entry, expected.front().data(), length) != 0) {
            __builtin_trap();
        }
        expected.pop_front();
        port.PopSysEx();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MidiInPort port;
    std::deque<Bytes> expected;
    std::size_t stretchTo = 0;
    bool asError = false;

    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t status = data[i];
        if (status == 0xF9) {
            stretchTo = i + 1 < size ? data[i + 1] * std::size_t{128} : 0;
            i += 2;
            continue;
        }
        if (status == 0xF4) {
            asError = true;
            ++i;
            continue;
        }
        if (status == 0xF5) {
            HandBack(port, MIM_LONGDATA, nullptr, 0);
            ++i;
            continue;
        }
        if (status == 0xFD) {
            Drain(port, expected);
            ++i;
            continue;
        }
        if (status >= 0x80 && status != 0xF0 && status != 0xF7) {
            DWORD packed = status;
            std::size_t taken = 1;
            while (taken < 3 && i + taken < size && data[i + taken] < 0x80) {
                packed |= static_cast<DWORD>(data[i + taken]) << (8 * taken);
                ++taken;
            }
            const int slot = port.RingWriteIndex();
            Callback(port, MIM_DATA, packed);
            const BYTE* written = port.RingSlot(slot);
            if (port.RingWriteIndex() != (slot + 1) % MidiInPort::kRingSlots || written[0] != 3 ||
                written[1] != status) {
                __builtin_trap();
            }
            i += taken;
            continue;
        }

        // A SysEx, or stray data bytes, up to its F7 or the next status byte.
        std::size_t end = i + 1;
        while (end < size && data[end - 1] != 0xF7 && data[end] < 0x80) {
            ++end;
        }
        if (end < size && data[end] == 0xF7) {
            ++end;
        }
        Bytes message(data + i, data + end);
        i = end;
        if (message.size() >= 3 && message.size() < stretchTo) {
            // Repeats the body between the first and the last byte.
            Bytes longer(message.begin(), message.end() - 1);
            while (longer.size() + 1 < stretchTo) {
                longer.insert(longer.end(), message.begin() + 1, message.end() - 1);
            }
            longer.push_back(message.back());
            message.swap(longer);
        }
        stretchTo = 0;

        const UINT kind = asError ? MIM_LONGERROR : MIM_LONGDATA;
        asError = false;
        for (std::size_t offset = 0; offset < message.size(); offset += kBufferSize) {
            const auto piece =
                static_cast<DWORD>(std::min<std::size_t>(kBufferSize, message.size() - offset));
            HandBack(port, kind, message.data() + offset, piece);
            if (kind == MIM_LONGDATA) {
                expected.emplace_back(message.begin() + offset, message.begin() + offset + piece);
            }
        }
    }
    Drain(port, expected);
    return 0;
}
