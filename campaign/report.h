// What a campaign tells: a line for each run that broke the invariant as it comes, progress now
// and then, and at the end the counts by outcome and the breaking runs grouped by fault kinds,
// each with its seed and fault text so that it can be replayed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "campaign/fault_draw.h"
#include "campaign/invariant.h"
#include "campaign/recoverability.h"
#include "campaign/simulated_update.h"

namespace campaign {

const char* OutcomeName(rx::RunOutcome outcome);

// "crc + dup + inject:status8": the kinds of the items of a canonical fault text, sorted.
std::string FaultKinds(const std::string& faultText);

class CReport {
  public:
    // `replayOptions` are added to each replay command line (the timings, when not the defaults).
    CReport(std::FILE* out, bool quiet, std::size_t runs, std::string replayOptions);

    void Add(std::uint64_t seed, const Mix& mix, const Judgement& judgement,
             const RunResult& result, Breach breach);
    void Lost(std::uint64_t seed);
    void PrintSummary(std::int64_t wallMs) const;
    // The invariant broke in some run, or some run gave no result.
    bool Failed() const { return !m_breaks.empty() || !m_lost.empty(); }

  private:
    struct Break {
        std::uint64_t seed;
        std::string faults;
        std::string line;
    };

    std::string ReplayCommand(std::uint64_t seed) const;

    std::FILE* m_out;
    bool m_quiet;
    std::size_t m_runs;
    std::string m_replayOptions;
    std::size_t m_done = 0;
    std::size_t m_healthy = 0;
    std::size_t m_recoverable = 0;
    std::size_t m_recoverableCompleted = 0;
    std::size_t m_completed = 0;
    std::vector<std::uint64_t> m_hung;
    std::size_t m_blindSpots = 0;
    std::map<std::string, std::size_t> m_failures;
    std::map<Breach, std::size_t> m_breachCounts;
    std::vector<std::int64_t> m_healthyMs;
    // Each run's time with its seed, for the slowest ones.
    std::vector<std::pair<std::int64_t, std::uint64_t>> m_runMs;
    std::int64_t m_engineMs = 0;
    std::vector<Break> m_breaks;
    // Completions over a hole in a blind spot: told, not counted as breaks.
    std::vector<Break> m_blindHoles;
    std::vector<std::uint64_t> m_lost;
};

}  // namespace campaign
