// Which MIDI system the program used, in words, or why there was none: for --list and for the
// error of an update that found no device. The platform tells which system answered; why none
// did is looked up here: the ALSA sequencer's device file, the JACK server's name.
#pragma once

#include <string>

#include "platform/midi_system.h"

namespace cli {

struct MidiSystemFacts {
    // --simulate: the in-process devices only, whatever the environment says.
    bool simulate = false;
    platform::MidiSystemChoice choice = platform::MidiSystemChoice::Auto;
    platform::MidiSystem found = platform::MidiSystem::None;
    // 0 when /dev/snd/seq is there to be opened, else the errno of looking at it.
    int sequencerError = 0;
    // The JACK server libjack would connect to: JACK_DEFAULT_SERVER, or "default".
    std::string jackServer = "default";
};

// "ALSA sequencer", "JACK server \"default\"", "in-process devices only (--simulate)", or
// "no ALSA sequencer (/dev/snd/seq missing), no JACK server \"default\" running".
std::string DescribeMidiSystem(const MidiSystemFacts& facts);

// The facts of this process, after its device lists were read (which settles the system).
MidiSystemFacts GatherMidiSystemFacts(bool simulate);

}  // namespace cli
