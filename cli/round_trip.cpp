/*
 * Builds --timing's line from the reply book's timed answers. Percentile counts are divided by
 * 1000 to give the milliseconds printed.
 */
#include "cli/round_trip.h"

#include <cstdio>

namespace cli {

std::string RoundTripLine(const CReplyBook& book) {
    const std::uint32_t answers = book.AnswersTimed();
    // With no answers timed, a fixed text is returned and the book is never asked for percentiles.
    if (answers == 0) {
        return "round trip per Write Block: no answer timed";
    }
    const double medianMs = book.AnswerTimePercentile(0.5).count() / 1000.0;
    const double p99Ms = book.AnswerTimePercentile(0.99).count() / 1000.0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "round trip per Write Block: median %.1f ms, 99th percentile %.1f ms "
                  "(%u answers)",
                  medianMs, p99Ms, static_cast<unsigned>(answers));
    return line;
}

}  // namespace cli
