// The browser's Web MIDI, seen as a MIDI backend. Web MIDI lives on the page's main thread
// only: every call here is carried there and waited for, and what the page gets from the
// browser comes back through the calls that rx_webmidi_input exports. The page's script
// (web/page.js, Module.rxMidi) holds the MIDIAccess and the open ports.
#pragma once

#include <memory>

#include "platform/midi_backend.h"

namespace platform {

// Whether the page was granted MIDI access with SysEx.
bool WebMidiGranted();

// Null when the page has no MIDI access.
std::unique_ptr<MidiBackend> CreateWebMidiBackend();

}  // namespace platform
