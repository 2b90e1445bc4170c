// On Windows the MIDI system is winmm whatever RX300_MIDI says, but for "virtual": "alsa" and
// "jack" come along from a Linux environment under Wine, where winmm reaches ALSA itself.
#include <gtest/gtest.h>

#include "platform/midi_system.h"

namespace {

using platform::MidiSystem;
using platform::MidiSystemChoice;

TEST(WinmmSystem, OnlyVirtualLeavesWinmmOut) {
    const struct {
        MidiSystemChoice choice;
        MidiSystem found;
    } cases[] = {{MidiSystemChoice::Auto, MidiSystem::Winmm},
                 {MidiSystemChoice::Alsa, MidiSystem::Winmm},
                 {MidiSystemChoice::Jack, MidiSystem::Winmm},
                 {MidiSystemChoice::None, MidiSystem::None}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FindMidiSystem(c.choice), c.found) << static_cast<int>(c.choice);
    }
}

}  // namespace
