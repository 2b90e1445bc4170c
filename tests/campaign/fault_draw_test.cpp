/*
 * Checks DrawMix, which turns a seed and a write time-out into a fault mix held both as text and
 * as parsed sim::Faults. Each mix must repeat for its seed and parse back to the same faults. It
 * must stay inside the blocks and rows of CUpdateShape::Plan, with its times scaled to the write
 * time-out. Over 2000 seeds, Judge counts the recoverable mixes, and the shares of healthy,
 * recoverable and clustered mixes must fall within fixed bands while every fault kind turns up.
 */
#include "campaign/fault_draw.h"

#include <gtest/gtest.h>

#include <set>

#include "campaign/recoverability.h"
#include "campaign/update_shape.h"

namespace {

// Write time-out in ms given to DrawMix and to the engine timings; the late and slow bounds below
// scale from it.
constexpr std::int32_t kWriteMs = 40;
// The statistical bands below are fractions of this count, e.g. kSeeds / 20 is 100 runs.
constexpr std::uint64_t kSeeds = 2000;

// An empty text has no items; any other has one more than its commas, so "crc=40:5,drop=1:2"
// counts 2.
std::size_t Items(const std::string& text) {
    return text.empty() ? 0
                        : 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
}

TEST(FaultDraw, TheSeedAloneDecidesTheMix) {
    // The all-ones seed covers the top of the 64-bit range as well as small seeds.
    for (std::uint64_t seed : {0ull, 1ull, 77ull, 0xFFFFFFFFFFFFFFFFull}) {
        const campaign::Mix first = campaign::DrawMix(seed, kWriteMs);
        const campaign::Mix again = campaign::DrawMix(seed, kWriteMs);
        EXPECT_EQ(first.text, again.text) << seed;
        EXPECT_EQ(first.faults, again.faults) << seed;
    }
    // More than 60 distinct texts from 100 neighbouring seeds shows that nearby seeds do not
    // mostly collapse onto the same mix.
    std::set<std::string> texts;
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        texts.insert(campaign::DrawMix(seed, kWriteMs).text);
    }
    EXPECT_GT(texts.size(), 60u);
}

TEST(FaultDraw, MixesAreCanonicalWithinThePlanAndScaledToTheWriteTimeout) {
    const campaign::CUpdateShape& shape = campaign::CUpdateShape::Plan();
    for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
        // Each seed is drawn at two time-outs so the scaled bounds are checked at both 40 ms and
        // 1000 ms.
        for (std::int32_t writeMs : {kWriteMs, 1000}) {
            const campaign::Mix mix = campaign::DrawMix(seed, writeMs);
            sim::Faults parsed;
            std::string error;
            // Text and faults must agree exactly, so the text alone can reproduce the run.
            ASSERT_TRUE(sim::ParseFaults(mix.text, &parsed, &error)) << mix.text << ": " << error;
            ASSERT_EQ(parsed, mix.faults) << mix.text;
            // Four draws at most, a stray before a late answer bringing up to three items.
            ASSERT_LE(Items(mix.text), 12u) << mix.text;
            for (const sim::RowFault& f : mix.faults.lateAcks) {
                // For 40 ms a late answer lies between 40 / 20 = 2 and 40 * 16 / 10 = 64 ms; for
                // 1000 ms, between 50 and 1600.
                EXPECT_GE(f.value, writeMs / 20) << mix.text;
                EXPECT_LE(f.value, writeMs * 16 / 10) << mix.text;
                EXPECT_LT(f.index, shape.Blocks()) << mix.text;
            }
            for (const sim::RangeFault& f : mix.faults.slowBlocks) {
                // A slow block must exceed the time-out itself, so for 40 ms its value lies in
                // 41..64.
                EXPECT_GT(f.value, writeMs) << mix.text;
                EXPECT_LE(f.value, writeMs * 16 / 10) << mix.text;
                EXPECT_LT(f.last, shape.Blocks()) << mix.text;
            }
            // These faults name a block and a count of failed attempts, capped at the 7 attempts a
            // block gets.
            for (const auto* list :
                 {&mix.faults.drops, &mix.faults.crcErrors, &mix.faults.flashErrors,
                  &mix.faults.losses, &mix.faults.duplicates}) {
                for (const sim::RowFault& f : *list) {
                    EXPECT_LT(f.index, shape.Blocks()) << mix.text;
                    EXPECT_LE(f.value, 7) << mix.text;
                }
            }
            // Erase faults are indexed by row, so the bound is the plan's row count, not its block
            // count.
            for (const auto* list : {&mix.faults.eraseRefusals, &mix.faults.eraseDuplicates}) {
                for (const sim::RowFault& f : *list) EXPECT_LT(f.index, shape.Rows()) << mix.text;
            }
            // PositionOf gives -1 for a moment the plan lacks, so each injection must name a real
            // exchange.
            for (const auto* list : {&mix.faults.injections, &mix.faults.injectionsAfter}) {
                for (const sim::Inject& inject : *list) {
                    EXPECT_GE(shape.PositionOf(inject.moment), 0) << mix.text;
                }
            }
        }
    }
}

