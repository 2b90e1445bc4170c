// The simulated unit behind a raw MIDI byte stream (/dev/snd/midiCxDy), as a unit behind a USB or
// DIN MIDI interface is: the kernel turns the bytes into the sequencer events that the updater
// sees, by the byte-stream rules, junk and all. Unpaced, it sends as a USB unit does: what it
// queued during one USB frame (1 ms) leaves together. Paced, as a DIN wire carries bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire_pace.h"

class CRawMidiPort {
  public:
    using MessageHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;

    CRawMidiPort() = default;
    ~CRawMidiPort();
    CRawMidiPort(const CRawMidiPort&) = delete;
    CRawMidiPort& operator=(const CRawMidiPort&) = delete;

    // Opens `device` for reading and writing and hands each whole message read from it to
    // `onMessage` on a thread of its own. With `paced`, sends take the wire's time.
    [[nodiscard]] bool Open(const std::string& device, bool paced, MessageHandler onMessage,
                            std::string* error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The whole message, or false.
    bool Send(const std::uint8_t* data, std::size_t length);

  private:
    void Read(MessageHandler onMessage);
    void SendFrames();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    bool m_paced = false;
    std::thread m_reader;
    std::mutex m_sendLock;
    platform::CWirePace m_pace;
    // Unpaced: the bytes of the frame under way, sent by m_framer.
    std::thread m_framer;
    std::condition_variable m_queued;
    std::vector<std::uint8_t> m_frame;
    bool m_closing = false;
    bool m_writeFailed = false;
};
