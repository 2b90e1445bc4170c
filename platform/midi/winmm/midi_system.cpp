#include "platform/midi_system.h"

#include "platform/midi/winmm/winmm_backend.h"

namespace platform {

// winmm is always there, with or without devices. RX300_MIDI=alsa or jack names a Linux system:
// under Wine the Linux environment comes along, and winmm there is ALSA's sequencer itself, so
// only "virtual" leaves winmm out.
MidiSystem FindMidiSystem(MidiSystemChoice choice) {
    return choice == MidiSystemChoice::None ? MidiSystem::None : MidiSystem::Winmm;
}

void PrepareMidiLibraries() {}

std::unique_ptr<MidiBackend> OpenSystemBackend(MidiSystemChoice choice, MidiSystem* found) {
    *found = FindMidiSystem(choice);
    return *found == MidiSystem::Winmm ? CreateWinmmBackend() : nullptr;
}

}  // namespace platform
