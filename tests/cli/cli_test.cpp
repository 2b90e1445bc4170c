// rx300-updater-cli as a user runs it: options, exit status, texts, log, Ctrl-C. The simulated
// unit runs inside the program (--simulate), so no MIDI system is needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/json_text.h"
#include "engine/flash_plan.h"
#include "resources/build_info.h"
#include "tests/e2e/child_process.h"
#include "tests/engine/log_dir.h"

namespace {

using namespace std::chrono_literals;

// What one run of the program left behind; exitCode stays -1 when the child did not exit normally,
// so any comparison with a real status fails instead of matching a default.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each test gets its own ScopedLogDir, and every child it starts is given that directory's path,
// so LogTexts sees only what this test's runs wrote.
class CliTest : public ::testing::Test {
  protected:
    // Starts the program, waits up to two minutes, and returns its status and both streams.
    // RX300_MIDI=virtual is added with emplace, which keeps a value the caller already put under
    // that key. A failed start or a run that does not exit records a test failure but still
    // returns, with exitCode -1.
    Result Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        CChildProcess child;
        env.emplace("RX300_MIDI", "virtual");
        std::string error;
        EXPECT_TRUE(child.Start({RX300_CLI, std::move(args), m_dir.Path().string(), env}, &error))
            << error;
        auto end = child.WaitForEnd(120s);
        EXPECT_TRUE(end && end->exited) << Describe(child, "rx300-updater-cli");
        // When WaitForEnd gave nothing or the child did not exit normally, -1 stands in the
        // status; the streams are returned either way for the failure message.
        return {end && end->exited ? end->exitCode : -1, child.Stdout(), child.Stderr()};
    }
    std::vector<std::string> LogTexts() const { return m_dir.Texts(); }

    // Shared by every run of one test, so a test that runs the program several times sees the log
    // lines of earlier runs unless it truncates TEST_LOG.txt first.
    ScopedLogDir m_dir;
};

// A plain substring test; an empty part always matches, since find gives 0 for it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --help must name every option, the exit-status heading and some of its entries, and exit 0;
// --version alone must also exit 0.
TEST_F(CliTest, HelpDocumentsTheOptionsAndEveryExitStatus) {
    const auto r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* part : {"--in", "--out", "--instance", "--list", "--simulate", "--timing",
                             "--json", "--all", "--version", "Exit status", "130",
                             "Time out error(2)", "23", "RX300_ALLOW_TEST_IMAGES=1"}) {
        // The part is streamed so a failure names which text was missing.
        EXPECT_TRUE(Contains(r.out, part)) << part;
    }
    EXPECT_EQ(Run({"--version"}).exitCode, 0);
}

