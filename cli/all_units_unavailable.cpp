// --all where this program cannot yet start and watch copies of itself (Windows): it says so
// and updates nothing, rather than update one unit and leave the others as they were.
#include <cstdio>

#include "cli/all_units.h"
#include "cli/exit_codes.h"

namespace cli {

int RunAll(const Options&) {
    std::fprintf(stderr,
                 "rx300-updater-cli: --all is not available in this build; start one copy per "
                 "unit instead, each with its own --instance N (1 to 20)\n");
    return kExitUsage;
}

}  // namespace cli
