/*
 * Rebuilds whole messages from a system's events. A SysEx starting with F0 is gathered in a fixed
 * buffer across events until a piece ends in F7, then goes to the sink once. Every other event,
 * including a lone real-time byte arriving mid-SysEx, passes straight through. A SysEx cut short
 * by a new status byte, or one longer than the limit, only raises m_lost.
 */
#include "platform/midi/rtmidi/sysex_assembler.h"

#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

}  // namespace

SysExAssembler::SysExAssembler(std::size_t limit, Sink sink, void* context)
    : m_limit(limit), m_sink(sink), m_context(context), m_buffer(new std::uint8_t[limit]) {}

void SysExAssembler::Append(const std::uint8_t* data, std::size_t size) {
    // Once overflowed, later pieces are skipped too, so the whole SysEx is dropped. The
    // subtraction cannot wrap because m_size never exceeds m_limit.
    if (m_overflowed || size > m_limit - m_size) {
        m_overflowed = true;
        return;
    }
    std::memcpy(m_buffer.get() + m_size, data, size);
    m_size += size;
}

void SysExAssembler::Take(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return;
    }
    const bool realtime = size == 1 && data[0] >= 0xF8;
    // An F0 here counts the old SysEx lost and then, below, starts a new one.
    if (m_inSysEx && !realtime && (data[0] & 0x80) != 0 && data[0] != kSysExEnd) {
        // A new status byte ends an unfinished SysEx: what came so far is not a message.
        m_inSysEx = false;
        ++m_lost;
    }
    if (!m_inSysEx && data[0] == kSysExStart) {
        m_inSysEx = true;
        m_size = 0;
        m_overflowed = false;
    }
    if (!m_inSysEx || realtime) {
        m_sink(m_context, data, size);
        return;
    }
    Append(data, size);
    if (data[size - 1] == kSysExEnd) {
        m_inSysEx = false;
        if (m_overflowed) {
            ++m_lost;
        } else {
            m_sink(m_context, m_buffer.get(), m_size);
        }
    }
}

}  // namespace platform
