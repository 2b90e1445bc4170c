// The MIDI 1.0 wire's pace: a message can have left the wire 320 us a byte after it was handed
// over, or after the bytes before it, whichever is later.
#include "platform/wire_pace.h"

#include <gtest/gtest.h>

namespace {

using platform::CWirePace;
using std::chrono::microseconds;

TEST(WirePace, MessagesQueueBehindTheBytesStillOnTheWire) {
    CWirePace pace;
    const CWirePace::Clock::time_point t0{};
    // A Write Block of 2,359 bytes: 755 ms on the wire.
    EXPECT_EQ(pace.Carry(2359, t0) - t0, microseconds(754880));
    // A Status handed over while it is still going out waits behind it.
    EXPECT_EQ(pace.Carry(7, t0 + microseconds(1000)) - t0, microseconds(754880 + 2240));
    // Once the wire is idle, a message starts when it is handed over.
    const auto later = t0 + std::chrono::seconds(2);
    EXPECT_EQ(pace.Carry(6, later) - later, microseconds(1920));
}

// Only a shorter byte time is taken from the seam: nothing set there can slow the wire down or
// stop its pace.
TEST(WirePace, TheTestSeamOnlyShortensTheByte) {
    const struct {
        const char* seam;
        long us;
    } cases[] = {{nullptr, 320}, {"20", 20},   {"1", 1},     {"0", 320},
                 {"-5", 320},    {"abc", 320}, {"320", 320}, {"1000", 320}};
    for (const auto& c : cases) {
        EXPECT_EQ(CWirePace::PerByte(c.seam), microseconds(c.us))
            << (c.seam == nullptr ? "unset" : c.seam);
    }
}

}  // namespace
