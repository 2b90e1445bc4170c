/*
 * Picks the browser's Web MIDI as the MIDI system when the page has access and the caller did not
 * choose none. It then opens that system's backend.
 */
#include "platform/midi_system.h"

#include "platform/midi/webmidi/webmidi_backend.h"

namespace platform {

// The page's MIDI access is the only system a browser has.
MidiSystem FindMidiSystem(MidiSystemChoice choice) {
    return choice != MidiSystemChoice::None && WebMidiGranted() ? MidiSystem::WebMidi
                                                                : MidiSystem::None;
}

void PrepareMidiLibraries() {}

std::unique_ptr<MidiBackend> OpenSystemBackend(MidiSystemChoice choice, MidiSystem* found) {
    *found = FindMidiSystem(choice);
    auto backend = *found == MidiSystem::WebMidi ? CreateWebMidiBackend() : nullptr;
    // A null backend, as when access is gone by now, reports no system.
    if (!backend) {
        *found = MidiSystem::None;
    }
    return backend;
}

}  // namespace platform
