/*
 * Finds out which MIDI system the process ended up with, or why it has none, and puts that into
 * one phrase. GatherMidiSystemFacts records the environment's choice, the name of the system that
 * answered, whether the sequencer device file can be opened for reading and writing, and the JACK
 * server name. DescribeMidiSystem picks the text from these facts. Simulation comes first, then
 * the system that answered, then the reason none did, narrowed by the choice.
 */
#include "cli/midi_system_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/device_directory.h"

namespace cli {

namespace {

constexpr char kSequencer[] = "/dev/snd/seq";

std::string NoAlsa(const MidiSystemFacts& facts) {
    std::string why;
    // ENOENT gets its own short wording; any other errno is spelled out by strerror after the
    // path.
    if (facts.sequencerError == ENOENT) {
        why = std::string(kSequencer) + " missing";
    } else if (facts.sequencerError != 0) {
        why = std::string(kSequencer) + ": " + std::strerror(facts.sequencerError);
    } else {
        // An error of 0 means the file could be opened, yet no ALSA system answered, so the text
        // blames the sequencer itself.
        why = "it did not answer";
    }
    return "no ALSA sequencer (" + why + ")";
}

std::string NoJack(const MidiSystemFacts& facts) {
    return "no JACK server \"" + facts.jackServer + "\" running";
}

}  // namespace

std::string DescribeMidiSystem(const MidiSystemFacts& facts) {
    using platform::MidiSystemChoice;
    if (facts.simulate) {
        return "in-process devices only (--simulate)";
    }
    // A system that answered wins over whatever the environment chose; WebMidi and None fall
    // through to explaining why there is none.
    switch (facts.found) {
        case platform::MidiSystem::Alsa:
            return "ALSA sequencer";
        case platform::MidiSystem::Jack:
            return "JACK server \"" + facts.jackServer + "\"";
        case platform::MidiSystem::Winmm:
            return "Windows MIDI (winmm)";
        case platform::MidiSystem::WebMidi:  // the page's, never the command line's
        case platform::MidiSystem::None:
            break;
    }
    // With an explicit choice, only that system's reason is given, tagged with the setting; Auto
    // falls out of the switch to give both reasons.
    switch (facts.choice) {
        case MidiSystemChoice::None:
            return "in-process devices only (RX300_MIDI=virtual)";
        case MidiSystemChoice::Alsa:
            return NoAlsa(facts) + " (RX300_MIDI=alsa)";
        case MidiSystemChoice::Jack:
            return NoJack(facts) + " (RX300_MIDI=jack)";
        case MidiSystemChoice::Auto:
            break;
    }
    // For example, with Auto, no device file and no JACK_DEFAULT_SERVER: "no ALSA sequencer
    // (/dev/snd/seq missing), no JACK server "default" running".
    return NoAlsa(facts) + ", " + NoJack(facts);
}

MidiSystemFacts GatherMidiSystemFacts(bool simulate) {
    MidiSystemFacts facts;
    facts.simulate = simulate;
    facts.choice = platform::MidiSystemChoiceFromEnvironment();
    const std::string name = platform::devices::RealSystemName();
    // The answering system's name is compared with each known name; any other name maps to None.
    facts.found =
        name == platform::MidiSystemName(platform::MidiSystem::Alsa)   ? platform::MidiSystem::Alsa
        : name == platform::MidiSystemName(platform::MidiSystem::Jack) ? platform::MidiSystem::Jack
        : name == platform::MidiSystemName(platform::MidiSystem::Winmm)
            ? platform::MidiSystem::Winmm
            : platform::MidiSystem::None;
    // errno is read only when access fails, so success always stores 0, which NoAlsa takes as the
    // file being there.
    facts.sequencerError = ::access(kSequencer, R_OK | W_OK) == 0 ? 0 : errno;
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // An unset or empty variable keeps "default".
    if (server != nullptr && *server != '\0') {
        facts.jackServer = server;
    }
    return facts;
}

}  // namespace cli
