// Every test here runs with no MIDI system but the virtual devices, and shows its message
// boxes: none of them may be dismissed by an inherited environment.
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

const bool kPrepared = [] {
    rxtest::SetVariable("RX300_MIDI", "virtual");
    rxtest::SetVariable("RX300_TEST_DISMISS_BOXES", nullptr);
    return true;
}();

}  // namespace
