/*
 * These tests cover the pure naming helpers. One parses ALSA port names into client, port and
 * their numbers, and others reduce JACK port names to a short name, a client name and a device
 * key. TruncateUtf8 cuts text to a byte count without splitting a character. NumberDuplicateNames
 * and DeviceNames turn listed ports into the names the multimedia lists show, cut to fit
 * kDeviceNameBytes. Ports that share a device key form one device. Repeated device names get "
 * (2)", " (3)" in the order of first appearance, and a device's extra ports get "MIDIIN<n> (…)" or
 * "MIDIOUT<n> (…)".
 */
#include "platform/device_names.h"

#include <gtest/gtest.h>

namespace {

using platform::DeviceKind;
using platform::DeviceNames;
using platform::JackClientName;
using platform::JackDeviceKey;
using platform::JackShortName;
using platform::ListedPort;
using platform::NumberDuplicateNames;
using platform::ParseAlsaPortName;
using platform::TruncateUtf8;

// The trailing " N:M" gives the client and port numbers. The rest is split at its first colon, so
// a colon inside the port name survives, as "Synth:Port 2:3 130:12" shows.
TEST(DeviceNames, AlsaPortNamesLoseTheirClientAndPortNumbers) {
    struct Case {
        const char* full;
        const char* client;
        const char* port;
        int clientNumber;
        int portNumber;
    };
    const Case cases[] = {
        {"TAVO RX Series:TAVO RX Series 128:0", "TAVO RX Series", "TAVO RX Series", 128, 0},
        {"UM-ONE:UM-ONE MIDI 1 24:0", "UM-ONE", "UM-ONE MIDI 1", 24, 0},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through", "Midi Through Port-0", 14, 0},
        {"Synth:Port 2:3 130:12", "Synth", "Port 2:3", 130, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        const auto parsed = ParseAlsaPortName(c.full);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->client, c.client);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->clientNumber, c.clientNumber);
        EXPECT_EQ(parsed->portNumber, c.portNumber);
    }
}

// Each name lacks a well-formed trailing "space, digits, colon, digits". The faults are no
// numbers, a number without a colon, a letter for the client number, a missing port number, or
// text after it.
TEST(DeviceNames, NamesWithoutAlsaNumbersAreNotTakenForAlsaNames) {
    for (const char* full :
         {"TAVO RX Series", "client:port", "client:port 12", "a:b x:1", "a:b 1:", "a:b 1:2x"}) {
        SCOPED_TRACE(full);
        EXPECT_FALSE(ParseAlsaPortName(full).has_value());
    }
}

// The short name is everything after the first colon and the client name everything before it.
// Later colons, as in the a2j name, stay in the short name; with no colon the client is empty.
TEST(DeviceNames, JackPortsAreNamedByTheirShortName) {
    EXPECT_EQ(JackShortName("TAVO RX Series-01:TAVO RX Series"), "TAVO RX Series");
    EXPECT_EQ(JackClientName("TAVO RX Series-01:TAVO RX Series"), "TAVO RX Series-01");
    EXPECT_EQ(JackShortName("a2j:USB [20] (capture): USB MIDI 1"),
              "USB [20] (capture): USB MIDI 1");
    EXPECT_EQ(JackShortName("no-colon"), "no-colon");
    EXPECT_EQ(JackClientName("no-colon"), "");
}

// In these cases, ordinary clients' ports share their client name as key and so group into one
// device. Ports of "system" and "a2j" keep their whole name, each standing as a device of its own.
TEST(DeviceNames, JackPortsBelongToTheirClientButBridgedHardwarePortsStandAlone) {
    EXPECT_EQ(JackDeviceKey("TAVO RX Series-01:TAVO RX Series"), "TAVO RX Series-01");
    EXPECT_EQ(JackDeviceKey("Sequencer:out 2"), "Sequencer");
    EXPECT_EQ(JackDeviceKey("system:midi_capture_2"), "system:midi_capture_2");
    EXPECT_EQ(JackDeviceKey("a2j:UM-ONE [24] (capture): UM-ONE MIDI 1"),
              "a2j:UM-ONE [24] (capture): UM-ONE MIDI 1");
}

