// Whole updates across process boundaries: rx300-sim on its own JACK ports, rx300-updater-cli
// finding it by name, both over a private `jackd -d dummy`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "resources/build_info.h"
#include "tests/e2e/jack_programs_test.h"

namespace {

using namespace e2e;
using testing::HasSubstr;
using testing::Not;

using UpdateOverJack = CJackProgramsTest;

class UpdateCaseTest : public UpdateOverJack, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCaseTest, UpdaterAndUnitAgreeOnTheOutcome) {
    const UpdateCase& c = GetParam();
    if (!c.allowTestImages && !rx::CarriesTestImages()) {
        GTEST_SKIP() << "this build carries the unit's firmware: nothing is refused";
    }
    RunUpdateCase(c, {"--name", kUnitName}, {"--in", kUnitName, "--out", kUnitName});
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCaseTest, testing::ValuesIn(UpdateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit killed outright leaves JACK clients behind that never answer again, and jackd holds
// every other client up for some twenty client time-outs before it drops them: a short time-out
// keeps that wait short. The updater's own time-out per block is shorter still.
class UnitKilledOverJack : public UpdateOverJack {
  protected:
    static void SetUpTestSuite() { server = JackServer::Started(&startError, 2000); }
};

// A JACK server that stops serving mid-write (stalled, or stopped in a debugger) must not keep
// the updater from ending: Ctrl-C ends it within the bounds of a send and two closes, and the
// failure is said as a failure. The updater's clients die while the server cannot see it, so
// this server too gets the short client time-out.
class StalledServer : public UnitKilledOverJack {};

TEST_F(StalledServer, CtrlCEndsTheUpdater) {
    CChildProcess* sim = StartSim({"--name", kUnitName}, folder.WorkDir("sim"));
    ASSERT_NE(sim, nullptr);
    CChildProcess* cli = StartCli({"--in", kUnitName, "--out", kUnitName}, folder.WorkDir("cli"));
    ASSERT_NE(cli, nullptr);
    const bool writing = cli->WaitForLine(
        [](const std::string& line) { return line.rfind("[3/7] Data transmit", 0) == 0; },
        kRunDeadline);
    ASSERT_TRUE(writing) << Describe(*cli, "rx300-updater-cli");

    server->Signal(SIGSTOP);
    std::this_thread::sleep_for(500ms);
    cli->Signal(SIGINT);
    // Without bounds it would wait for the server for ever; the bounds allow some 6 s, the
    // rest is room for a loaded machine.
    const auto cliEnd = cli->WaitForEnd(60s);
    server->Signal(SIGCONT);
    ASSERT_TRUE(cliEnd) << Describe(*cli, "rx300-updater-cli");
    const std::string context = Describe(*cli, "rx300-updater-cli");
    EXPECT_EQ(cliEnd->exitCode, 130) << context;
    EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted))) << context;
    EXPECT_THAT(cli->Stderr(), HasSubstr("interrupted")) << context;
}

TEST_F(UnitKilledOverJack, MidWriteEndsInWriteTimeOut) {
    const auto cliDir = folder.WorkDir("cli");
    CChildProcess* sim =
        StartSim({"--name", kUnitName, "--faults", kMidWriteFaults}, folder.WorkDir("sim"));
    ASSERT_NE(sim, nullptr);
    CChildProcess* cli = StartCli({"--in", kUnitName, "--out", kUnitName}, cliDir);
    ASSERT_NE(cli, nullptr);
    const bool writing = cli->WaitForLine(
        [](const std::string& line) {
            return line.rfind("[3/7] Data transmit", 0) == 0 && line.find(" 20%") != line.npos;
        },
        kRunDeadline);
    ASSERT_TRUE(writing) << Describe(*cli, "rx300-updater-cli");

    sim->Signal(SIGKILL);
    const auto simEnd = sim->WaitForEnd(kStopDeadline);
    ASSERT_TRUE(simEnd);
    EXPECT_EQ(simEnd->signal, SIGKILL);
    // Gone without a word: no report, so no verdict on a flash that was half written.
    EXPECT_TRUE(SimReports(sim->Stdout()).empty()) << Describe(*sim, "rx300-sim");

    const auto cliEnd = cli->WaitForEnd(kRunDeadline);
    ASSERT_TRUE(cliEnd) << Describe(*cli, "rx300-updater-cli");
    const std::string context = Describe(*cli, "rx300-updater-cli");
    EXPECT_EQ(cliEnd->exitCode, 19) << context;
    EXPECT_THAT(cli->Stderr(), HasSubstr("Error: Time out error(2)\n"));
    EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted)));
    EXPECT_EQ(LogTexts(cliDir / "TEST_LOG.txt"),
              std::vector<std::string>{"(Write)Time Out Error."});
}

// Two units side by side, as on a service bench: each copy of the updater pre-selects its own
// unit by its instance number and neither hears the other's.
TEST_F(UpdateOverJack, TwoUnitsUpdateSideBySide) {
    const std::string names[2] = {kUnitName, kSecondUnitName};
    CChildProcess* sims[2] = {};
    CChildProcess* clis[2] = {};
    std::filesystem::path cliDirs[2];
    for (int i = 0; i < 2; ++i) {
        sims[i] = StartSim({"--name", names[i]}, folder.WorkDir("sim" + std::to_string(i + 1)));
        ASSERT_NE(sims[i], nullptr);
    }
    for (int i = 0; i < 2; ++i) {
        cliDirs[i] = folder.WorkDir("cli" + std::to_string(i + 1));
        clis[i] = StartCli({"--instance", std::to_string(i + 1)}, cliDirs[i]);
        ASSERT_NE(clis[i], nullptr);
    }
    for (int i = 0; i < 2; ++i) {
        const auto end = clis[i]->WaitForEnd(kRunDeadline);
        ASSERT_TRUE(end) << Describe(*clis[i], "rx300-updater-cli");
        const std::string context = Describe(*clis[i], "rx300-updater-cli");
        EXPECT_EQ(end->exitCode, 0) << context;
        const std::string quoted = "\"" + names[i] + "\"";
        EXPECT_THAT(clis[i]->Stdout(), HasSubstr(" " + quoted + ", MIDI OUT ")) << context;
        EXPECT_THAT(clis[i]->Stdout(), HasSubstr(" " + quoted + "\n")) << context;
        EXPECT_THAT(clis[i]->Stdout(), HasSubstr(kCompleted)) << context;
        EXPECT_TRUE(LogTexts(cliDirs[i] / "TEST_LOG.txt").empty());
    }
    for (int i = 0; i < 2; ++i) {
        sims[i]->Signal(SIGTERM);
        const auto end = sims[i]->WaitForEnd(kStopDeadline);
        ASSERT_TRUE(end);
        const std::string context = Describe(*sims[i], "rx300-sim");
        EXPECT_TRUE(end->exited) << context;
        EXPECT_EQ(end->exitCode, 0) << context;
        const auto reports = SimReports(sims[i]->Stdout());
        ASSERT_EQ(reports.size(), 2u) << context;
        EXPECT_EQ(reports[0].heading, "End Update 1 answered");
        EXPECT_EQ(reports[0].Field("flash"), "verified") << context;
        EXPECT_EQ(reports[1].heading, "stopped by SIGTERM");
        EXPECT_EQ(reports[1].Received("identity-request"), 1) << context;
        EXPECT_EQ(reports[1].Received("end-update"), 1) << context;
        EXPECT_EQ(reports[1].Field("flash"), "verified") << context;
    }
}

}  // namespace
