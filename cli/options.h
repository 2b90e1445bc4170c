// The command line of rx300-updater-cli, parsed without side effects: main() and the fuzz target
// run the same code, so nothing here prints, exits or throws.
#pragma once

#include <optional>
#include <string>

#include "sim/faults.h"

namespace cli {

struct Options {
    std::string inPort;   // --in, empty: pre-select by name
    std::string outPort;  // --out
    int instance = 1;
    bool list = false;
    bool simulate = false;
    sim::Faults faults;  // --simulate=FAULTS, parsed
    bool timing = false;
    bool json = false;  // newline-delimited JSON events on stdout instead of text
    bool all = false;   // every unit that instances 1 to 20 pre-select, at once
    // A copy that --all started: the run's events as JSON lines, and a stop when stdin ends.
    bool events = false;
};

struct ParsedCommandLine {
    // Set when the program goes on with these options; otherwise it ends with `exitCode` after
    // printing `out` (to stdout) and `err` (to stderr).
    std::optional<Options> options;
    int exitCode = 0;
    std::string out;
    std::string err;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace cli