// Whole characters only are dropped. At 5 bytes the character ending at byte 5 still fits; at 4 or
// 3 it would be split, so it goes entirely and "ab" remains.
TEST(DeviceNames, TruncationNeverSplitsAUtf8Character) {
    // "オ" is three bytes: E3 82 AA.
    const std::string text =
        "ab\xE3\x82\xAA"
        "cd";
    EXPECT_EQ(TruncateUtf8(text, 7), text);
    EXPECT_EQ(TruncateUtf8(text, 6),
              "ab\xE3\x82\xAA"
              "c");
    EXPECT_EQ(TruncateUtf8(text, 5), "ab\xE3\x82\xAA");
    EXPECT_EQ(TruncateUtf8(text, 4), "ab");
    EXPECT_EQ(TruncateUtf8(text, 3), "ab");
    EXPECT_EQ(TruncateUtf8(text, 2), "ab");
}

// Counting is per name in list order. The third "TAVO RX Series" becomes "(3)" though another name
// lies between, and each first occurrence stays bare.
TEST(DeviceNames, RepeatedNamesAreNumberedInDeviceOrder) {
    const std::vector<std::string> names = {"TAVO RX Series", "USB Audio Device", "TAVO RX Series",
                                            "TAVO RX Series", "USB Audio Device"};
    const std::vector<std::string> expected = {"TAVO RX Series", "USB Audio Device",
                                               "TAVO RX Series (2)", "TAVO RX Series (3)",
                                               "USB Audio Device (2)"};
    EXPECT_EQ(NumberDuplicateNames(names), expected);
}

// The name is cut before its suffix is added, so the number survives: 40 x's become 31, or 27 plus
// " (2)". The wide name is 33 bytes, and a cut at 31 would split its last character, so 30 remain.
TEST(DeviceNames, LongNamesFitTheNameFieldAndKeepTheirNumber) {
    const std::string longName(40, 'x');
    // 30 ASCII bytes, then a three-byte character that does not fit whole.
    const std::string wide = std::string(30, 'y') + "\xE3\x82\xAA";
    const auto names = NumberDuplicateNames({longName, longName, wide, wide});
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], std::string(31, 'x'));
    EXPECT_EQ(names[1], std::string(27, 'x') + " (2)");
    EXPECT_EQ(names[2], std::string(30, 'y'));
    EXPECT_EQ(names[3], std::string(27, 'y') + " (2)");
    for (const auto& name : names) {
        EXPECT_LE(name.size(), platform::kDeviceNameBytes);
    }
}

// Names are compared after the cut. Both 32-byte names cut to the same 31 z's, so the second
// counts as a repeat and is numbered.
TEST(DeviceNames, NamesThatDifferOnlyBeyondTheFieldCountAsTheSame) {
    const std::string stem(31, 'z');
    const auto names = NumberDuplicateNames({stem + "A", stem + "B"});
    EXPECT_EQ(names[0], stem);
    EXPECT_EQ(names[1], std::string(27, 'z') + " (2)");
}

