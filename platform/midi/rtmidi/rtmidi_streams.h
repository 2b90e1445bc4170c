// Streams over RtMidi's ports: a device's port by its RtMidi name, or a virtual port of our own
// that other programs connect to.
#pragma once

#include <memory>
#include <string>

#include "platform/midi_backend.h"
#include "platform/midi_system.h"

namespace platform {

// Null when the port is gone or refuses to open.
std::unique_ptr<InputStream> OpenRtMidiInput(MidiSystem system, const std::string& portId);
std::unique_ptr<OutputStream> OpenRtMidiOutput(MidiSystem system, const std::string& portId);

// A virtual device: an input and an output port that other programs connect to, both named
// `name`, in clients named `clientName`. False with a reason in `error` on failure.
bool OpenRtMidiVirtualPair(MidiSystem system, const std::string& name,
                           const std::string& clientName, std::unique_ptr<InputStream>* input,
                           std::unique_ptr<OutputStream>* output, std::string* error);

}  // namespace platform
