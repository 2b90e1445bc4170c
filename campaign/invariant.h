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
};

Breach CheckInvariant(const RunResult& result, bool recoverable, bool blindSpot = false);
const char* BreachText(Breach breach);
// Whether `breach` is the host's: every one but kNone and kHoleInBlindSpot.
bool BreaksInvariant(Breach breach);

}  // namespace campaign
