// What a MIDI system hands over in events becomes whole messages: a SysEx split by a bridge is
// put together, real-time bytes between its pieces go on at once, and a SysEx that is cut
// short or too long is dropped whole, never delivered cut.
#include "platform/midi/rtmidi/sysex_assembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* name;
    std::vector<Bytes> events;
    std::vector<Bytes> delivered;
    std::uint32_t lost;
};

class SysExAssemblerCases : public testing::TestWithParam<Case> {};

void Collect(void* context, const std::uint8_t* data, std::size_t size) {
    static_cast<std::vector<Bytes>*>(context)->emplace_back(data, data + size);
}

TEST_P(SysExAssemblerCases, DeliversWholeMessagesOnly) {
    const Case& c = GetParam();
    std::vector<Bytes> delivered;
    platform::SysExAssembler assembler(8, &Collect, &delivered);
    for (const Bytes& event : c.events) {
        assembler.Take(event.data(), event.size());
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(assembler.Lost(), c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Events, SysExAssemblerCases,
    testing::Values(
        Case{"WholeInOneEvent", {{0xF0, 1, 2, 0xF7}}, {{0xF0, 1, 2, 0xF7}}, 0},
        Case{"SplitInThree", {{0xF0, 1}, {2, 3}, {4, 0xF7}}, {{0xF0, 1, 2, 3, 4, 0xF7}}, 0},
        Case{"ClockBetweenPieces", {{0xF0, 1}, {0xF8}, {2, 0xF7}}, {{0xF8}, {0xF0, 1, 2, 0xF7}}, 0},
        Case{"ShortMessagesPassThrough",
             {{0x90, 60, 100}, {0xF0, 0xF7}, {0xC0, 5}},
             {{0x90, 60, 100}, {0xF0, 0xF7}, {0xC0, 5}},
             0},
        Case{"StatusCutsAnUnfinishedSysEx",
             {{0xF0, 1, 2}, {0x90, 60, 100}, {0xF0, 3, 0xF7}},
             {{0x90, 60, 100}, {0xF0, 3, 0xF7}},
             1},
        Case{"TooLongIsDroppedWhole",
             {{0xF0, 1, 2, 3, 4}, {5, 6, 7, 8, 0xF7}, {0xF0, 9, 0xF7}},
             {{0xF0, 9, 0xF7}},
             1},
        Case{"EmptyEventsAreNothing", {{}, {0xF0, 0xF7}, {}}, {{0xF0, 0xF7}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
