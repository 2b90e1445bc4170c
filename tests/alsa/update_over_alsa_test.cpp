// The programs over the kernel's ALSA sequencer, as a USB unit reaches them on Linux: rx300-sim on
// sequencer ports of its own and behind a raw MIDI device (snd-virmidi), rx300-updater-cli finding
// it by name. These need the sound modules (snd-seq, snd-seq-dummy, snd-virmidi), which `make
// test-alsa` loads in a guest machine; elsewhere they are skipped.
#include <alsa/asoundlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "resources/build_info.h"
#include "tests/alsa/alsa_programs_test.h"

namespace {

using namespace e2e;
using testing::HasSubstr;
using testing::Not;

// snd-virmidi's first device: the kernel turns the bytes written to it into events of the
// sequencer client "Virtual Raw MIDI 0-0", as snd-usb-audio does for a USB unit.
constexpr char kRawDevice[] = "/dev/snd/midiC0D0";
constexpr char kRawPortName[] = "Virtual Raw MIDI 0-0";
// The program takes the kernel's port for a device's and waits for the wire after every send:
// 320 us a byte make 6 minutes of a whole update, so these tests shorten the byte.
constexpr char kShortWireUs[] = "10";

class UpdateOverAlsa : public CAlsaProgramsTest {
  protected:
    // rx300-sim and an update of it, once the update writes its first image (20% of the
    // row, "[3/7] Data transmit ... 20%"); false when either did not get there.
    bool StartUpdateUntilWriting(CChildProcess** sim, CChildProcess** cli,
                                 const std::filesystem::path& cliDir) {
        *sim = StartSim({"--name", kUnitName, "--faults", kMidWriteFaults}, folder.WorkDir("sim"));
        *cli =
            *sim == nullptr ? nullptr : StartCli({"--in", kUnitName, "--out", kUnitName}, cliDir);
        if (*cli == nullptr) {
            return false;
        }
        const bool writing = (*cli)->WaitForLine(
            [](const std::string& line) {
                return line.rfind("[3/7] Data transmit", 0) == 0 && line.find(" 20%") != line.npos;
            },
            kRunDeadline);
        EXPECT_TRUE(writing) << Describe(**cli, "rx300-updater-cli");
        return writing;
    }
};

class SequencerCase : public UpdateOverAlsa, public testing::WithParamInterface<UpdateCase> {};

TEST_P(SequencerCase, UpdaterAndUnitAgreeOnTheOutcome) {
    const UpdateCase& c = GetParam();
    if (!c.allowTestImages && !rx::CarriesTestImages()) {
        GTEST_SKIP() << "this build carries the unit's firmware: nothing is refused";
    }
    RunUpdateCase(c, {"--name", kUnitName}, {"--in", kUnitName, "--out", kUnitName});
}

INSTANTIATE_TEST_SUITE_P(Alsa, SequencerCase, testing::ValuesIn(UpdateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit speaking bytes through a raw MIDI device, as a USB unit does (what it queued during
// one USB frame leaves together) or, with --wire, one behind a DIN interface: the kernel parses
// its stream, junk and all, into the events of a kernel port, as it does a USB device's.
class RawMidiUnit : public UpdateOverAlsa {
  protected:
    void SetUp() override {
        UpdateOverAlsa::SetUp();
        if (!IsSkipped() && ::access(kRawDevice, R_OK | W_OK) != 0) {
            GTEST_SKIP() << kRawDevice << " is missing: load snd-virmidi";
        }
    }
    static std::vector<std::string> CliArgs() {
        return {"--in", kRawPortName, "--out", kRawPortName};
    }
    static std::map<std::string, std::string> CliEnv() {
        return {{"RX300_TEST_WIRE_US", kShortWireUs}};
    }
};

class RawMidiCase : public RawMidiUnit, public testing::WithParamInterface<UpdateCase> {};

std::vector<UpdateCase> RawMidiCases() {
    std::vector<UpdateCase> cases;
    for (const UpdateCase& c : UpdateCases()) {
        for (const char* name :
             {"Family57Completes", "CrcErrorsExhaustTheRetries", "LateAckIsNotTakenForTheNextBlock",
              "JunkBeforeTheIdentityReply", "HostAnswersTheUnitMidUpdate"}) {
            if (std::string(c.name) == name) {
                cases.push_back(c);
            }
        }
    }
    return cases;
}

TEST_P(RawMidiCase, UpdaterAndUnitAgreeOnTheOutcome) {
    RunUpdateCase(GetParam(), {"--rawmidi", kRawDevice}, CliArgs(), CliEnv());
}

INSTANTIATE_TEST_SUITE_P(Alsa, RawMidiCase, testing::ValuesIn(RawMidiCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawMidiUnit, BehindADinWireCompletes) {
    RunUpdateCase(UpdateCases().front(), {"--rawmidi", kRawDevice, "--wire"}, CliArgs(), CliEnv());
}

// A burst of junk with the Identity Reply in one USB frame: a 9,000-byte SysEx comes as some 36
// events of 256 bytes, past the kernel's default input pool of a client, and an overrun empties
// the client's queue, the reply with it. Whether the reader was quick enough is a race, so the
// exchange is played several times; each must reach the unit's refusal of the update mode.
TEST_F(RawMidiUnit, JunkBurstNeverHidesTheIdentityReply) {
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "round" + std::to_string(round);
        CChildProcess* sim =
            StartSim({"--rawmidi", kRawDevice, "--faults",
                      "inject=truncated@identity,inject=oversize@identity,inject=note@identity,"
                      "inject=clock@identity,not-update-mode"},
                     folder.WorkDir("sim-" + name));
        ASSERT_NE(sim, nullptr);
        CChildProcess* cli = StartCli(CliArgs(), folder.WorkDir("cli-" + name), true, CliEnv());
        ASSERT_NE(cli, nullptr);
        const auto end = cli->WaitForEnd(kRunDeadline);
        ASSERT_TRUE(end) << Describe(*cli, "rx300-updater-cli");
        EXPECT_EQ(end->exitCode, 15) << name << "\n" << Describe(*cli, "rx300-updater-cli");
        sim->Signal(SIGTERM);
        ASSERT_TRUE(sim->WaitForEnd(kStopDeadline));
        children.clear();
    }
}

// Three units of one name, as three of the same product on one bench: listed "NAME", "NAME (2)",
// "NAME (3)", and --all updates each through a copy of its own.
TEST_F(UpdateOverAlsa, AllUpdatesThreeUnitsOfOneName) {
    CChildProcess* sims[3] = {};
    for (int i = 0; i < 3; ++i) {
        sims[i] = StartSim({"--name", kUnitName, "--once"},
                           folder.WorkDir("sim" + std::to_string(i + 1)));
        ASSERT_NE(sims[i], nullptr);
    }
    CChildProcess* list = StartCli({"--list"}, folder.WorkDir("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->WaitForEnd(kRunDeadline));
    for (const char* name :
         {"  TAVO RX Series\n", "  TAVO RX Series (2)\n", "  TAVO RX Series (3)\n"}) {
        EXPECT_THAT(list->Stdout(), HasSubstr(name)) << Describe(*list, "--list");
    }

    CChildProcess* all = StartCli({"--all"}, folder.WorkDir("all"));
    ASSERT_NE(all, nullptr);
    const auto end = all->WaitForEnd(kRunDeadline);
    ASSERT_TRUE(end) << Describe(*all, "--all");
    EXPECT_EQ(end->exitCode, 0) << Describe(*all, "--all");
    for (CChildProcess* sim : sims) {
        const auto simEnd = sim->WaitForEnd(kStopDeadline);
        ASSERT_TRUE(simEnd) << Describe(*sim, "rx300-sim");
        EXPECT_EQ(simEnd->exitCode, 0) << Describe(*sim, "rx300-sim");
        const auto reports = SimReports(sim->Stdout());
        ASSERT_EQ(reports.size(), 1u) << Describe(*sim, "rx300-sim");
        EXPECT_EQ(reports[0].Field("flash"), "verified");
    }
}

TEST_F(UpdateOverAlsa, CtrlCMidWriteStopsTheRun) {
    CChildProcess* sim = nullptr;
    CChildProcess* cli = nullptr;
    ASSERT_TRUE(StartUpdateUntilWriting(&sim, &cli, folder.WorkDir("cli")));
    cli->Signal(SIGINT);
    const auto end = cli->WaitForEnd(60s);
    ASSERT_TRUE(end) << Describe(*cli, "rx300-updater-cli");
    EXPECT_EQ(end->exitCode, 130) << Describe(*cli, "rx300-updater-cli");
    EXPECT_THAT(cli->Stderr(), HasSubstr("interrupted"));
    EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted)));
}

// The unit's client vanishes (unplugged, or its process killed): its ports go from the sequencer
// and the updater's sends reach no one.
TEST_F(UpdateOverAlsa, UnitThatVanishesMidWriteEndsInWriteTimeOut) {
    const auto cliDir = folder.WorkDir("cli");
    CChildProcess* sim = nullptr;
    CChildProcess* cli = nullptr;
    ASSERT_TRUE(StartUpdateUntilWriting(&sim, &cli, cliDir));
    sim->Signal(SIGKILL);
    ASSERT_TRUE(sim->WaitForEnd(kStopDeadline));

    const auto end = cli->WaitForEnd(kRunDeadline);
    ASSERT_TRUE(end) << Describe(*cli, "rx300-updater-cli");
    EXPECT_EQ(end->exitCode, 19) << Describe(*cli, "rx300-updater-cli");
    EXPECT_THAT(cli->Stderr(), HasSubstr("Error: Time out error(2)\n"));
    EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted)));
    EXPECT_EQ(LogTexts(cliDir / "TEST_LOG.txt"),
              std::vector<std::string>{"(Write)Time Out Error."});
}

