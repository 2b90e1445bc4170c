// Whole MIDI messages from the events a MIDI system hands over. JACK normally carries a SysEx in
// one event, but a bridge from other hardware may split a long one; real-time bytes may come
// between its pieces. Safe on a real-time thread: the buffer is allocated once, up front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class SysExAssembler {
  public:
    // Receives each whole message; the bytes are valid during the call only.
    using Sink = void (*)(void* context, const std::uint8_t* data, std::size_t size);

    // A SysEx longer than `limit` bytes is dropped whole rather than delivered cut.
    SysExAssembler(std::size_t limit, Sink sink, void* context);

    // One event as the system delivered it.
    void Take(const std::uint8_t* data, std::size_t size);

    // SysEx messages dropped: cut short by a new status byte, or longer than the limit.
    std::uint32_t Lost() const { return m_lost; }

  private:
    void Append(const std::uint8_t* data, std::size_t size);

    const std::size_t m_limit;
    const Sink m_sink;
    void* const m_context;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_size = 0;
    bool m_inSysEx = false;
    bool m_overflowed = false;
    std::uint32_t m_lost = 0;
};

}  // namespace platform
