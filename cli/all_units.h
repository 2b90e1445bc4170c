// --all: every unit that instances 1 to 20 pre-select, updated at once, each by a copy of this
// program of its own (--json --instance N --in NAME --out NAME) whose events this one reads:
// a live line per unit on a terminal, prefixed plain lines otherwise, and a table at the end.
#pragma once

#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/run_view.h"

namespace cli {

struct Unit {
    int instance = 1;
    int in = -1;
    std::string inName;
    int out = -1;
    std::string outName;
};

// The units that instances 1 to 20 would pre-select: those whose MIDI IN and MIDI OUT are both
// there.
std::vector<Unit> FindUnits(const std::vector<std::string>& inputs,
                            const std::vector<std::string>& outputs);

// Where one unit's update stands, as its copy's events tell it.
struct UnitProgress {
    Unit unit;
    RowState row;
    // Its copy has found the unit's devices.
    bool found = false;
    bool begun = false;
    bool rowOpen = false;
    // Its terminal line, after the unit's number.
    std::string line = "starting";
    // A failure already shown with its row.
    bool failureShown = false;
    bool ended = false;
    std::string outcome;
    std::string text;
    int exitStatus = -1;
    double seconds = 0;
};

// Takes one event of the unit's copy into `progress`, and shows it through `view` (none: null).
void ApplyEvent(const JsonObject& event, UnitProgress* progress, RunView* view);

// The copy ended with `waitStatus` (waitpid's); a copy that gave no result is a failure.
void ApplyEnd(int waitStatus, UnitProgress* progress);

// The table at the end: the unit's number, its ports, the result's text, the exit status, the
// time.
std::string SummaryTable(const std::vector<UnitProgress>& units);

// 0 when every unit completed, else the highest status among them.
int AllExitStatus(const std::vector<UnitProgress>& units);

// Finds the units, updates them all, shows it; the exit status.
int RunAll(const Options& options);

}  // namespace cli
