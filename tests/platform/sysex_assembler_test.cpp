// What a MIDI system hands over in events becomes whole messages by the MIDI 1.0 byte-stream
// rules: a SysEx split by a bridge is put together, real-time bytes inside it go on at once and
// leave it intact, a status byte ends an unfinished one, which is dropped whole like one too
// long, and one event may hold several messages. The same class serves JACK, RtMidi over ALSA
// and winmm's buffers.
#include "platform/sysex_assembler.h"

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
        Case{"EmptyEventsAreNothing", {{}, {0xF0, 0xF7}, {}}, {{0xF0, 0xF7}}, 0},
        Case{"RealTimeInsideASysExEvent",
             {{0xF0, 1, 0xF8, 2, 0xFE, 0xF7}},
             {{0xF8}, {0xFE}, {0xF0, 1, 2, 0xF7}},
             0},
        Case{"TwoSysExInOneEvent",
             {{0xF0, 1, 0xF7, 0xF0, 2, 0xF7}},
             {{0xF0, 1, 0xF7}, {0xF0, 2, 0xF7}},
             0},
        // After an input error, an unfinished SysEx joined to the next whole one.
        Case{"NewSysExEndsAnUnfinishedOne",
             {{0xF0, 1, 2, 0xF0, 0x7E, 0, 6, 2, 0xF7}},
             {{0xF0, 0x7E, 0, 6, 2, 0xF7}},
             1},
        Case{"ShortMessagesAndRunningStatus",
             {{0x90, 60, 100, 61, 100, 0x80, 60}, {0, 0xF7, 5}},
             {{0x90, 60, 100}, {0x90, 61, 100}, {0x80, 60, 0}},
             0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
