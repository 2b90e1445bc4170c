// Whole MIDI messages from the bytes a MIDI system hands over, by the MIDI 1.0 byte-stream rules:
// a real-time byte (F8 to FF) is a message of its own wherever it comes, even inside a SysEx,
// which goes on around it; any other status byte ends an unfinished SysEx, which is dropped,
// never delivered cut; one event may hold several messages, and one message may span events;
// data bytes after a channel message repeat its status (running status). Safe on a real-time
// thread: the buffer is allocated once, up front.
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

    // The next bytes of the stream, as the system delivered them.
    void Take(const std::uint8_t* data, std::size_t size);
    // The system reported the stream broken: a message under way is dropped.
    void Reset();

    // SysEx messages dropped: cut short by a new status byte, broken, or longer than the limit.
    std::uint32_t Lost() const { return m_lost; }

  private:
    void TakeByte(std::uint8_t byte);
    void StartStatus(std::uint8_t status);

    const std::size_t m_limit;
    const Sink m_sink;
    void* const m_context;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_size = 0;
    bool m_inSysEx = false;
    bool m_overflowed = false;
    std::uint32_t m_lost = 0;
    // A short message under way, and the status that data bytes repeat.
    std::uint8_t m_short[3] = {};
    std::size_t m_shortSize = 0;
    std::size_t m_shortWanted = 0;
    std::uint8_t m_running = 0;
};

}  // namespace platform
