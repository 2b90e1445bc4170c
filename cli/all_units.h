// --all: every unit that instances 1 to 20 pre-select, updated at once, each by a copy of this
// program of its own whose events this one reads: a live line per unit on a terminal, prefixed
// plain lines otherwise (JSON lines with --json), and a table at the end.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/unit_account.h"

namespace cli {

// The units that instances 1 to 20 would pre-select: those whose MIDI IN and MIDI OUT are both
// there.
std::vector<UnitPorts> FindUnits(const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs);

// Finds the units, updates them all, shows it; the exit status.
int RunAll(const Options& options);

}  // namespace cli
