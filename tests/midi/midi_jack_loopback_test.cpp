// The ports over RtMidi and a private JACK server: the far end is an RtMidi virtual port pair in
// this process that echoes every message back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "loopback_messages.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/midi/rtmidi/rtmidi_virtual_port.h"
#include "tests/platform/jack_server.h"

namespace {

using loopback::Bytes;

// Name under which the virtual port is opened, and which FindDevice looks for among both port
// lists.
constexpr char kUnitName[] = "RX300 Echo";

class MidiJackLoopbackTest : public testing::Test {
  protected:
    // One server for the whole suite. Started returns null and fills startError when it cannot
    // start, and SetUp then skips every test.
    static void SetUpTestSuite() {
        // Before the first MIDI call of this process, which fixes the backend for good.
        setenv("RX300_MIDI", "jack", 1);
        server = JackServer::Started(&startError);
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (server == nullptr) {
            GTEST_SKIP() << "no private JACK server (jackd -d dummy): " << startError;
        }
        std::string error;
        // Opens the far end. Its callback sends each message it receives straight back through the
        // same port, so whatever the output port sends comes back to the input port.
        ASSERT_TRUE(unit.Open(
            kUnitName,
            [this](const std::uint8_t* data, std::size_t length) {
                EXPECT_TRUE(unit.Send(data, length));
            },
            platform::MidiSystemChoice::Jack, &error))
            << error;
    }

    // Static so that suite setup and every test share the one server.
    static inline std::unique_ptr<JackServer> server;
    static inline std::string startError;
    platform::RtMidiVirtualPort unit;
    MidiInPort in;
    MidiOutPort out;
};

TEST_F(MidiJackLoopbackTest, EveryMessageTypeArrivesWholeAndInOrder) {
    // FindDevice returns a negative index when the name is not listed, which the assertions below
    // catch.
    in.m_deviceIndex = loopback::FindDevice(in, kUnitName);
    const int output = loopback::FindDevice(out, kUnitName);
    ASSERT_GE(in.m_deviceIndex, 0);
    ASSERT_GE(output, 0);
    ASSERT_EQ(in.Start(), 1);
    ASSERT_EQ(out.Open(output), 1);

    std::vector<Bytes> sent = loopback::EveryMessageType();
    // Everything is sent before anything is read, so the comparison checks both order and
    // completeness.
    for (Bytes& message : sent) {
        MIDIHDR header = loopback::HeaderFor(message);
        ASSERT_EQ(out.SendLong(&header), 1) << message.size() << "-byte message";
    }

    const std::vector<Bytes> received = loopback::Receive(in, sent.size());
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i], sent[i]) << "message " << i << " of " << sent[i].size() << " bytes";
    }
    // The program's ports are closed before the virtual port they connect to.
    in.Close();
    out.Close();
    unit.Close();
}

}  // namespace
