// The hand-over from a MIDI system's thread to ours: whole messages in order across the ring's
// wrap, nothing written over when full, a reader that sleeps until a message or an interrupt.
#include "platform/message_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/bounded_call.h"

namespace {

using namespace std::chrono_literals;
using platform::MessageRing;

// Builds `size` bytes counting up from `seed` and wrapping past 255, so a message's length and
// seed both show in its bytes; e.g. size 3, seed 254 gives 254, 255, 0.
std::vector<std::uint8_t> Message(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    }
    return bytes;
}

TEST(MessageRing, KeepsMessagesWholeAndInOrderAcrossTheWrap) {
    MessageRing ring(64);
    std::vector<std::uint8_t> out;
    // Sizes that do not divide the ring, so that lengths and bodies straddle its end.
    for (int round = 0; round < 50; ++round) {
        // First messages run from 13 to 19 bytes and second ones are 21, so both fit in the
        // 64-byte ring each round and the write position keeps moving to new offsets.
        const auto first = Message(13 + round % 7, static_cast<std::uint8_t>(round));
        const auto second = Message(21, static_cast<std::uint8_t>(round * 3));
        ASSERT_TRUE(ring.Push(first.data(), first.size()));
        ASSERT_TRUE(ring.Push(second.data(), second.size()));
        // FrontSize reports the oldest message's length without taking it, so it must match the
        // first push while the second is still queued.
        ASSERT_EQ(ring.FrontSize(), first.size());
        ASSERT_TRUE(ring.Pop(out));
        EXPECT_EQ(out, first);
        ASSERT_TRUE(ring.Pop(out));
        EXPECT_EQ(out, second);
    }
    // Every round pops what it pushed, so the ring ends empty and Pop reports that with false.
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(ring.Dropped(), 0u);
}

TEST(MessageRing, RefusesWhatDoesNotFitAndKeepsWhatItHolds) {
    MessageRing ring(64);
    const auto big = Message(40, 1);
    const auto next = Message(30, 2);
    ASSERT_TRUE(ring.Push(big.data(), big.size()));
    // 40 + 30 bytes exceed the 64-byte ring. Fits only asks, while the failed Push below is what
    // Dropped counts.
    EXPECT_FALSE(ring.Fits(next.size()));
    EXPECT_FALSE(ring.Push(next.data(), next.size()));
    EXPECT_EQ(ring.Dropped(), 1u);
    const auto tooLarge = Message(100, 3);
    // A message larger than the whole ring can never fit; only the refusal is checked here.
    EXPECT_FALSE(ring.Push(tooLarge.data(), tooLarge.size()));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ(out, big);
    // Popping the 40-byte message freed the room the 30-byte one needed.
    EXPECT_TRUE(ring.Push(next.data(), next.size()));
    // Skip discards the front message without copying it, leaving the ring empty.
    ring.Skip();
    EXPECT_EQ(ring.FrontSize(), 0u);
}

TEST(MessageRing, ReaderSleepsUntilAMessageOrAnInterrupt) {
    MessageRing ring(1024);
    constexpr int kMessages = 2000;
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> out;
        int taken = 0;
        // Next blocks until a message is there and returns false once Interrupt is called, which
        // ends this loop.
        while (ring.Next(out)) {
            EXPECT_EQ(out, Message(1 + taken % 50, static_cast<std::uint8_t>(taken)));
            ++taken;
        }
        return taken;
    });
    for (int i = 0; i < kMessages; ++i) {
        const auto message = Message(1 + i % 50, static_cast<std::uint8_t>(i));
        while (!ring.Push(message.data(), message.size())) {
            std::this_thread::yield();  // full: the reader catches up
        }
        // Rouses the reader if it is asleep in Next.
        ring.Wake();
    }
    // Waits until the reader has taken everything, so that Interrupt cannot end its loop with
    // messages still held and the count below falls short.
    while (ring.FrontSize() != 0) {
        std::this_thread::yield();
    }
    ring.Interrupt();
    EXPECT_EQ(reader.get(), kMessages);
}

TEST(RunBounded, GivesUpOnLateWorkAndDisposesOfItsResultWhenItEnds) {
    std::atomic<bool> release{false};
    std::promise<void> orphaned;
    auto orphanedDone = orphaned.get_future();
    // The work outlasts the 10 ms bound, so RunBounded returns false while the work still runs;
    // the disposal callback must run once the work ends after `release`.
    EXPECT_FALSE(platform::RunBounded(
        10ms,
        [&] {
            while (!release.load()) {
                std::this_thread::sleep_for(1ms);
            }
        },
        [&] { orphaned.set_value(); }));
    release = true;
    EXPECT_EQ(orphanedDone.wait_for(60s), std::future_status::ready);

    bool ran = false;
    bool orphanedToo = false;
    // Work that ends in time gives true, and its result is not handed to the disposal callback.
    EXPECT_TRUE(platform::RunBounded(
        60s, [&] { ran = true; }, [&] { orphanedToo = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(orphanedToo);
}

}  // namespace
