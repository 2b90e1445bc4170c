#include "campaign/invariant.h"

namespace campaign {

Breach CheckInvariant(const RunResult& result, bool recoverable) {
    const bool completedOutcome = result.outcome == rx::RunOutcome::kCompleted;
    if ((result.saidCompleted || completedOutcome) && !result.flashEqual) {
        return Breach::kCompletedOverHole;
    }
    if (recoverable && !(result.saidCompleted && completedOutcome)) {
        return Breach::kRecoverableNotCompleted;
    }
    if (result.saidCompleted != completedOutcome) return Breach::kStatusDisagrees;
    return Breach::kNone;
}

const char* BreachText(Breach breach) {
    switch (breach) {
        case Breach::kNone:
            return "held";
        case Breach::kCompletedOverHole:
            return "completed over a flash that differs from its images";
        case Breach::kRecoverableNotCompleted:
            return "recoverable faults only, but not completed";
        case Breach::kStatusDisagrees:
            return "status text and outcome disagree";
    }
    return "?";
}

}  // namespace campaign
