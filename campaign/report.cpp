/*
 * Collects the campaign's per-run results and prints them. Add sorts each run into exactly one of
 * completed, hung or failed by outcome name, and also tallies faultless, recoverable and
 * blind-spot runs. Runs with a breach are kept as a described line, either as an invariant break
 * or as a hole in a blind spot. Lost records seeds that produced no result. PrintSummary then
 * prints the totals, timings and slowest runs, followed by the blind holes, the breaks grouped by
 * fault kinds, and every break with a replay command. That command is the seed plus
 * m_replayOptions, so one printed line is enough to reproduce the run.
 */
#include "campaign/report.h"

#include <algorithm>
#include <functional>
#include <set>

#include "engine/outcome_table.h"

namespace campaign {

// The outcome's name as the command line's JSON and exit table give it.
const char* OutcomeName(rx::RunOutcome outcome) {
    return rx::OutcomeOf(outcome).name;
}

// Reduces a fault text to its distinct kinds, for grouping breaks. The text is split on commas and
// each item is cut at '='. For inject and inject-after, the message between '=' and '@' is added
// to the kind. For example, "drop=3,inject=status0@x,drop=9" becomes "drop + inject:status0". The
// set sorts and dedupes the kinds, so mixes with the same kinds in any order group together.
std::string FaultKinds(const std::string& faultText) {
    std::set<std::string> kinds;
    std::size_t start = 0;
    while (start < faultText.size()) {
        std::size_t comma = faultText.find(',', start);
        // With no comma left, the last item runs to the end of the text.
        if (comma == std::string::npos) comma = faultText.size();
        const std::string item = faultText.substr(start, comma - start);
        const std::size_t eq = item.find('=');
        std::string kind = item.substr(0, eq);
        if (kind == "inject" || kind == "inject-after") {
            // With no '@', find gives npos and the length wraps to a huge value, so substr takes
            // the rest of the item.
            kind += ":" + item.substr(eq + 1, item.find('@') - eq - 1);
        }
        kinds.insert(kind);
        start = comma + 1;
    }
    std::string joined;
    for (const std::string& kind : kinds) joined += (joined.empty() ? "" : " + ") + kind;
    // An empty fault text, a run without faults, gets its own label instead of an empty key.
    return joined.empty() ? "(no faults)" : joined;
}

CReport::CReport(std::FILE* out, bool quiet, std::size_t runs, std::string replayOptions)
    : m_out(out), m_quiet(quiet), m_runs(runs), m_replayOptions(std::move(replayOptions)) {}

std::string CReport::ReplayCommand(std::uint64_t seed) const {
    return "rx300-fault-campaign --replay " + std::to_string(seed) + m_replayOptions;
}

void CReport::Add(std::uint64_t seed, const Mix& mix, const Judgement& judgement,
                  const RunResult& result, Breach breach) {
    ++m_done;
    m_engineMs += result.elapsedMs;
    m_runMs.emplace_back(result.elapsedMs, seed);
    // A run counts as completed only if the outcome is kCompleted and the run also said it
    // completed.
    const bool completed = result.outcome == rx::RunOutcome::kCompleted && result.saidCompleted;
    // Only runs with an empty mix text feed the faultless median printed in the summary.
    if (mix.text.empty()) {
        ++m_healthy;
        m_healthyMs.push_back(result.elapsedMs);
    }
    if (judgement.recoverable) {
        ++m_recoverable;
        if (completed) ++m_recoverableCompleted;
    }
    if (!judgement.blindSpot.empty()) ++m_blindSpots;
    // These branches put each run in exactly one bucket, so completed + hung + failed equals
    // m_done.
    if (completed) {
        ++m_completed;
    } else if (result.hung) {
        m_hung.push_back(seed);
    } else {
        ++m_failures[OutcomeName(result.outcome)];
    }
    // BreaksInvariant decides whether the line goes to m_breaks or m_blindHoles. Blind holes are
    // reported but never counted as breaks.
    if (breach != Breach::kNone) {
        ++m_breachCounts[breach];
        std::string line = "seed " + std::to_string(seed) + ": " + BreachText(breach) + "; ";
        line += result.hung ? std::string("hung") : std::string(OutcomeName(result.outcome));
        if (!result.error.empty()) line += " (\"" + result.error + "\")";
        line += result.flashEqual ? ", flash equal" : ", flash differs";
        if (result.firstDifference >= 0) {
            char at[16];
            // Prints the first differing flash offset as at least six hex digits. Sixteen bytes
            // hold "0x" and up to eight digits.
            std::snprintf(at, sizeof at, "0x%06X", static_cast<unsigned>(result.firstDifference));
            line += std::string(" from ") + at;
        }
        line += "; faults \"" + mix.text + "\" (" +
                (judgement.recoverable ? std::string("recoverable")
                                       : "not recoverable: " + judgement.reason) +
                ")";
        if (!judgement.blindSpot.empty()) line += "; blind spot: " + judgement.blindSpot;
        const bool broken = BreaksInvariant(breach);
        (broken ? m_breaks : m_blindHoles).push_back({seed, mix.text, line});
        if (!m_quiet) {
            std::fprintf(m_out, "%s %s\n  replay: %s\n", broken ? "BROKEN" : "BLIND", line.c_str(),
                         ReplayCommand(seed).c_str());
        }
    }
    // Prints progress every 50th run and at the last run. For example, with 120 runs it prints at
    // 50, 100 and 120.
    if (!m_quiet && (m_done % 50 == 0 || m_done == m_runs)) {
        std::fprintf(m_out, "%zu/%zu runs, %zu completed, %zu broke the invariant\n", m_done,
                     m_runs, m_completed, m_breaks.size());
    }
    // Flushes after every run, so progress and breach lines are written as they happen, not only
    // at the end.
    std::fflush(m_out);
}

void CReport::Lost(std::uint64_t seed) {
    m_lost.push_back(seed);
}

void CReport::PrintSummary(std::int64_t wallMs) const {
    std::FILE* out = m_out;
    std::fprintf(out, "\nruns: %zu (%zu without faults, %zu recoverable, %zu not recoverable)\n",
                 m_done, m_healthy, m_recoverable, m_done - m_recoverable);
    std::fprintf(out, "completed: %zu (recoverable runs completed: %zu of %zu)\n", m_completed,
                 m_recoverableCompleted, m_recoverable);
    std::size_t failed = 0;
    std::string byOutcome;
    for (const auto& [name, count] : m_failures) {
        failed += count;
        byOutcome += (byOutcome.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::fprintf(out, "failed: %zu%s%s%s\n", failed, byOutcome.empty() ? "" : " (",
                 byOutcome.c_str(), byOutcome.empty() ? "" : ")");
    std::fprintf(out, "hung (closed by the campaign): %zu%s", m_hung.size(),
                 m_hung.empty() ? "" : ", seeds");
    for (std::uint64_t seed : m_hung) {
        std::fprintf(out, " %llu", static_cast<unsigned long long>(seed));
    }
    std::fprintf(out, "\n");
    std::fprintf(out,
                 "with a blind spot that no host can see: %zu, completed over a hole there (not "
                 "counted as breaks): %zu\n",
                 m_blindSpots, m_blindHoles.size());
    std::fprintf(out, "broke the invariant: %zu", m_breaks.size());
    std::string kinds;
    for (const auto& [breach, count] : m_breachCounts) {
        if (!BreaksInvariant(breach)) continue;
        kinds += (kinds.empty() ? "" : ", ") + std::string(BreachText(breach)) + " " +
                 std::to_string(count);
    }
    std::fprintf(out, "%s%s%s\n", kinds.empty() ? "" : " (", kinds.c_str(),
                 kinds.empty() ? "" : ")");
    if (!m_lost.empty()) {
        std::fprintf(out, "no result (the run's process ended): %zu, seeds", m_lost.size());
        for (std::uint64_t seed : m_lost)
            std::fprintf(out, " %llu", static_cast<unsigned long long>(seed));
        std::fprintf(out, "\n");
    }
    if (!m_healthyMs.empty()) {
        // The median is sorted[size / 2], the upper middle for an even count. For example, with
        // four runs it is the third fastest.
        std::vector<std::int64_t> sorted = m_healthyMs;
        std::sort(sorted.begin(), sorted.end());
        std::fprintf(out, "run without faults: median %lld ms, longest %lld ms (%zu runs)\n",
                     static_cast<long long>(sorted[sorted.size() / 2]),
                     static_cast<long long>(sorted.back()), sorted.size());
    }
    std::fprintf(out, "time: %lld ms of runs, %lld ms wall\n", static_cast<long long>(m_engineMs),
                 static_cast<long long>(wallMs));
    std::vector<std::pair<std::int64_t, std::uint64_t>> slowest = m_runMs;
    const std::size_t shown = std::min<std::size_t>(slowest.size(), 5);
    // Sorting (ms, seed) pairs with greater puts the longest runs first, and breaks ties toward
    // the larger seed. At most five runs are shown, fewer if fewer ran.
    std::partial_sort(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(shown),
                      slowest.end(), std::greater<>());
    std::fprintf(out, "slowest runs:");
    for (std::size_t i = 0; i < shown; ++i) {
        std::fprintf(out, " seed %llu %lld ms%s",
                     static_cast<unsigned long long>(slowest[i].second),
                     static_cast<long long>(slowest[i].first), i + 1 < shown ? "," : "");
    }
    std::fprintf(out, "\n");

    if (!m_blindHoles.empty()) std::fprintf(out, "\ncompleted over a hole in a blind spot:\n");
    for (const Break& b : m_blindHoles) {
        std::fprintf(out, "  %s\n    replay: %s\n", b.line.c_str(), ReplayCommand(b.seed).c_str());
    }
    // When nothing broke, the summary ends after the blind holes.
    if (m_breaks.empty()) return;
    std::map<std::string, std::vector<std::uint64_t>> byKinds;
    // Groups seeds by their sorted kinds text, so the std::map prints the groups in alphabetical
    // order.
    for (const Break& b : m_breaks) byKinds[FaultKinds(b.faults)].push_back(b.seed);
    std::fprintf(out, "\nbroken runs by fault kinds:\n");
    for (const auto& [kindsText, seeds] : byKinds) {
        std::fprintf(out, "  %s: %zu, seeds", kindsText.c_str(), seeds.size());
        for (std::uint64_t seed : seeds)
            std::fprintf(out, " %llu", static_cast<unsigned long long>(seed));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\nbroken runs:\n");
    for (const Break& b : m_breaks) {
        std::fprintf(out, "  %s\n    replay: %s\n", b.line.c_str(), ReplayCommand(b.seed).c_str());
    }
}

}  // namespace campaign
