// rx300-fault-campaign: many whole simulated updates in a row, each against a unit with a mix of
// faults drawn from its seed, checking the updater's invariant on every run.
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "campaign/fault_draw.h"
#include "campaign/invariant.h"
#include "campaign/recoverability.h"
#include "campaign/report.h"
#include "campaign/simulated_update.h"
#include "campaign/worker_pool.h"

namespace {

constexpr int kExitHeld = 0;
constexpr int kExitBroken = 1;
// kExitUsage is returned only for a parse error; a help request exits through app.exit with its
// own status.
constexpr int kExitUsage = 2;

// Shortened so that a run takes about a second: the engine's time-outs are its test seam.
EngineTimings CampaignTimings() {
    // These values are also each option's default and the baseline that TimingArguments compares
    // against.
    EngineTimings t;
    t.identityTimeoutMs = 2000;
    t.eraseTimeoutMs = 2000;
    t.writeTimeoutMs = 40;
    t.endTimeoutMs = 2000;
    t.afterBeginPauseMs = 2;
    t.retryPauseMs = 2;
    return t;
}

// Binds an option name to an EngineTimings field through a pointer to member, so one table drives
// option setup, help text and the replay arguments.
struct TimingOption {
    const char* name;
    DWORD EngineTimings::*field;
    const char* what;
};
constexpr TimingOption kTimingOptions[] = {
    {"--identity-timeout", &EngineTimings::identityTimeoutMs, "wait for the Identity Reply"},
    {"--erase-timeout", &EngineTimings::eraseTimeoutMs, "wait for each erase's answer"},
    {"--write-timeout", &EngineTimings::writeTimeoutMs, "wait for each block's answer"},
    {"--end-timeout", &EngineTimings::endTimeoutMs, "wait for End Update's answer"},
    {"--after-begin-pause", &EngineTimings::afterBeginPauseMs, "pause after Begin Update"},
    {"--retry-pause", &EngineTimings::retryPauseMs, "pause before a resend"},
};

// The options that make a replay use these timings.
std::string TimingArguments(const EngineTimings& timings) {
    const EngineTimings defaults = CampaignTimings();
    std::string text;
    for (const TimingOption& option : kTimingOptions) {
        // Only fields changed from the campaign defaults are written: a lone --write-timeout 80
        // gives " --write-timeout 80".
        if (timings.*option.field != defaults.*option.field) {
            text += std::string(" ") + option.name + " " + std::to_string(timings.*option.field);
        }
    }
    return text;
}

void PrintTimings(const EngineTimings& t) {
    std::printf(
        "timings: identity %u ms, erase %u ms, write %u ms, end %u ms, after Begin Update %u ms, "
        "retry %u ms\n",
        t.identityTimeoutMs, t.eraseTimeoutMs, t.writeTimeoutMs, t.endTimeoutMs,
        t.afterBeginPauseMs, t.retryPauseMs);
}

// The engine appends to TEST_LOG.txt when the working directory holds one: the campaign's
// thousands of failures stay out of a log that belongs to someone else.
class CPrivateDirectory {
  public:
    CPrivateDirectory() {
        char pattern[] = "/tmp/rx300-campaign-XXXXXX";
        // mkdtemp replaces the XXXXXX with a unique name and creates the directory; if it fails,
        // the object stays empty and the working directory is left alone.
        if (mkdtemp(pattern) == nullptr) return;
        std::error_code ec;
        m_previous = std::filesystem::current_path(ec);
        m_path = pattern;
        // Errors are reported through ec and not acted on, so a failed change leaves runs in the
        // old directory.
        std::filesystem::current_path(m_path, ec);
    }
    ~CPrivateDirectory() {
        if (m_path.empty()) return;
        std::error_code ec;
        // The old directory is restored before the removal, so the process is never left inside a
        // deleted directory.
        std::filesystem::current_path(m_previous, ec);
        std::filesystem::remove_all(m_path, ec);
    }