// A fault-free simulated update: status 0, nothing on stderr, and an empty log, since a completed
// run writes no log line.
TEST_F(CliTest, SimulatedUpdateCompletesAndTheUnitVerifiesItsFlash) {
    const auto r = Run({"--simulate"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Version update completed.")) << r.out;
    // Row 3's start line shows 0 of 262144 bytes, the size of the image written in that row.
    EXPECT_TRUE(Contains(r.out, "[3/7] Data transmit  0 / 262144 ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "flash: verified")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(LogTexts().empty());
}

// The round trip goes to stderr, so that stdout reads the same with and without it.
TEST_F(CliTest, TimingPrintsTheRoundTripLineOnStderrAlone) {
    const auto r = Run({"--simulate", "--timing"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "flash: verified")) << r.out;
    EXPECT_FALSE(Contains(r.out, "round trip")) << r.out;
    // MatchesRegex must match the whole of stderr, trailing newline included, so any second line
    // on stderr fails it.
    EXPECT_THAT(r.err, testing::MatchesRegex("round trip per Write Block: median [0-9]+\\.[0-9] "
                                             "ms, 99th percentile [0-9]+\\.[0-9] ms \\([0-9]+ "
                                             "answers\\)\n"));
}

// The simulated unit is inside the process: test images need no variable for it.
TEST_F(CliTest, SimulatedUnitNeedsNoVariableAndTheImagesLineComesFirst) {
    // RX300_ALLOW_TEST_IMAGES is set to 0 so that the run proves the simulated unit updates
    // without it.
    const auto r = Run({"--simulate"}, {{"RX300_ALLOW_TEST_IMAGES", "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Takes stdout up to and including its first newline; with no newline, find gives npos, npos +
    // 1 wraps to 0, the substring is empty and the check fails.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), rx::FirmwareImagesLine() + "\n") << r.out;
    EXPECT_TRUE(Contains(r.out, "flash: verified")) << r.out;
    EXPECT_EQ(r.err, "");
}

// Splits on newlines and drops them; a last line without a newline is kept, text ending in a
// newline gives no empty last element, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// What a log shows of each row of the flash plan: a line when it starts, the tenths of a long
// write row, a line when it ends; each with its own row's counter and activity.
TEST_F(CliTest, PlainOutputGivesEachRowAStartAndAnEndLine) {
    const auto r = Run({"--simulate"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // The expected output is 3 opening lines, 7 start and 7 end lines, 18 tenths lines and at
    // least 2 closing lines, 37 in all, which fits under 40.
    EXPECT_LE(lines.size(), 40u) << r.out;
    // The second line names both chosen ports, the third opens row 0 with the unit family.
    EXPECT_EQ(lines[1], "MIDI IN 0 \"TAVO RX Series\", MIDI OUT 0 \"TAVO RX Series\"");
    EXPECT_EQ(lines[2], "[0/7] Begin Update to unit family 0x57: Erasing Flash memory.");

    // Every end line closes with a duration of two decimals, such as 0.37 s.
    const std::string seconds = "[0-9]+\\.[0-9][0-9] s";
    // start and end are regexes for the text after the row tag; tenths counts the 10% to 90%
    // progress lines printed between them.
    struct Expected {
        std::string start;
        std::string end;
        int tenths;
    };
    // The seven rows in plan order, each write preceded by an erase of the same range; only the
    // 262144- and 720896-byte writes print tenths, the 12288-byte write prints none.
    const Expected rows[] = {
        {"Erasing Flash memory\\.  0x0EF000 \\+0x001000", "erased 0x0EF000 \\+0x001000 in ", 0},
        {"Erasing Flash memory\\.  0x000000 \\+0x040000", "erased 0x000000 \\+0x040000 in ", 0},
        {"Data transmit  0 / 262144   image 136 to 0x000000 \\+0x040000",
         "written: image 136 to 0x000000 \\+0x040000, 262144 bytes in ", 9},
        {"Erasing Flash memory\\.  0x3FD000 \\+0x003000", "erased 0x3FD000 \\+0x003000 in ", 0},
        {"Data transmit  0 / 12288   image 133 to 0x3FD000 \\+0x003000",
         "written: image 133 to 0x3FD000 \\+0x003000, 12288 bytes in ", 0},
        {"Erasing Flash memory\\.  0x040000 \\+0x0B0000", "erased 0x040000 \\+0x0B0000 in ", 0},
        {"Data transmit  0 / 720896   image 129 to 0x040000 \\+0x0B0000",
         "written: image 129 to 0x040000 \\+0x0B0000, 720896 bytes in ", 9},
    };
    // Rows start right after the three opening lines.
    std::size_t at = 3;
    for (int row = 1; row <= 7; ++row) {
        const Expected& e = rows[row - 1];
        // Brackets are escaped so they match literally, e.g. \[3/7\] for row 3.
        const std::string tag = "\\[" + std::to_string(row) + "/7\\] ";
        ASSERT_LT(at, lines.size()) << r.out;
        EXPECT_THAT(lines[at++], testing::MatchesRegex(tag + e.start)) << r.out;
        for (int tenth = 1; tenth <= e.tenths; ++tenth) {
            ASSERT_LT(at, lines.size()) << r.out;
            const std::string& line = lines[at++];
            // Only rows 3 and 7 have tenths, so any row other than 3 that gets here is row 7 with
            // 720896 bytes.
            const std::string size = row == 3 ? "262144" : "720896";
            // The tenth t reads t*10 percent, so row 3 prints 10% through 90%; the byte counter is
            // only required to be a number.
            EXPECT_THAT(line, testing::MatchesRegex(tag + "Data transmit  [0-9]+ / " + size +
                                                    "   " + std::to_string(tenth * 10) + "%"))
                << r.out;
        }
        ASSERT_LT(at, lines.size()) << r.out;
        EXPECT_THAT(lines[at++], testing::MatchesRegex(tag + e.end + seconds)) << r.out;
    }
    ASSERT_LT(at, lines.size()) << r.out;
    // After the seventh end line come the completion text and then the simulated unit's report.
    EXPECT_EQ(lines[at++], "Version update completed.");
    ASSERT_LT(at, lines.size()) << r.out;
    // rfind from position 0 tests for a prefix.
    EXPECT_EQ(lines[at].rfind("Simulated unit: received: ", 0), 0u) << r.out;
    EXPECT_THAT(lines.back(), testing::EndsWith("; flash: verified"));
}

// faults is the text after --simulate=; log is the list of TEST_LOG.txt lines expected in order,
// empty when the outcome writes none.
struct FailureCase {
    const char* faults;
    int exitCode;
    const char* error;
    std::vector<std::string> log;
    // The line that ends the plain output's last row, before the simulated unit's report.
    const char* failedLine;
};

TEST_F(CliTest, EachFailureHasItsExitStatusTextAndLog) {
    // The faults stop the run at different points: the first three in row 0 before any erase,
    // erase-refuse in row 1, and flash-error in row 3 after 6144 of 262144 bytes, which also
    // leaves seven identical log lines.
    const FailureCase cases[] = {
        {"family=0x41",
         14,
         "Illegal device connected.",
         {"Illegal device connected."},
         "\\[0/7\\] failed after [0-9.]+ s: Illegal device connected\\."},
        {"not-update-mode",
         15,
         "Please use the firmware update mode.",
         {"Please use the firmware update mode."},
         "\\[0/7\\] failed after [0-9.]+ s: Please use the firmware update mode\\."},
        {"begin-status=2",
         16,
         "Transfer error occurred.",
         {},
         "\\[0/7\\] failed after [0-9.]+ s: Transfer error occurred\\."},
        {"erase-refuse=0:7",
         18,
         "Transfer error occurred.",
         {"(Erase)Time Out Error."},
         "\\[1/7\\] failed after [0-9.]+ s: Transfer error occurred\\."},
        {"flash-error=3:7", 20, "Transfer error occurred.",
         std::vector<std::string>(7, "(Flash Write)Transfer error occurred."),
         "\\[3/7\\] failed at 6144 / 262144 after [0-9.]+ s: Transfer error occurred\\."},
    };
    for (const auto& c : cases) {
        // Truncates the shared log so this case sees only its own lines; the unnamed stream closes
        // at the end of the statement, before the run starts.
        std::ofstream(m_dir.Path() / "TEST_LOG.txt", std::ios::trunc);
        const auto r = Run({std::string("--simulate=") + c.faults});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.faults << "\n" << r.err;
        EXPECT_EQ(r.err, std::string("Error: ") + c.error + "\n") << c.faults;
        EXPECT_EQ(LogTexts(), c.log) << c.faults;
        EXPECT_FALSE(Contains(r.out, "Version update completed.")) << c.faults;
        EXPECT_FALSE(Contains(r.out, "flash: verified")) << c.faults;
        const auto lines = Lines(r.out);
        // The line just before the simulated unit's report is the failure line of the last row
        // that ran.
        const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Simulated unit: ", 0) == 0;
        });
        // Guards report - 1: with no lines at all, or the report first, there is no line before
        // it.
        ASSERT_NE(report, lines.begin()) << r.out;
        EXPECT_THAT(*(report - 1), testing::MatchesRegex(c.failedLine)) << r.out;
    }
}

TEST_F(CliTest, BadCommandLinesAndMissingDevicesAreRefused) {
    // A --simulate fault spec that does not parse ends with status 2, and the message names the
    // bad key.
    auto r = Run({"--simulate=crc=oops"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "crc")) << r.err;
    // --instance 21 is refused, while the options test shows 20 accepted.
    EXPECT_EQ(Run({"--instance", "21"}).exitCode, 2);
    EXPECT_EQ(Run({"--bogus"}).exitCode, 2);

    r = Run({});  // no simulated unit and no MIDI system: nothing to pre-select
    // Status 3 with the reason and the MIDI system on stderr, while the device lists still go to
    // stdout.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "no MIDI IN device")) << r.err;
    EXPECT_TRUE(Contains(r.err, "MIDI system: in-process devices only (RX300_MIDI=virtual)\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, "MIDI OUT devices:")) << r.out;

    // A named port that matches no device ends with status 3 before any update starts, so the log
    // stays empty.
    r = Run({"--simulate", "--out", "Nothing Like It"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "Nothing Like It")) << r.err;
    EXPECT_TRUE(LogTexts().empty());
}

// Rows before lastRow must finish ok; lastRow itself finishes ok only in a run that completed.
struct JsonCase {
    const char* faults;
    int exitCode;
    const char* outcome;
    const char* text;
    // The last row that started; 0 for none.
    int lastRow;
};

// Each line one event that a script can parse; rows start and finish in order, the progress of
// a row stays within it, and the result carries the text and the exit status.
TEST_F(CliTest, JsonGivesTheRunAsOneParsableEventPerLine) {
    // crc=40:7 fails in row 3 with status 20; family=0x41 stops before any row starts.
    const JsonCase cases[] = {
        {"", 0, "completed", "Version update completed.", 7},
        {"crc=40:7", 20, "write-refused", "Transfer error occurred.", 3},
        {"family=0x41", 14, "illegal-device", "Illegal device connected.", 0},
    };
    for (const JsonCase& c : cases) {
        const auto r = Run({std::string("--simulate=") + c.faults, "--json"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.faults << r.err;
        std::vector<nlohmann::json> events;
        for (const std::string& line : Lines(r.out)) {
            nlohmann::json event = cli::ParseJsonLine(line);
            ASSERT_FALSE(event.is_discarded()) << line;
            ASSERT_TRUE(event.contains("event")) << line;
            events.push_back(std::move(event));
        }
        // At least program, unit, result and simulated-unit, even in a run where no row started.
        ASSERT_GE(events.size(), 4u) << r.out;
        const auto name = [](const nlohmann::json& e) { return cli::JsonString(e, "event"); };
        EXPECT_EQ(name(events[0]), "program");
        EXPECT_EQ(cli::JsonString(events[0], "firmware"), rx::FirmwareImagesLine());
        EXPECT_EQ(name(events[1]), "unit");
        EXPECT_EQ(cli::JsonString(events[1], "in_name"), "TAVO RX Series");
        EXPECT_EQ(cli::JsonString(events[1], "midi_system"),
                  "in-process devices only (--simulate)");

        int row = 0;
        bool open = false;
        int lastPercent = 0;
        // Only the events between unit and the last two, result and simulated-unit, are walked;
        // with exactly 4 events, i = 2 gives 2 + 2 < 4 false and the loop does not run.
        for (std::size_t i = 2; i + 2 < events.size(); ++i) {
            const nlohmann::json& e = events[i];
            const std::string kind = name(e);
            // Rows must start one at a time, numbered 1, 2, 3 in turn, each at its flash plan
            // address.
            if (kind == "row-started") {
                EXPECT_FALSE(open) << i;
                EXPECT_EQ(cli::JsonNumber(e, "row"), ++row) << i;
                EXPECT_EQ(cli::JsonNumber(e, "address"), rx::kFlashPlan[row - 1].address);
                open = true;
                lastPercent = 0;
            } else if (kind == "progress") {
                EXPECT_TRUE(open) << i;
                EXPECT_EQ(cli::JsonNumber(e, "row"), row) << i;
                EXPECT_GT(cli::JsonNumber(e, "percent"), lastPercent) << i;
                lastPercent = static_cast<int>(cli::JsonNumber(e, "percent"));
            } else if (kind == "row-finished") {
                EXPECT_TRUE(open) << i;
                EXPECT_EQ(cli::JsonNumber(e, "row"), row) << i;
                // For crc=40:7, rows 1 and 2 finish ok and row 3 finishes not ok with Transfer
                // error occurred.
                const bool ok = row < c.lastRow || c.exitCode == 0;
                EXPECT_EQ(cli::JsonBool(e, "ok"), ok) << i;
                if (!ok) {
                    EXPECT_EQ(cli::JsonString(e, "text"), c.text);
                }
                open = false;
            } else {
                // Any other event in this range must be begin-update, with the family given as the
                // text 0x57.
                EXPECT_EQ(kind, "begin-update") << i;
                EXPECT_EQ(cli::JsonString(e, "family"), "0x57");
            }
        }
        EXPECT_EQ(row, c.lastRow) << r.out;
        const nlohmann::json& result = events[events.size() - 2];
        EXPECT_EQ(name(result), "result") << r.out;
        EXPECT_EQ(cli::JsonString(result, "outcome"), c.outcome);
        EXPECT_EQ(cli::JsonString(result, "text"), c.text);
        EXPECT_EQ(cli::JsonNumber(result, "exit"), c.exitCode);
        EXPECT_EQ(name(events.back()), "simulated-unit");
        // The simulated unit's flash matches the images only after a completed run.
        EXPECT_EQ(cli::JsonString(events.back(), "flash"),
                  c.exitCode == 0 ? "verified" : "differs");
        EXPECT_EQ(r.err, c.exitCode == 0 ? "" : std::string("Error: ") + c.text + "\n");
    }
}

// The parent alone gets the signal: it stops every copy by closing its stdin, and each copy ends
// its run as Ctrl-C would.
TEST_F(CliTest, AllStopsEveryCopyThroughItsStdin) {
    CChildProcess all;
    std::string error;
    // Runs --all with two simulated units and the given fault text; every copy shares this test's
    // log directory.
    ASSERT_TRUE(all.Start({RX300_CLI,
                           {"--all"},
                           m_dir.Path().string(),
                           {{"RX300_MIDI", "virtual"},
                            {"RX300_TEST_ALL_SIMULATED", "2"},
                            {"RX300_TEST_ALL_FAULTS", "slow=0-485:50"}}},
                          &error))
        << error;
    // Waits until the second unit has started row 3, so the signal arrives during a write.
    ASSERT_TRUE(all.WaitForLine(
        [](const std::string& l) { return l.rfind("unit 2: [3/7] Data transmit", 0) == 0; }, 120s))
        << Describe(all, "rx300-updater-cli --all");
    // The signal goes to the parent's pid alone; kill returns 0 when it was sent.
    ASSERT_EQ(::kill(all.Pid(), SIGINT), 0);
    const auto end = all.WaitForEnd(60s);
    ASSERT_TRUE(end && end->exited) << Describe(all, "rx300-updater-cli --all");
    EXPECT_EQ(end->exitCode, 130) << Describe(all, "rx300-updater-cli --all");
    const std::string out = all.Stdout();
    // The summary still lists unit 1 and an interrupted copy with status 130, and no copy reports
    // completion.
    EXPECT_TRUE(Contains(out, "\n   1  \"TAVO RX Series\"")) << out;
    EXPECT_TRUE(Contains(out, "interrupted   130")) << out;
    EXPECT_FALSE(Contains(out, "Version update completed.")) << out;
    EXPECT_TRUE(Contains(all.Stderr(), "rx300-updater-cli: interrupted")) << all.Stderr();
}

TEST_F(CliTest, ListMarksThePreselectedDevicesAndPortsCanBeChosenByNumber) {
    auto r = Run({"--simulate", "--list"});
    EXPECT_EQ(r.exitCode, 0);
    // --list opens with the MIDI system line and marks the pre-selected port of each direction
    // with *.
    EXPECT_EQ(r.out.rfind("MIDI system: in-process devices only (--simulate)\n", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "MIDI IN devices:\n*  0  TAVO RX Series\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "MIDI OUT devices:\n*  0  TAVO RX Series\n")) << r.out;

    // IN chosen by index and OUT by name in the same run.
    r = Run({"--simulate", "--in", "0", "--out", "TAVO RX Series"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CliTest, InstanceTwoFindsTheUnitNamedForIt) {
    // With --instance 2 the simulated unit's port name ends in (2), and that port is both
    // pre-selected and used by the update.
    const auto r = Run({"--simulate", "--instance", "2", "--list"});
    EXPECT_TRUE(Contains(r.out, "*  0  TAVO RX Series (2)\n")) << r.out;
    EXPECT_EQ(Run({"--simulate", "--instance", "2"}).exitCode, 0);
}

TEST_F(CliTest, CtrlCEndsAWaitingRunQuietlyAndPromptly) {
    CChildProcess child;
    std::string error;
    // A unit that never answers Begin Update: without Ctrl-C the run would wait forever.
    ASSERT_TRUE(child.Start({RX300_CLI,
                             {"--simulate=silent=begin"},
                             m_dir.Path().string(),
                             {{"RX300_MIDI", "virtual"}}},
                            &error))
        << error;
    // Waits for the first erasing line, so the signal arrives while the run waits for an answer.
    ASSERT_TRUE(child.WaitForLine(
        [](const std::string& line) { return Contains(line, "Erasing Flash memory."); }, 60s))
        << Describe(child, "rx300-updater-cli");
    child.Signal(SIGINT);
    const auto end = child.WaitForEnd(60s);
    ASSERT_TRUE(end && end->exited) << Describe(child, "rx300-updater-cli");
    // 130 is the interrupted status; Ctrl-C prints no Error: line, only the interrupted notice,
    // and writes no log line.
    EXPECT_EQ(end->exitCode, 130);
    EXPECT_FALSE(Contains(child.Stderr(), "Error:")) << child.Stderr();
    EXPECT_TRUE(Contains(child.Stderr(), "interrupted")) << child.Stderr();
    EXPECT_TRUE(LogTexts().empty());
}

}  // namespace
