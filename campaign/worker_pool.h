// Runs the campaign's seeds over several child processes, so that engines run side by side
// although each process may hold only one at a time (the engine keeps program-wide state).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "campaign/simulated_update.h"

namespace campaign {

using RunFunction = std::function<RunResult(std::uint64_t seed)>;
using ResultFunction = std::function<void(std::uint64_t seed, const RunResult& result)>;

// Child j of `jobs` runs the seeds at positions j, j + jobs, ...; `onResult` is called in this
// process for each result as it comes in. Must be called while this process has one thread
// only. Returns false when a child ended before reporting all its seeds: `lost` then holds the
// seeds without a result, and `error` says which child ended how and at which seed.
bool RunInChildren(const std::vector<std::uint64_t>& seeds, int jobs, const RunFunction& run,
                   const ResultFunction& onResult, std::vector<std::uint64_t>* lost,
                   std::string* error);

}  // namespace campaign
