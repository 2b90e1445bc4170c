// The command line's exit status: the outcome table's for each way a run can end, and the
// command line's own for what ends it before a run.
#pragma once

#include <string>

#include "engine/run_outcome.h"

namespace cli {

enum ExitCode : int {
    kExitCompleted = 0,
    kExitUsage = 2,
    kExitNoDevice = 3,
};

int ExitCodeFor(rx::RunOutcome outcome);

// The table for --help, every status once, in increasing order.
std::string ExitCodeHelp();

}  // namespace cli
