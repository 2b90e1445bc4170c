// The campaign's invariant, checked on every run: the updater says "Version update completed."
// only over a flash whose three regions equal their images, and a run whose faults were all
// recoverable completes. A completion over a hole in a blind spot (see recoverability.h) is
// told apart: no host could have seen that hole.
#pragma once

#include "campaign/simulated_update.h"

namespace campaign {

enum class Breach {
    kNone,
    kCompletedOverHole,        // completed, but a region differs from its image
    kRecoverableNotCompleted,  // recoverable faults only, yet failed or hung
    kStatusDisagrees,          // the status text and the outcome tell different stories
    kHoleInBlindSpot,          // completed over a hole that the faults hid from every host
    kResendsOverBudget,        // a lossy link only, but more than 3 extra Write Blocks a loss
};

// Extra Write Blocks a run over a lossy link, without other faults, may send per lost message.
constexpr std::int64_t kResendsPerLoss = 3;
// The blocks of the whole plan.
constexpr std::int64_t kPlanBlocks = 486;

Breach CheckInvariant(const RunResult& result, bool recoverable, bool blindSpot = false);
// The same, for a run whose only fault is a lossy link: what the link lost decides whether it
// must complete, and a completed run keeps to kResendsPerLoss.
Breach CheckLossInvariant(const RunResult& result, bool blindSpot);
const char* BreachText(Breach breach);
// Whether `breach` is the host's: every one but kNone and kHoleInBlindSpot.
bool BreaksInvariant(Breach breach);

}  // namespace campaign
