// --timing: the one line that sums up how long the unit took to answer each Write Block.
#pragma once

#include <string>

#include "engine/reply_book.h"

namespace cli {

// "round trip per Write Block: median X ms, 99th percentile Y ms (N answers)", from the answer
// times that the run's reply book kept (half-millisecond steps, each figure the step's upper
// edge).
std::string RoundTripLine(const CReplyBook& book);

}  // namespace cli
