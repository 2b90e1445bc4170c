// winmm's MIDI devices behind plain C++ types (winmm_ports.cpp is the one MIDI file that sees
// <windows.h>): their names, and whole messages in and out of one device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::winmm {

// szPname of every input or output device, in winmm's order (its device numbers).
std::vector<std::string> InputNames();
std::vector<std::string> OutputNames();

class InputPort {
  public:
    // Null, with winmm's error in `error`, when the device cannot be opened and started.
    static std::unique_ptr<InputPort> Open(unsigned device, unsigned* error);
    ~InputPort();
    InputPort(const InputPort&) = delete;
    InputPort& operator=(const InputPort&) = delete;

    // Blocks until the next whole message arrives; false once Interrupt was called.
    bool Next(std::vector<std::uint8_t>& message);
    void Interrupt();

    struct State;

  private:
    explicit InputPort(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

class OutputPort {
  public:
    static std::unique_ptr<OutputPort> Open(unsigned device, unsigned* error);
    ~OutputPort();
    OutputPort(const OutputPort&) = delete;
    OutputPort& operator=(const OutputPort&) = delete;

    // Sends one whole message and waits until winmm has played it, at most `limitMs`; winmm's
    // error code, 0 on success. A message winmm has not played in time is taken back.
    unsigned Send(const std::uint8_t* data, std::size_t length, unsigned limitMs);

    struct State;

  private:
    explicit OutputPort(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace platform::winmm
