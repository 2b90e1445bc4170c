#include "platform/midi_system.h"

#include "platform/midi/winmm/winmm_backend.h"

namespace platform {

// winmm is always there, with or without devices; ALSA and JACK are not on Windows.
MidiSystem FindMidiSystem(MidiSystemChoice choice) {
    return choice == MidiSystemChoice::Auto ? MidiSystem::Winmm : MidiSystem::None;
}

void PrepareMidiLibraries() {}

std::unique_ptr<MidiBackend> OpenSystemBackend(MidiSystemChoice choice, MidiSystem* found) {
    *found = FindMidiSystem(choice);
    return *found == MidiSystem::Winmm ? CreateWinmmBackend() : nullptr;
}

}  // namespace platform
