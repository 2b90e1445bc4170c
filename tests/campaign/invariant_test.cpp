/*
 * Table tests of CheckInvariant, which maps a RunResult and whether its faults were recoverable,
 * and optionally whether a blind spot was named, to one Breach, and of BreaksInvariant, which says
 * which breaches count against the host.
 */
#include "campaign/invariant.h"

#include <gtest/gtest.h>

namespace {

using campaign::Breach;
using rx::RunOutcome;

// Per the cases: unequal flash with either completion sign gives kCompletedOverHole first;
// otherwise a recoverable run that did not complete gives kRecoverableNotCompleted; otherwise an
// outcome and said-completed flag that disagree give kStatusDisagrees.
TEST(Invariant, CompletionOnlyOverAnEqualFlashAndRecoverableRunsComplete) {
    struct Case {
        RunOutcome outcome;
        bool hung;
        bool saidCompleted;
        bool flashEqual;
        bool recoverable;
        Breach expected;
    };
    // Completing an unrecoverable mix over equal flash is no breach, and neither is failing on
    // one.
    const Case cases[] = {
        {RunOutcome::kCompleted, false, true, true, true, Breach::kNone},
        {RunOutcome::kCompleted, false, true, true, false, Breach::kNone},
        {RunOutcome::kCompleted, false, true, false, true, Breach::kCompletedOverHole},
        {RunOutcome::kCompleted, false, true, false, false, Breach::kCompletedOverHole},
        // Either sign of completion over a hole is enough.
        {RunOutcome::kCompleted, false, false, false, false, Breach::kCompletedOverHole},
        {RunOutcome::kWriteTimeout, false, true, false, false, Breach::kCompletedOverHole},
        {RunOutcome::kWriteTimeout, false, false, false, true, Breach::kRecoverableNotCompleted},
        {RunOutcome::kWriteTimeout, false, false, true, true, Breach::kRecoverableNotCompleted},
        {RunOutcome::kClosed, true, false, false, true, Breach::kRecoverableNotCompleted},
        {RunOutcome::kWriteTimeout, false, false, false, false, Breach::kNone},
        {RunOutcome::kClosed, true, false, false, false, Breach::kNone},
        {RunOutcome::kIllegalDevice, false, false, true, false, Breach::kNone},
        {RunOutcome::kCompleted, false, false, true, false, Breach::kStatusDisagrees},
        {RunOutcome::kEndTimeout, false, true, true, false, Breach::kStatusDisagrees},
    };
    // A fresh RunResult per case keeps fields a case does not set at their defaults.
    for (const Case& c : cases) {
        campaign::RunResult result;
        result.outcome = c.outcome;
        result.hung = c.hung;
        result.saidCompleted = c.saidCompleted;
        result.flashEqual = c.flashEqual;
        EXPECT_EQ(campaign::CheckInvariant(result, c.recoverable), c.expected)
            << static_cast<int>(c.outcome) << " said " << c.saidCompleted << " flash "
            << c.flashEqual << " recoverable " << c.recoverable;
    }
}

TEST(Invariant, AHoleInABlindSpotIsToldApartAndIsNotTheHosts) {
    campaign::RunResult result;
    result.outcome = RunOutcome::kCompleted;
    result.saidCompleted = true;
    result.flashEqual = false;
    // With the blind-spot flag set, a completion over a hole is kHoleInBlindSpot, which
    // BreaksInvariant does not count.
    EXPECT_EQ(campaign::CheckInvariant(result, true, true), Breach::kHoleInBlindSpot);
    EXPECT_EQ(campaign::CheckInvariant(result, true, false), Breach::kCompletedOverHole);
    EXPECT_FALSE(campaign::BreaksInvariant(Breach::kHoleInBlindSpot));
    EXPECT_TRUE(campaign::BreaksInvariant(Breach::kCompletedOverHole));
    EXPECT_FALSE(campaign::BreaksInvariant(Breach::kNone));
    // A blind spot excuses nothing else.
    result.outcome = RunOutcome::kWriteTimeout;
    result.saidCompleted = false;
    EXPECT_EQ(campaign::CheckInvariant(result, true, true), Breach::kRecoverableNotCompleted);
    result.saidCompleted = true;
    result.flashEqual = true;
    // Flash is equal and the run is not recoverable, so only the mismatch between a write time-out
    // and saidCompleted remains.
    EXPECT_EQ(campaign::CheckInvariant(result, false, true), Breach::kStatusDisagrees);
}

}  // namespace
