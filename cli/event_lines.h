// The run's events as JSON lines: how a copy of this program that --all started tells its parent
// what happens in its run, event by event, so that the parent shows each unit's rows with the
// same RowTracker as a run of its own. A line of the copy's other output has no "run" key.
#pragma once

#include <optional>
#include <string>

#include "engine/run_events.h"

namespace cli {

std::string EventLine(const rx::RunEvent& event);

// The event on `line`; nullopt for a line that holds none, or one that makes no sense.
std::optional<rx::RunEvent> ReadEventLine(const std::string& line);

}  // namespace cli
