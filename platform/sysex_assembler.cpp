/*
 * Splits a raw byte stream into messages one byte at a time: real-time bytes go straight to the
 * sink, a SysEx gathers in the buffer allocated at construction, and other messages build up in
 * m_short until they reach the length ShortMessageLength gives their status.
 */
#include "platform/sysex_assembler.h"

#include "platform/midi_out_device.h"

namespace platform {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kRealTime = 0xF8;

}  // namespace

SysExAssembler::SysExAssembler(std::size_t limit, Sink sink, void* context)
    : m_limit(limit), m_sink(sink), m_context(context), m_buffer(new std::uint8_t[limit]) {}

void SysExAssembler::Take(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        TakeByte(data[i]);
    }
}

void SysExAssembler::Reset() {
    if (m_inSysEx) {
        ++m_lost;
    }
    m_inSysEx = false;
    m_shortWanted = 0;
    m_running = 0;
}

void SysExAssembler::StartStatus(std::uint8_t status) {
    m_short[0] = status;
    m_shortSize = 1;
    m_shortWanted = midi_out::ShortMessageLength(status);
    // Only channel messages set a running status; system common ones cancel it.
    m_running = status < 0xF0 ? status : 0;
    // A status whose whole message is one byte is delivered at once, leaving nothing pending.
    if (m_shortWanted == 1) {
        m_shortWanted = 0;
        m_sink(m_context, m_short, 1);
    }
}

void SysExAssembler::TakeByte(std::uint8_t byte) {
    if (byte >= kRealTime) {
        m_sink(m_context, &byte, 1);
        return;
    }
    if (m_inSysEx) {
        if (byte < 0x80 || byte == kSysExEnd) {
            // The closing F7 counts toward the limit: with limit 4, F0 01 02 F7 is delivered,
            // while F0 01 02 03 F7 overflows at the F7 and is lost.
            if (m_overflowed || m_size == m_limit) {
                m_overflowed = true;
            } else {
                m_buffer[m_size++] = byte;
            }
            if (byte == kSysExEnd) {
                m_inSysEx = false;
                if (m_overflowed) {
                    ++m_lost;
                } else {
                    m_sink(m_context, m_buffer.get(), m_size);
                }
            }
            return;
        }
        // A status byte ends an unfinished SysEx: what came so far is not a message.
        m_inSysEx = false;
        ++m_lost;
    }
    if (byte == kSysExStart) {
        m_inSysEx = true;
        // A limit of 0 marks the SysEx overflowed at once, so the zero-length buffer is never
        // written and the message ends up counted as lost.
        m_overflowed = m_limit == 0;
        m_size = 0;
        if (!m_overflowed) {
            m_buffer[m_size++] = byte;
        }
        m_shortWanted = 0;
        m_running = 0;
        return;
    }
    if (byte == kSysExEnd) {
        return;  // an end without a start
    }
    if ((byte & 0x80) != 0) {
        StartStatus(byte);
        return;
    }
    if (m_shortWanted == 0) {
        if (m_running == 0) {
            return;  // a data byte that belongs to no message
        }
        // Running status: after 90 3C 40, with a status that wants three bytes, the data bytes 3E
        // 40 are rebuilt as 90 3E 40.
        m_short[0] = m_running;
        m_shortSize = 1;
        m_shortWanted = midi_out::ShortMessageLength(m_running);
    }
    m_short[m_shortSize++] = byte;
    if (m_shortSize == m_shortWanted) {
        m_shortWanted = 0;
        m_sink(m_context, m_short, m_shortSize);
    }
}

}  // namespace platform