// Each thread's state and kernel stack, as /proc shows them to root.
std::string KernelState(pid_t pid) {
    std::string text;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        for (const char* file : {"stat", "wchan", "stack"}) {
            std::ifstream in(task.path() / file);
            text += task.path().filename().string() + " " + file + ": " +
                    std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
    }
    return text.empty() ? "no /proc entry" : text;
}

// A unit that stops reading (stopped, hung): its input fills and the sequencer holds the
// updater's sends. Each send fails within its bound, so the run fails on its own; and Ctrl-C ends
// the program within a few seconds even then.
class StoppedReader : public UpdateOverAlsa,
                      public testing::WithParamInterface<bool /*interrupt*/> {};

TEST_P(StoppedReader, RunFailsWithinItsBounds) {
    const bool interrupt = GetParam();
    CChildProcess* sim = nullptr;
    CChildProcess* cli = nullptr;
    ASSERT_TRUE(StartUpdateUntilWriting(&sim, &cli, folder.WorkDir("cli")));
    sim->Signal(SIGSTOP);
    // Long enough for the unit's input to fill behind the sends that go on.
    std::this_thread::sleep_for(3s);
    const auto stoppedAt = std::chrono::steady_clock::now();
    if (interrupt) {
        cli->Signal(SIGINT);
    }
    // 7 tries of a block, each bounded; Ctrl-C: one send's bound and the closes, plus room for
    // an emulated machine.
    const auto end = cli->WaitForEnd(interrupt ? 30s : 120s);
    const auto took = std::chrono::steady_clock::now() - stoppedAt;
    sim->Signal(SIGCONT);
    // The unit, reading again, must end as any other: a process stuck in the kernel would hang
    // the test's clean-up, so its state and kernel stacks are shown instead.
    sim->Signal(SIGTERM);
    if (!sim->WaitForEnd(60s)) {
        ADD_FAILURE() << "rx300-sim did not end on SIGTERM after SIGCONT:\n"
                      << KernelState(sim->Pid());
    }
    ASSERT_TRUE(end) << Describe(*cli, "rx300-updater-cli");
    const std::string context = Describe(*cli, "rx300-updater-cli");
    std::printf("ended %.1f s after the %s\n", std::chrono::duration<double>(took).count(),
                interrupt ? "Ctrl-C" : "unit stopped reading");
    EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted))) << context;
    if (interrupt) {
        EXPECT_EQ(end->exitCode, 130) << context;
    } else {
        EXPECT_NE(end->exitCode, 0) << context;
        EXPECT_NE(end->exitCode, 130) << context;
        EXPECT_THAT(cli->Stderr(), HasSubstr("Error: ")) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Alsa, StoppedReader, testing::Bool(),
                         [](const auto& info) { return info.param ? "CtrlC" : "OnItsOwn"; });

}  // namespace
