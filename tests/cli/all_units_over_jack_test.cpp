// --all across process boundaries: rx300-sim units of the same name on a private JACK server,
// each updated by a copy of rx300-updater-cli that the first one starts and watches. One unit
// exhausts its retries; the others complete, and the status and the table say so. Ctrl-C stops
// every copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <regex>
#include <sstream>

#include "tests/e2e/jack_programs_test.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr auto kRunDeadline = 300s;
constexpr auto kStopDeadline = 120s;
constexpr char kUnitName[] = "TAVO RX Series";
constexpr char kCompleted[] = "Version update completed.";
constexpr char kCrcLog[] = "(CRC)Transfer error occurred.";

// A line of the table --all ends with.
struct Row {
    int instance;
    std::string ports;
    std::string result;
    int exit;
};

std::vector<Row> SummaryRows(const std::string& out) {
    std::vector<Row> rows;
    const std::regex row(R"( +([0-9]+)  (".*?")  +(.*?) +([0-9]+)  [0-9]+\.[0-9][0-9] s)");
    std::istringstream in(out.substr(out.find("\nunit  ports") + 1));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            rows.push_back({std::stoi(m[1]), m[2], m[3], std::stoi(m[4])});
        }
    }
    return rows;
}

class AllUnitsOverJack : public CJackProgramsTest {
  protected:
    // Every copy that --all starts reads it from the environment.
    std::map<std::string, std::string> MidiEnv() const override {
        auto env = CJackProgramsTest::MidiEnv();
        env["RX300_ALLOW_TEST_IMAGES"] = "1";
        return env;
    }

    // Units of one name, listed as "NAME", "NAME (2)", ...; null when one did not start.
    std::vector<CChildProcess*> StartUnits(const std::vector<std::vector<std::string>>& args) {
        std::vector<CChildProcess*> sims;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::vector<std::string> simArgs = {"--name", kUnitName};
            simArgs.insert(simArgs.end(), args[i].begin(), args[i].end());
            CChildProcess* sim = StartSim(simArgs, folder.WorkDir("sim" + std::to_string(i + 1)));
            if (sim == nullptr) {
                return {};
            }
            sims.push_back(sim);
        }
        return sims;
    }

    // The report rx300-sim printed last, after `signal` if it is still running.
    e2e::SimReport StopUnit(CChildProcess* sim, int signal) {
        if (!sim->WaitForEnd(0s)) {
            sim->Signal(signal);
        }
        const auto end = sim->WaitForEnd(kStopDeadline);
        EXPECT_TRUE(end) << Describe(*sim, "rx300-sim");
        const auto reports = e2e::SimReports(sim->Stdout());
        return reports.empty() ? e2e::SimReport{} : reports.back();
    }
};

TEST_F(AllUnitsOverJack, EveryUnitIsUpdatedAndTheOneThatFailsSetsTheStatus) {
    const auto sims = StartUnits({{"--once"}, {"--once", "--faults", "crc=40:7"}, {"--once"}});
    ASSERT_EQ(sims.size(), 3u);
    const auto cliDir = folder.WorkDir("cli");
    CChildProcess* all = Start(RX300_CLI_PROGRAM, {"--all"}, cliDir);
    ASSERT_NE(all, nullptr);
    const auto end = all->WaitForEnd(kRunDeadline);
    ASSERT_TRUE(end) << Describe(*all, "rx300-updater-cli --all");
    const std::string context = Describe(*all, "rx300-updater-cli --all");
    EXPECT_TRUE(end->exited) << context;
    EXPECT_EQ(end->exitCode, 20) << context;

    const auto rows = SummaryRows(all->Stdout());
    ASSERT_EQ(rows.size(), 3u) << context;
    int failed = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string name =
            i == 0 ? kUnitName : std::string(kUnitName) + " (" + std::to_string(i + 1) + ")";
        EXPECT_EQ(rows[i].instance, i + 1) << context;
        EXPECT_EQ(rows[i].ports, "\"" + name + "\"") << context;
        const std::string prefix = "unit " + std::to_string(i + 1) + ": ";
        if (rows[i].exit == 0) {
            EXPECT_EQ(rows[i].result, kCompleted) << context;
            EXPECT_THAT(all->Stdout(), HasSubstr(prefix + kCompleted + "\n")) << context;
        } else {
            failed = i + 1;
            EXPECT_EQ(rows[i].result, "Transfer error occurred.") << context;
            EXPECT_EQ(rows[i].exit, 20) << context;
            EXPECT_THAT(all->Stdout(),
                        testing::ContainsRegex(prefix + "\\[3/7\\] failed at 81920 / 262144 "
                                                        "after [0-9.]+ s: Transfer error "
                                                        "occurred\\.\n"))
                << context;
        }
    }
    EXPECT_NE(failed, 0) << context;
    // Every copy appends to the one TEST_LOG.txt of the working folder.
    EXPECT_EQ(e2e::LogTexts(cliDir / "TEST_LOG.txt"), std::vector<std::string>(7, kCrcLog));

    for (int i = 0; i < 3; ++i) {
        const e2e::SimReport report = StopUnit(sims[i], SIGTERM);
        EXPECT_EQ(report.Field("flash"), i == 1 ? "differs" : "verified")
            << Describe(*sims[i], "rx300-sim");
    }
}

TEST_F(AllUnitsOverJack, CtrlCStopsEveryUnitsUpdate) {
    const auto sims = StartUnits({{}, {}});
    ASSERT_EQ(sims.size(), 2u);
    CChildProcess* all = Start(RX300_CLI_PROGRAM, {"--all"}, folder.WorkDir("cli"));
    ASSERT_NE(all, nullptr);
    for (const std::string unit : {"unit 1: [3/7] Data transmit", "unit 2: [3/7] Data transmit"}) {
        // The table's heading: it has ended, and never will write.
        ASSERT_TRUE(all->WaitForLine(
            [&unit](const std::string& line) {
                return line.rfind(unit, 0) == 0 || line.rfind("unit  ports", 0) == 0;
            },
            kRunDeadline))
            << Describe(*all, "rx300-updater-cli --all");
        ASSERT_THAT(all->Stdout(), HasSubstr(unit)) << Describe(*all, "rx300-updater-cli --all");
    }
    // As a terminal's Ctrl-C: to the whole process group, the copies included.
    all->Signal(SIGINT);
    const auto end = all->WaitForEnd(kStopDeadline);
    ASSERT_TRUE(end) << Describe(*all, "rx300-updater-cli --all");
    const std::string context = Describe(*all, "rx300-updater-cli --all");
    EXPECT_EQ(end->exitCode, 130) << context;
    const auto rows = SummaryRows(all->Stdout());
    ASSERT_EQ(rows.size(), 2u) << context;
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, "interrupted") << context;
        EXPECT_EQ(row.exit, 130) << context;
    }
    EXPECT_THAT(all->Stdout(), testing::Not(HasSubstr(kCompleted))) << context;
    EXPECT_THAT(all->Stderr(), HasSubstr("interrupted")) << context;
    for (CChildProcess* sim : sims) {
        EXPECT_EQ(StopUnit(sim, SIGTERM).Field("flash"), "differs") << Describe(*sim, "rx300-sim");
    }
}

}  // namespace
