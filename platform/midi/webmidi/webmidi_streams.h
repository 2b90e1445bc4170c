// A Web MIDI input or output port opened by its id, as the engine's streams.
#pragma once

#include <memory>
#include <string>

#include "platform/midi_backend.h"

namespace platform {

// Null when the page knows no such port or it is not connected.
std::unique_ptr<InputStream> OpenWebMidiInput(const std::string& id);
std::unique_ptr<OutputStream> OpenWebMidiOutput(const std::string& id);

}  // namespace platform
