// Which MIDI clients are this program's, in this copy or any other running beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/midi_system.h"

namespace {

using platform::IsUpdaterClientName;

// The cases pin down the shape that is accepted. It is the prefix "rx300-updater-", a run of
// digits, a dash, then a run of digits or exactly "probe". A name fails on text before the prefix,
// a missing or empty part, letters among the digits, a third part, or "Probe" in another case.
TEST(ClientNames, EveryCopysClientsAreKnownByTheirShape) {
    struct Case {
        const char* name;
        bool updater;
    };
    const Case cases[] = {
        {"rx300-updater-4242-1", true},
        {"rx300-updater-1-27", true},
        {"rx300-updater-4242-probe", true},
        {"rx300-updater", false},
        {"rx300-updater-", false},
        {"rx300-updater-x", false},
        {"rx300-updater-4242", false},
        {"rx300-updater-4242-", false},
        {"rx300-updater--1", false},
        {"rx300-updater-42a-1", false},
        {"rx300-updater-4242-1x", false},
        {"rx300-updater-4242-1-01", false},
        {"rx300-updater-4242-probe2", false},
        {"rx300-updater-4242-Probe", false},
        {"my-rx300-updater-4242-1", false},
        {"TAVO RX Series", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Quoting the name in the failure message makes the empty case visible too.
        EXPECT_EQ(IsUpdaterClientName(c.name), c.updater) << '"' << c.name << '"';
    }
}

// Two calls in a row must give different names. Both must start with "rx300-updater-", this
// process's id and a dash; rfind from position 0 returns 0 only for a prefix.
TEST(ClientNames, TheClientsThisCopyOpensHaveThatShape) {
    const std::string first = platform::NextOwnClientName();
    const std::string second = platform::NextOwnClientName();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("rx300-updater-" + std::to_string(::getpid()) + "-", 0), 0u) << first;
    EXPECT_TRUE(IsUpdaterClientName(first)) << first;
    EXPECT_TRUE(IsUpdaterClientName(second)) << second;
}

}  // namespace
