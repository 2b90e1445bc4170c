// Real MIDI devices on Windows, through winmm's MIDI input and output services.
#pragma once

#include <memory>

#include "platform/midi_backend.h"

namespace platform {

std::unique_ptr<MidiBackend> CreateWinmmBackend();

}  // namespace platform
