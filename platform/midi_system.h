// Which MIDI system carries real devices: on Windows winmm's; in a browser its Web MIDI;
// elsewhere ALSA's sequencer first, then JACK, unless RX300_MIDI=alsa|jack|virtual says
// otherwise (virtual: none, only in-process devices).
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class MidiSystem { None, Alsa, Jack, Winmm, WebMidi };

class MidiBackend;
enum class MidiSystemChoice { Auto, Alsa, Jack, None };

// Any other value of RX300_MIDI counts as unset. A choice made by SetMidiSystemChoice wins.
MidiSystemChoice MidiSystemChoiceFromEnvironment();
// The choice for this process from now on, whatever RX300_MIDI says; call it before any device
// list is read.
void SetMidiSystemChoice(MidiSystemChoice choice);

// The first system of `choice` that answers now. Asks each system directly, quietly, and
// never lets JACK start a server.
MidiSystem FindMidiSystem(MidiSystemChoice choice);

const char* MidiSystemName(MidiSystem system);

// The backend of the first system of `choice` that answers, with that system in `found`; null
// (and None) when none does.
std::unique_ptr<MidiBackend> OpenSystemBackend(MidiSystemChoice choice, MidiSystem* found);

// Silences alsa-lib's and libjack's messages on stderr and keeps libjack from starting a
// server. Called before any ALSA or JACK client opens; later calls do nothing.
void PrepareMidiLibraries();

// Clients that this layer opens to reach devices are named "rx300-updater-PID-N" (or
// "rx300-updater-PID-probe"), unique to the process, so that the ports of every running copy of
// the program can be left out of the device lists.
std::string NextOwnClientName();
// "rx300-updater-PID-", which every client name of this process starts with.
std::string OwnClientPrefix();
// Whether `clientName` has that shape, whichever copy it belongs to.
bool IsUpdaterClientName(const std::string& clientName);

}  // namespace platform
