// What --list and a failed device search say of the MIDI system: the one used, or why none was.
#include "cli/midi_system_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::MidiSystem;
using platform::MidiSystemChoice;

// The facts DescribeMidiSystem reads: simulate, the requested system, the one found, the errno
// from opening the sequencer, and the JACK server name; text is the exact expected description.
struct Case {
    bool simulate;
    MidiSystemChoice choice;
    MidiSystem found;
    int sequencerError;
    const char* server;
    const char* text;
};

TEST(DescribeMidiSystem, SaysWhichSystemOrWhyThereIsNone) {
    // An errno shows only when nothing was found under Auto: ENOENT reads as missing, EACCES as
    // Permission denied. With simulate set the in-process text wins despite ENOENT, and a
    // requested system is named after the reason.
    const Case cases[] = {
        {false, MidiSystemChoice::Auto, MidiSystem::Alsa, 0, "default", "ALSA sequencer"},
        {false, MidiSystemChoice::Jack, MidiSystem::Jack, ENOENT, "bench", "JACK server \"bench\""},
        {true, MidiSystemChoice::Auto, MidiSystem::None, ENOENT, "default",
         "in-process devices only (--simulate)"},
        {false, MidiSystemChoice::None, MidiSystem::None, 0, "default",
         "in-process devices only (RX300_MIDI=virtual)"},
        {false, MidiSystemChoice::Auto, MidiSystem::None, ENOENT, "default",
         "no ALSA sequencer (/dev/snd/seq missing), no JACK server \"default\" running"},
        {false, MidiSystemChoice::Auto, MidiSystem::None, EACCES, "default",
         "no ALSA sequencer (/dev/snd/seq: Permission denied), no JACK server \"default\" "
         "running"},
        {false, MidiSystemChoice::Alsa, MidiSystem::None, 0, "default",
         "no ALSA sequencer (it did not answer) (RX300_MIDI=alsa)"},
        {false, MidiSystemChoice::Jack, MidiSystem::None, 0, "bench",
         "no JACK server \"bench\" running (RX300_MIDI=jack)"},
    };
    for (const Case& c : cases) {
        // Only these five fields are set; any others of MidiSystemFacts keep their defaults.
        cli::MidiSystemFacts facts;
        facts.simulate = c.simulate;
        facts.choice = c.choice;
        facts.found = c.found;
        facts.sequencerError = c.sequencerError;
        facts.jackServer = c.server;
        EXPECT_EQ(cli::DescribeMidiSystem(facts), c.text);
    }
}

}  // namespace
