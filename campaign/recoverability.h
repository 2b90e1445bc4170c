// Whether a mix of faults is one that a correct host must get through: the campaign demands that
// such a run completes. The rule is deliberately conservative; see README.md.
#pragma once

#include <string>

#include "engine/updater_engine.h"
#include "sim/faults.h"

namespace campaign {

// Attempts the engine makes per block and per erase row.
constexpr int kAttempts = 7;
// Failed attempts a recoverable mix may cost one block or row: one of the seven is kept spare
// for a send that a loaded machine delays past its time-out.
constexpr int kFailureBudget = kAttempts - 2;

struct Judgement {
    bool recoverable = true;
    // Why not, naming the first fault found to be beyond the rule; empty when recoverable.
    std::string reason;
    // Set when a success-looking message may stand in for the answer to a block's dropped
    // send: no host can tell that from the block's own acknowledgement, so a completion over a
    // hole there is not the host's doing. Empty when there is no such spot.
    std::string blindSpot;
};

Judgement Judge(const sim::Faults& faults, const EngineTimings& timings);

// The faults are a lossy link and nothing else.
bool LossOnly(const sim::Faults& faults);

}  // namespace campaign
