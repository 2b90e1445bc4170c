// One whole update in this process: a simulated unit with the given faults on a virtual device
// pair, an engine with the given timings, and what came of it. The engine keeps program-wide
// state, so a process runs one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_outcome.h"
#include "engine/updater_engine.h"
#include "sim/faults.h"

namespace campaign {

struct RunResult {
    rx::RunOutcome outcome = rx::RunOutcome::kNone;
    // The run made no progress for long (or ran far too long) and the campaign closed it.
    bool hung = false;
    // The last status text was "Version update completed."
    bool saidCompleted = false;
    // All three regions of the unit's flash equal their images.
    bool flashEqual = false;
    // First differing flash address; -1 when none differs.
    std::int32_t firstDifference = -1;
    std::int64_t elapsedMs = 0;
    // Write Blocks the host sent, those the link lost included.
    std::int64_t writeBlocksSent = 0;
    // Messages the loss fault lost, both ways.
    std::int64_t lostMessages = 0;
    // Every lost message was a Write Block or a Write Block's answer, and no block lost more
    // of its attempts than a recoverable mix may cost it.
    bool lossesRecoverable = true;
    // The last error box, empty when there was none.
    std::string error;
};

// `summary`, when given, receives the unit's report of what it received and its flash verdict.
RunResult RunSimulatedUpdate(const sim::Faults& faults, const EngineTimings& timings,
                             std::string* summary = nullptr);

}  // namespace campaign
