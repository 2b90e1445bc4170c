/*
 * Runs the end-to-end update cases that put rx300-sim and rx300-updater-cli side by side as child
 * processes. UpdateCases lists each case: the simulator's arguments, the CLI's exit code and error
 * text, its log lines, whether the flash ends verified, the messages the unit receives, a floor on
 * Write Blocks and fields of the simulator's report. CProgramsTest's Start helpers launch each
 * child with the suite's MidiEnv and keep it in `children`. RunUpdateCase starts a ready simulator
 * before the CLI, waits for the CLI to end, stops the simulator when the case fails, and then
 * checks both programs' output, the log and the dumped flash.
 */
#include "tests/e2e/programs_fixture.h"

#include <signal.h>

#include <fstream>
#include <iterator>

#include "resources/embedded_resources.h"

namespace e2e {

namespace {

using testing::HasSubstr;
using testing::Matcher;
using testing::MatchesRegex;
using testing::Not;

// The simulator prints a line starting "ready: " once it can be found.
bool IsReadyLine(const std::string& line) {
    return line.rfind("ready: ", 0) == 0;
}

// The whole file as bytes; a missing file gives an empty vector, which the size check then fails.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Message counts for a complete update. Write Blocks are left out because RunUpdateCase checks
// them on their own.
const std::map<std::string, long> kWholeUpdate = {
    {"identity-request", 1}, {"begin-update", 1}, {"erase-range", 4}, {"end-update", 1}};

}  // namespace

// Tests use the case's name when they print it.
void PrintTo(const UpdateCase& c, std::ostream* out) {
    *out << c.name;
}

// Each image's dump must have the embedded image's size; its contents must equal the image only
// when `equal` holds.
void ExpectDumpedRegions(const std::filesystem::path& folder, bool equal) {
    for (int id : {rx::kImageMain, rx::kImageSettings, rx::kImageData}) {
        const auto image = rx::EmbeddedImage(id);
        const std::vector<std::uint8_t> expected(image.begin(), image.end());
        const auto dumped = ReadFile(folder / (std::to_string(id) + ".bin"));
        ASSERT_EQ(dumped.size(), expected.size()) << "region of image " << id;
        EXPECT_EQ(dumped == expected, equal) << "region of image " << id;
    }
}

// Each case, in order: name, the simulator's arguments, the CLI's exit code, the error text, the
// log lines, verified flash, the messages received, the least number of Write Blocks, report
// fields, and, in the last case only, whether test images are allowed. Each CRC error adds one
// resent block to the floor: 486 + 6 for six errors.
std::vector<UpdateCase> UpdateCases() {
    // One model byte with any count beside it.
    const Matcher<const std::string&> only57 = MatchesRegex("0x57 \\([0-9]+\\)");
    const Matcher<const std::string&> only58 = MatchesRegex("0x58 \\([0-9]+\\)");
    return {
        {"Family57Completes",
         {"--family", "0x57"},
         0,
         nullptr,
         {},
         true,
         kWholeUpdate,
         486,
         {{"model bytes", only57}, {"crc errors", "0"}, {"host status answers", "none"}}},
        {"Family58Completes",
         {"--family", "0x58"},
         0,
         nullptr,
         {},
         true,
         kWholeUpdate,
         486,
         {{"model bytes", only58}, {"crc errors", "0"}}},
        {"NotInUpdateMode",
         {"--faults", "not-update-mode"},
         15,
         "Please use the firmware update mode.",
         {"Please use the firmware update mode."},
         false,
         {{"identity-request", 1}, {"begin-update", 1}},
         0,
         {{"model bytes", "0x57 (1)"}}},
        {"IllegalDevice",
         {"--family", "0x41"},
         14,
         "Illegal device connected.",
         {"Illegal device connected."},
         false,
         {{"identity-request", 1}},
         0,
         {{"model bytes", "none"}}},
        {"SilentUnit",
         {"--faults", "silent=identity"},
         13,
         "Time out error(1)",
         {"Midi out error."},
         false,
         {{"identity-request", 1}},
         0,
         {{"model bytes", "none"}}},
        {"CrcErrorsRecover",
         {"--faults", "crc=40:6"},
         0,
         nullptr,
         std::vector<std::string>(6, kCrcLog),
         true,
         kWholeUpdate,
         486 + 6,
         {{"crc errors", "6"}}},
        {"CrcErrorsExhaustTheRetries",
         {"--faults", "crc=3:7"},
         20,
         "Transfer error occurred.",
         std::vector<std::string>(7, kCrcLog),
         false,
         {{"identity-request", 1}, {"begin-update", 1}, {"erase-range", 2}},
         3 + 7,
         {{"crc errors", "7"}}},
        // The answer to block 20 comes after the host has given up on it and sent it again, so
        // two acknowledgements of block 20 arrive; block 21 is refused once. A host that took
        // the second one for block 21 would leave block 21 unwritten.
        {"LateAckIsNotTakenForTheNextBlock",
         {"--faults", "late-ack=20:1500,crc=21:1"},
         0,
         nullptr,
         {kCrcLog},
         true,
         kWholeUpdate,
         486 + 2,
         {{"crc errors", "1"}}},
        // Junk the unit (or a merging interface) puts before its Identity Reply: a SysEx that
        // never ends, one far longer than any reply, a note and a clock byte.
        {"JunkBeforeTheIdentityReply",
         {"--faults",
          "inject=truncated@identity,inject=oversize@identity,inject=note@identity,"
          "inject=clock@identity"},
         0,
         nullptr,
         {},
         true,
         kWholeUpdate,
         486,
         {{"crc errors", "0"}}},
        // The unit's own messages, each to be answered in the middle of the writes: the
        // Identity Reply must carry the unit's family, not the default 0x57.
        {"HostAnswersTheUnitMidUpdate",
         {"--family", "0x58", "--faults",
          "inject=identity-request@write:10,inject=begin-update@write:150,"
          "inject=unknown-command@write:300"},
         0,
         nullptr,
         {},
         true,
         {{"identity-request", 1},
          {"identity-reply", 1},
          {"status", 2},
          {"begin-update", 1},
          {"erase-range", 4},
          {"end-update", 1}},
         486,
         {{"host status answers", "0, 1"},
          {"host identity reply", "0x58"},
          {"model bytes", only58}}},
        // Without the variable, test images never leave the updater for a unit on a MIDI
        // system.
        {"TestImagesRefusedWithoutTheVariable",
         {},
         23,
         kTestImagesRefused,
         {},
         false,
         {},
         0,
         {{"received", "nothing"}, {"model bytes", "none"}},
         false},
    };
}

// std::map::merge keeps the keys already in `env`, so a caller's value wins over MidiEnv's for the
// same key. The child stays owned by `children`, so the returned pointer lasts as long as the
// fixture. A failed start records a failure and returns nullptr.
CChildProcess* CProgramsTest::Start(const std::string& program, std::vector<std::string> args,
                                    const std::filesystem::path& workDir,
                                    std::map<std::string, std::string> env) {
    CChildProcess::Launch launch;
    launch.program = program;
    launch.args = std::move(args);
    launch.workDir = workDir.string();
    launch.env = std::move(env);
    launch.env.merge(MidiEnv());
    auto child = std::make_unique<CChildProcess>();
    std::string error;
    if (!child->Start(launch, &error)) {
        ADD_FAILURE() << program << ": " << error;
        return nullptr;
    }
    children.push_back(std::move(child));
    return children.back().get();
}

CChildProcess* CProgramsTest::StartSim(std::vector<std::string> args,
                                       const std::filesystem::path& workDir) {
    CChildProcess* sim = Start(RX300_SIM_PROGRAM, std::move(args), workDir);
    // A simulator that is not ready in time stays in `children` but is not returned.
    if (sim != nullptr && !sim->WaitForLine(IsReadyLine, kReadyDeadline)) {
        ADD_FAILURE() << "rx300-sim did not get ready\n" << Describe(*sim, "rx300-sim");
        return nullptr;
    }
    return sim;
}

CChildProcess* CProgramsTest::StartCli(std::vector<std::string> args,
                                       const std::filesystem::path& workDir, bool allowTestImages,
                                       std::map<std::string, std::string> env) {
    // This is always set, and it replaces any value the caller put in `env`.
    env["RX300_ALLOW_TEST_IMAGES"] = allowTestImages ? "1" : "0";
    return Start(RX300_CLI_PROGRAM, std::move(args), workDir, std::move(env));
}

void CProgramsTest::RunUpdateCase(const UpdateCase& c, std::vector<std::string> simArgs,
                                  std::vector<std::string> cliArgs,
                                  std::map<std::string, std::string> cliEnv) {
    const auto simDir = folder.WorkDir("sim");
    const auto cliDir = folder.WorkDir("cli");
    // --once and the dump folder come before the case's own arguments.
    simArgs.insert(simArgs.end(), {"--once", "--dump", "dump"});
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    // The simulator is ready before the CLI starts, so the CLI can find it.
    CChildProcess* sim = StartSim(simArgs, simDir);
    ASSERT_NE(sim, nullptr);
    CChildProcess* cli = StartCli(cliArgs, cliDir, c.allowTestImages, std::move(cliEnv));
    ASSERT_NE(cli, nullptr);

    const auto cliEnd = cli->WaitForEnd(kRunDeadline);
    ASSERT_TRUE(cliEnd) << "the updater did not finish\n" << Describe(*cli, "rx300-updater-cli");
    if (c.cliExit != 0) {
        // A failed update never reaches End Update: the unit waits until it is stopped.
        sim->Signal(SIGTERM);
    }
    const auto simEnd = sim->WaitForEnd(kStopDeadline);
    ASSERT_TRUE(simEnd) << "rx300-sim did not end\n" << Describe(*sim, "rx300-sim");
    // Both programs' output is attached to every check below.
    const std::string context = Describe(*cli, "rx300-updater-cli") + Describe(*sim, "rx300-sim");

    EXPECT_TRUE(cliEnd->exited) << context;
    EXPECT_EQ(cliEnd->exitCode, c.cliExit) << context;
    // A null error means the case expects a completed update and no error line.
    if (c.error == nullptr) {
        EXPECT_THAT(cli->Stdout(), HasSubstr(kCompleted));
        EXPECT_THAT(cli->Stderr(), Not(HasSubstr("Error:")));
    } else {
        EXPECT_THAT(cli->Stderr(), HasSubstr(std::string("Error: ") + c.error + "\n"));
        EXPECT_THAT(cli->Stdout(), Not(HasSubstr(kCompleted)));
    }
    EXPECT_EQ(LogTexts(cliDir / "TEST_LOG.txt"), c.log);

    EXPECT_TRUE(simEnd->exited) << context;
    // The simulator exits 0 only when its flash was verified.
    EXPECT_EQ(simEnd->exitCode, c.verified ? 0 : 1) << context;
    const auto reports = SimReports(sim->Stdout());
    // Exactly one report: --once serves a single update.
    ASSERT_EQ(reports.size(), 1u) << context;
    const SimReport& report = reports.back();
    EXPECT_EQ(report.heading, c.verified ? "End Update 1 answered" : "stopped by SIGTERM");
    EXPECT_EQ(report.Field("flash"), c.verified ? "verified" : "differs") << context;
    auto received = report.received;
    // operator[] gives 0 when no Write Block came; it is then erased, so `received` compares
    // against the case's map without it.
    const long writeBlocks = received["write-block"];
    received.erase("write-block");
    EXPECT_EQ(received, c.received) << context;
    // A floor of 0 means no Write Block may arrive at all.
    if (c.minWriteBlocks == 0) {
        EXPECT_EQ(writeBlocks, 0) << context;
    } else {
        EXPECT_GE(writeBlocks, c.minWriteBlocks) << context;
    }
    for (const auto& [key, matcher] : c.fields) {
        EXPECT_THAT(report.Field(key), matcher) << key << "\n" << context;
    }
    // The dumps match the images exactly when the case ends verified, and differ otherwise.
    ExpectDumpedRegions(simDir / "dump", c.verified);
}

}  // namespace e2e
