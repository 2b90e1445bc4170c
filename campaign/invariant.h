// The campaign's invariant, checked on every run: the updater says "Version update completed."
// only over a flash whose three regions equal their images, and a run whose faults were all
// recoverable completes.
#pragma once

#include "campaign/simulated_update.h"

namespace campaign {

enum class Breach {
    kNone,
    kCompletedOverHole,        // completed, but a region differs from its image
    kRecoverableNotCompleted,  // recoverable faults only, yet failed or hung
    kStatusDisagrees,          // the status text and the outcome tell different stories
};

Breach CheckInvariant(const RunResult& result, bool recoverable);
const char* BreachText(Breach breach);

}  // namespace campaign
