// Where the timer threads of the POSIX build put the next tick after one that overran.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/timer.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Timer, AnOverrunTickIsNotMadeUpInABurst) {
    const Clock::time_point t0{};
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    struct Case {
        int due, now, period, next;
    };
    const Case cases[] = {
        {10, 10, 1, 11},    // on time
        {10, 10, 5, 15},    //
        {10, 14, 5, 15},    // late but the next deadline is still ahead
        {10, 15, 5, 20},    // the next deadline is now: skip it
        {10, 27, 5, 30},    // overran three periods: next one on the same phase
        {10, 100, 1, 101},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "due " << c.due << " now " << c.now);
        EXPECT_EQ(platform::timer::NextDeadline(t0 + ms(c.due), t0 + ms(c.now), ms(c.period)),
                  t0 + ms(c.next));
    }
}

}  // namespace
