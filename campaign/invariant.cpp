/*
 * Judges one run's result against the campaign invariant and names the breach. The checks run in a
 * fixed order, and a run is charged only with the first breach it shows.
 */
#include "campaign/invariant.h"

namespace campaign {

Breach CheckInvariant(const RunResult& result, bool recoverable, bool blindSpot) {
    const bool completedOutcome = result.outcome == rx::RunOutcome::kCompleted;
    // Checked first: a completion claimed by either the status text or the outcome over an unequal
    // flash outranks every other breach.
    if ((result.saidCompleted || completedOutcome) && !result.flashEqual) {
        return blindSpot ? Breach::kHoleInBlindSpot : Breach::kCompletedOverHole;
    }
    if (recoverable && !(result.saidCompleted && completedOutcome)) {
        return Breach::kRecoverableNotCompleted;
    }
    if (result.saidCompleted != completedOutcome) return Breach::kStatusDisagrees;
    return Breach::kNone;
}

Breach CheckLossInvariant(const RunResult& result, bool blindSpot) {
    const Breach breach = CheckInvariant(result, result.lossesRecoverable, blindSpot);
    if (breach != Breach::kNone) return breach;
    if (result.outcome == rx::RunOutcome::kCompleted &&
        result.writeBlocksSent - kPlanBlocks > kResendsPerLoss * result.lostMessages) {
        return Breach::kResendsOverBudget;
    }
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
        case Breach::kHoleInBlindSpot:
            return "completed over a hole in a blind spot, which no host can see";
        case Breach::kResendsOverBudget:
            return "more than 3 extra Write Blocks per message the link lost";
    }
    // Reached only for a value outside the enum's named cases.
    return "?";
}

bool BreaksInvariant(Breach breach) {
    return breach != Breach::kNone && breach != Breach::kHoleInBlindSpot;
}

}  // namespace campaign