TEST(DeviceNames, ExtraPortsOfADeviceAreNamedAsWindowsNamesThemAndCopiesAreNumbered) {
    const std::string rx = "TAVO RX Series";
    const std::string x40(40, 'x');
    // "オ" is three bytes: E3 82 AA. 21 bytes of room after "MIDIIN2 (" and before ")" hold
    // 18 ASCII bytes and one whole character of the two that follow.
    const std::string wide = std::string(18, 'w') + "\xE3\x82\xAA\xE3\x82\xAA";
    struct Case {
        const char* what;
        std::vector<ListedPort> ports;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };
    // The first field of each port is its device key: equal keys are ports of one device, and
    // equal names under different keys are separate, numbered devices. Extra ports are numbered
    // per device, so each device's second port is MIDIIN2. In the long case the total is 31 bytes:
    // "MIDIIN2 (" and ")" take 10, leaving 21 x's, "MIDIOUT2 (" one more, leaving 20, and " (2)"
    // costs 4 more, giving 17 and 16. For the wide name, 21 bytes of room fit 18 w's and one
    // character, but 20 fit only the w's.
    const Case cases[] = {
        {"single-port devices keep their names",
         {{"a", rx}, {"b", "USB Audio Device"}},
         {rx, "USB Audio Device"},
         {rx, "USB Audio Device"}},
        {"a second device of the same name is numbered",
         {{"a", rx}, {"b", rx}, {"c", rx}},
         {rx, rx + " (2)", rx + " (3)"},
         {rx, rx + " (2)", rx + " (3)"}},
        {"a second port is no second device",
         {{"a", rx}, {"a", rx}, {"b", rx}},
         {rx, "MIDIIN2 (" + rx + ")", rx + " (2)"},
         {rx, "MIDIOUT2 (" + rx + ")", rx + " (2)"}},
        {"ports of a numbered device carry its number",
         {{"a", rx}, {"b", rx}, {"b", rx}, {"b", rx}},
         {rx, rx + " (2)", "MIDIIN2 (" + rx + " (2))", "MIDIIN3 (" + rx + " (2))"},
         {rx, rx + " (2)", "MIDIOUT2 (" + rx + " (2))", "MIDIOUT3 (" + rx + " (2))"}},
        {"devices are numbered in the order of their first ports",
         {{"b", rx}, {"a", rx}, {"b", rx}, {"a", rx}},
         {rx, rx + " (2)", "MIDIIN2 (" + rx + ")", "MIDIIN2 (" + rx + " (2))"},
         {rx, rx + " (2)", "MIDIOUT2 (" + rx + ")", "MIDIOUT2 (" + rx + " (2))"}},
        {"an extra port keeps its own product name",
         {{"seq", "out 1"}, {"seq", "out 2"}},
         {"out 1", "MIDIIN2 (out 2)"},
         {"out 1", "MIDIOUT2 (out 2)"}},
        {"ports without a device key are devices of their own",
         {{"", rx}, {"", rx}},
         {rx, rx + " (2)"},
         {rx, rx + " (2)"}},
        {"long names are cut inside the parentheses",
         {{"a", x40}, {"a", x40}, {"b", x40}, {"b", x40}},
         {std::string(31, 'x'), "MIDIIN2 (" + std::string(21, 'x') + ")",
          std::string(27, 'x') + " (2)", "MIDIIN2 (" + std::string(17, 'x') + " (2))"},
         {std::string(31, 'x'), "MIDIOUT2 (" + std::string(20, 'x') + ")",
          std::string(27, 'x') + " (2)", "MIDIOUT2 (" + std::string(16, 'x') + " (2))"}},
        {"a cut never splits a UTF-8 character",
         {{"a", wide}, {"a", wide}},
         {wide, "MIDIIN2 (" + std::string(18, 'w') + "\xE3\x82\xAA)"},
         {wide, "MIDIOUT2 (" + std::string(18, 'w') + ")"}},
        {"port numbers go past 9",
         std::vector<ListedPort>(10, {"a", "Hub"}),
         {"Hub", "MIDIIN2 (Hub)", "MIDIIN3 (Hub)", "MIDIIN4 (Hub)", "MIDIIN5 (Hub)",
          "MIDIIN6 (Hub)", "MIDIIN7 (Hub)", "MIDIIN8 (Hub)", "MIDIIN9 (Hub)", "MIDIIN10 (Hub)"},
         {"Hub", "MIDIOUT2 (Hub)", "MIDIOUT3 (Hub)", "MIDIOUT4 (Hub)", "MIDIOUT5 (Hub)",
          "MIDIOUT6 (Hub)", "MIDIOUT7 (Hub)", "MIDIOUT8 (Hub)", "MIDIOUT9 (Hub)",
          "MIDIOUT10 (Hub)"}},
    };
    // Both kinds are checked because their prefixes differ in length and so cut differently. The
    // length bound is checked on outputs, whose "MIDIOUT" prefix is the longer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceNames(c.ports, DeviceKind::Input), c.inputs);
        EXPECT_EQ(DeviceNames(c.ports, DeviceKind::Output), c.outputs);
        for (const auto& name : DeviceNames(c.ports, DeviceKind::Output)) {
            EXPECT_LE(name.size(), platform::kDeviceNameBytes) << name;
        }
    }
}

}  // namespace