TEST(FaultDraw, RunsAreMostlyRecoverableWithHealthyAndHopelessOnesAmongThem) {
    std::size_t healthy = 0;
    std::size_t recoverable = 0;
    std::size_t clustered = 0;
    std::set<std::string> kinds;
    EngineTimings timings;
    timings.writeTimeoutMs = kWriteMs;
    // The chained assignment sets the three other time-outs to 2000 ms each.
    timings.identityTimeoutMs = timings.eraseTimeoutMs = timings.endTimeoutMs = 2000;
    for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
        const campaign::Mix mix = campaign::DrawMix(seed, kWriteMs);
        // A healthy run is one whose mix text is empty; the bool adds 0 or 1.
        healthy += mix.text.empty();
        recoverable += campaign::Judge(mix.faults, timings).recoverable;
        // Block indices seen so far in this mix; a block fault counts as clustered once for each
        // earlier fault at its own index or one either side, e.g. drop at 40 then crc at 41 adds
        // 1.
        std::set<std::int32_t> blocks;
        std::size_t blockItems = 0;
        for (const auto* list :
             {&mix.faults.drops, &mix.faults.crcErrors, &mix.faults.flashErrors, &mix.faults.losses,
              &mix.faults.duplicates, &mix.faults.lateAcks}) {
            for (const sim::RowFault& f : *list) {
                ++blockItems;
                for (std::int32_t near = f.index - 1; near <= f.index + 1; ++near) {
                    if (blocks.count(near)) ++clustered;
                }
                blocks.insert(f.index);
            }
        }
        // Takes the name of each comma-separated item up to its '=' or ',', so
        // "not-update-mode,crc=40:5" gives "not-update-mode" and "crc".
        std::size_t start = 0;
        while (start < mix.text.size()) {
            const std::size_t end = mix.text.find_first_of("=,", start);
            kinds.insert(mix.text.substr(start, end - start));
            const std::size_t comma = mix.text.find(',', start);
            start = comma == std::string::npos ? mix.text.size() : comma + 1;
        }
    }
    // Healthy runs must be between 5% and 25% of seeds, i.e. 101..499 of 2000.
    EXPECT_GT(healthy, kSeeds / 20);
    EXPECT_LT(healthy, kSeeds / 4);
    // Recoverable runs must lie strictly between 1000 and 1800.
    EXPECT_GT(recoverable, kSeeds / 2);
    EXPECT_LT(recoverable, kSeeds * 9 / 10);
    EXPECT_GT(clustered, kSeeds / 20);
    // Equality, not inclusion: a kind that is never drawn or one missing from this list both fail.
    const std::set<std::string> every = {"family",       "not-update-mode",
                                         "begin-status", "end-status",
                                         "silent",       "drop",
                                         "late-ack",     "crc",
                                         "flash-error",  "lose",
                                         "dup",          "slow",
                                         "erase-refuse", "dup-erase",
                                         "inject",       "inject-after",
                                         "loss"};
    EXPECT_EQ(kinds, every);
}

}  // namespace
