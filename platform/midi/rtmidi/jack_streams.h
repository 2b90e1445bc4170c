// Streams on JACK's MIDI ports through libjack itself: the real-time process callback only
// moves bytes between JACK's buffers and lock-free rings, the reader sleeps until a message
// lands, and no send, open or close waits on a stalled server longer than its bound
// (bounded_call.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/midi_backend.h"

namespace platform {

// The largest message a send takes; JACK's MIDI buffer of one period must hold it whole.
constexpr std::size_t kJackMessageLimit = 16000;

// A stream connected to the JACK port named `portId` ("client:port"). Null when the server
// does not answer in time, or the port is gone or refuses the connection.
std::unique_ptr<InputStream> OpenJackInput(const std::string& portId);
std::unique_ptr<OutputStream> OpenJackOutput(const std::string& portId);

// A device of our own: an input and an output port, each named `name` in a client `clientName`,
// that other programs connect to. Played by a program that answers at once, the answer leaves
// in the period that brought the request. False when the server does not answer in time.
bool OpenJackVirtualPair(const std::string& name, const std::string& clientName,
                         std::unique_ptr<InputStream>* input,
                         std::unique_ptr<OutputStream>* output);

}  // namespace platform
