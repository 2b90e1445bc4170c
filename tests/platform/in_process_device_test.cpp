// Which devices belong to this process: its virtual devices do, the ports of a MIDI system (a
// private JACK server here, with a port pair of the same name) do not, and a number outside the
// lists is no device at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jack_server.h"
#include "platform/midi/rtmidi/rtmidi_virtual_port.h"
#include "platform/midi/virtual/virtual_midi.h"
#include "platform/mmsystem.h"
#include "tests/platform/device_lists.h"

namespace {

// Before the first MIDI call of the process, which fixes the backend for good.
const bool g_jack = [] { return ::setenv("RX300_MIDI", "jack", 1) == 0; }();

struct DeviceCase {
    UINT_PTR device;
    MMRESULT result;
    BOOL inProcess;  // when found
};

TEST(InProcessDevices, OnlyTheVirtualDevicesAreInsideTheProcess) {
    JackServer server;
    std::string error;
    if (!server.Start(&error)) {
        GTEST_SKIP() << "no private JACK server (jackd -d dummy): " << error;
    }
    platform::RtMidiVirtualPort outside;
    ASSERT_TRUE(outside.Open(
        "TAVO RX Series", [](const std::uint8_t*, std::size_t) {}, platform::MidiSystemChoice::Jack,
        &error))
        << error;
    const auto inside = vmidi::RegisterDevicePair("TAVO RX Series", {});
    const std::vector<std::string> names = {"TAVO RX Series", "TAVO RX Series (2)"};
    ASSERT_EQ(InputNames(), names);
    ASSERT_EQ(OutputNames(), names);

    const DeviceCase cases[] = {
        {0, MMSYSERR_NOERROR, 0},
        {1, MMSYSERR_NOERROR, 1},
        {2, MMSYSERR_BADDEVICEID, 0},
        {MIDI_MAPPER, MMSYSERR_BADDEVICEID, 0},
    };
    for (const auto& c : cases) {
        BOOL input = -1;
        BOOL output = -1;
        EXPECT_EQ(midiInIsInProcess(c.device, &input), c.result) << "input " << c.device;
        EXPECT_EQ(midiOutIsInProcess(c.device, &output), c.result) << "output " << c.device;
        if (c.result == MMSYSERR_NOERROR) {
            EXPECT_EQ(input, c.inProcess) << "input " << c.device;
            EXPECT_EQ(output, c.inProcess) << "output " << c.device;
        }
    }
    outside.Close();
}

}  // namespace
