/*
 * Runs a virtual port pair. Open picks a system, gets an input and an output stream from
 * OpenRtMidiVirtualPair, and starts a reader thread that pulls each message from the input and
 * hands it to the handler. Send forwards to the output under a mutex. Close interrupts the input
 * so that the reader's Next returns false, joins the thread, then drops both streams.
 */
#include "platform/midi/rtmidi/rtmidi_virtual_port.h"

#include <vector>

#include "platform/midi/rtmidi/rtmidi_streams.h"
#include "platform/midi_backend.h"

namespace platform {

RtMidiVirtualPort::RtMidiVirtualPort() = default;

RtMidiVirtualPort::~RtMidiVirtualPort() {
    Close();
}

bool RtMidiVirtualPort::Open(const std::string& name, MessageHandler onMessage,
                             MidiSystemChoice choice, std::string* error,
                             const std::string& clientName) {
    // Reopening closes the previous pair first, so a second Open leaves no earlier reader thread
    // behind.
    Close();
    const MidiSystem system = FindMidiSystem(choice);
    if (system == MidiSystem::None) {
        if (error != nullptr) {
            *error = choice == MidiSystemChoice::None ? "no MIDI system was chosen"
                                                      : "no MIDI system (ALSA or JACK) answers";
        }
        return false;
    }
    std::unique_ptr<InputStream> input;
    std::unique_ptr<OutputStream> output;
    // An empty clientName falls back to name: Open("RX", h) makes both ports in a client named
    // "RX".
    if (!OpenRtMidiVirtualPair(system, name, clientName.empty() ? name : clientName, &input,
                               &output, error)) {
        return false;
    }
    m_system = system;
    m_input = std::move(input);
    m_output = std::move(output);
    try {
        // The thread holds a raw stream pointer. It stays valid because Close joins the thread
        // before it resets m_input.
        m_reader = std::thread([stream = m_input.get(), handler = std::move(onMessage)] {
            std::vector<std::uint8_t> message;
            while (stream->Next(message)) {
                if (!message.empty() && handler) {
                    handler(message.data(), message.size());
                }
            }
        });
    } catch (...) {
        // No thread started, so Close only drops the two streams opened above and clears m_system.
        Close();
        if (error != nullptr) {
            *error = "cannot start the MIDI input thread";
        }
        return false;
    }
    return true;
}

void RtMidiVirtualPort::Close() {
    if (m_input) {
        m_input->Interrupt();
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    m_input.reset();
    m_output.reset();
    m_system = MidiSystem::None;
}

bool RtMidiVirtualPort::Send(const std::uint8_t* data, std::size_t length) {
    if (!m_output || data == nullptr || length == 0) {
        return false;
    }
    std::lock_guard lock(m_sendMutex);
    // The output stream's result counts as success only when it is zero.
    return m_output->Send(data, length) == 0;
}

}  // namespace platform