  private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

campaign::Breach Verdict(const sim::Faults& faults, const campaign::Judgement& judgement,
                         const campaign::RunResult& result) {
    // A loss-only mix is held to the resend budget, and whether it must complete comes from the
    // result itself. Any other mix uses Judge's recoverable flag. A non-empty blindSpot selects
    // the blind-spot case in both.
    if (campaign::LossOnly(faults)) {
        return campaign::CheckLossInvariant(result, !judgement.blindSpot.empty());
    }
    return campaign::CheckInvariant(result, judgement.recoverable, !judgement.blindSpot.empty());
}

int Replay(std::uint64_t seed, const EngineTimings& timings) {
    // The mix is redrawn from the seed with the same write time-out, so it matches what a campaign
    // with these timings drew for that seed.
    const campaign::Mix mix =
        campaign::DrawMix(seed, static_cast<std::int32_t>(timings.writeTimeoutMs));
    const campaign::Judgement judgement = campaign::Judge(mix.faults, timings);
    std::printf("seed %llu: faults \"%s\"\n", static_cast<unsigned long long>(seed),
                mix.text.c_str());
    PrintTimings(timings);
    std::printf("recoverable: %s\n",
                judgement.recoverable ? "yes" : ("no, " + judgement.reason).c_str());
    if (!judgement.blindSpot.empty()) std::printf("blind spot: %s\n", judgement.blindSpot.c_str());
    // Flushed so the description is out before the run starts.
    std::fflush(stdout);
    // Only the run itself happens inside the private directory; the destructor restores the old
    // one when Replay returns.
    CPrivateDirectory directory;
    std::string summary;
    const campaign::RunResult result = campaign::RunSimulatedUpdate(mix.faults, timings, &summary);
    std::printf("outcome: %s%s after %lld ms\n", campaign::OutcomeName(result.outcome),
                result.hung ? " (hung, closed by the campaign)" : "",
                static_cast<long long>(result.elapsedMs));
    std::printf("status text says completed: %s\n", result.saidCompleted ? "yes" : "no");
    if (!result.error.empty()) std::printf("last error box: \"%s\"\n", result.error.c_str());
    std::printf("simulated unit:\n%s", summary.c_str());
    const campaign::Breach breach = Verdict(mix.faults, judgement, result);
    std::printf("invariant: %s\n", campaign::BreachText(breach));
    // A hole in a blind spot is printed as a breach but still exits 0.
    return campaign::BreaksInvariant(breach) ? kExitBroken : kExitHeld;
}

// Draws and judges each seed's mix without running it; the blind-spot column is printed only when
// Judge names one.
int List(std::uint64_t seedBase, std::size_t runs, const EngineTimings& timings) {
    for (std::size_t i = 0; i < runs; ++i) {
        const campaign::Mix mix =
            campaign::DrawMix(seedBase + i, static_cast<std::int32_t>(timings.writeTimeoutMs));
        const campaign::Judgement judgement = campaign::Judge(mix.faults, timings);
        std::printf(
            "%llu\t%s\t%s%s%s\n", static_cast<unsigned long long>(seedBase + i),
            judgement.recoverable ? "recoverable" : "not-recoverable", mix.text.c_str(),
            judgement.blindSpot.empty() ? "" : "\tblind spot: ", judgement.blindSpot.c_str());
    }
    return kExitHeld;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Runs whole simulated updates in this process, each against a unit with a mix of faults "
        "drawn from its seed (run i uses seed S+i), and checks on every run that \"Version "
        "update completed.\" comes only over a flash equal to its images, and that a run whose "
        "faults were all recoverable completes.",
        "rx300-fault-campaign"};
    std::size_t runs = 300;
    std::uint64_t seedBase = 0;
    std::uint64_t replaySeed = 0;
    int jobs = 1;
    bool quiet = false;
    bool list = false;
    EngineTimings timings = CampaignTimings();
    app.add_option("--runs", runs, "number of runs (default 300)")->check(CLI::PositiveNumber);
    auto* seedOption =
        app.add_option("--seed", seedBase, "seed of the first run (default: drawn and printed)");
    auto* replayOption = app.add_option("--replay", replaySeed,
                                        "run the one run of this seed and tell all about it");
    app.add_option("--jobs", jobs, "runs side by side, each in a child process (default 1)")
        ->check(CLI::Range(1, 16));
    app.add_flag("--quiet", quiet, "print only what ran and the summary");
    app.add_flag("--list", list,
                 "print each run's seed, whether it is recoverable and its faults, "
                 "without running it");
    for (const TimingOption& option : kTimingOptions) {
        app.add_option(option.name, timings.*option.field,
                       std::string("ms to ") + option.what + " (default " +
                           std::to_string(CampaignTimings().*option.field) + ")");
    }
    // A replay names its own seed, so --seed and --replay cannot be given together.
    replayOption->excludes(seedOption);
    app.footer(
        "Late and slow answers are drawn relative to the write time-out. A replay draws the "
        "same faults and timings; the threads' timing may still differ.\n"
        "Exit status: 0 the invariant held in every run, 1 it broke (or a run's process ended "
        "without a result), 2 bad options.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success covers a help request; app.exit prints the help and returns its status.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    // A replay takes precedence over --list and --runs.
    if (replayOption->count() > 0) return Replay(replaySeed, timings);
    // count() tells whether --seed was given, since 0 is a valid seed. A drawn base is printed in
    // the header below, so the campaign can be rerun with --seed.
    if (seedOption->count() == 0) seedBase = std::random_device{}();
    if (list) return List(seedBase, runs, timings);

    // For example, 300 runs from seed 1000 are shown as seeds 1000 to 1299.
    std::printf("rx300-fault-campaign: %zu runs, seeds %llu to %llu, %d job%s\n", runs,
                static_cast<unsigned long long>(seedBase),
                static_cast<unsigned long long>(seedBase + runs - 1), jobs, jobs == 1 ? "" : "s");
    PrintTimings(timings);
    std::fflush(stdout);

    // Made before the first run and removed only after main's return value is computed.
    CPrivateDirectory directory;
    std::vector<std::uint64_t> seeds;
    for (std::size_t i = 0; i < runs; ++i) seeds.push_back(seedBase + i);
    const auto writeMs = static_cast<std::int32_t>(timings.writeTimeoutMs);
    campaign::CReport report(stdout, quiet, runs, TimingArguments(timings));
    // Both run and judge take only a seed and redraw the mix from it, so each sees the same faults
    // for the same seed.
    auto run = [&](std::uint64_t seed) {
        return campaign::RunSimulatedUpdate(campaign::DrawMix(seed, writeMs).faults, timings);
    };
    auto judge = [&](std::uint64_t seed, const campaign::RunResult& result) {
        const campaign::Mix mix = campaign::DrawMix(seed, writeMs);
        campaign::Judgement judgement = campaign::Judge(mix.faults, timings);
        // For a loss-only mix the result decides recoverability, matching what CheckLossInvariant
        // uses for the verdict.
        if (campaign::LossOnly(mix.faults)) judgement.recoverable = result.lossesRecoverable;
        report.Add(seed, mix, judgement, result, Verdict(mix.faults, judgement, result));
    };

    const auto start = std::chrono::steady_clock::now();
    if (jobs == 1) {
        // With one job, every run happens in this process, one after another, each judged as soon
        // as it ends.
        for (std::uint64_t seed : seeds) judge(seed, run(seed));
    } else {
        std::vector<std::uint64_t> lost;
        std::string error;
        if (!campaign::RunInChildren(seeds, jobs, run, judge, &lost, &error)) {
            std::printf("%s\n", error.c_str());
            // Seeds that RunInChildren hands back as lost are reported as such, and the summary is
            // still printed.
            for (std::uint64_t seed : lost) report.Lost(seed);
        }
    }
    // The elapsed wall time covers every run, judging included.
    report.PrintSummary(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    return report.Failed() ? kExitBroken : kExitHeld;
}
