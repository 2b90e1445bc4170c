// --all without processes: which units it finds, how it reads a copy's lines, and the table and
// status it ends with.
#include "cli/all_units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/event_lines.h"
#include "cli/exit_codes.h"
#include "cli/plain_view.h"
#include "cli/unit_account.h"
#include "cli/unit_table.h"
#include "engine/flash_plan.h"
#include "engine/outcome_table.h"

namespace {

using testing::ElementsAre;

// Units come out in instance order, with in and out holding indexes into each list; "TAVO RX
// Series (2)" has no output and is left out.
TEST(FindUnits, TakesEachInstanceWhoseTwoDevicesAreThere) {
    const std::vector<std::string> inputs = {"Keyboard", "TAVO RX Series", "TAVO RX Series (2)",
                                             "USB Audio Device (3)", "TAVO RX Series (4)"};
    const std::vector<std::string> outputs = {"TAVO RX Series (4)", "TAVO RX Series",
                                              "USB Audio Device (3)", "Synth"};
    const auto units = cli::FindUnits(inputs, outputs);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].instance, 1);
    EXPECT_EQ(units[0].in, 1);
    EXPECT_EQ(units[0].out, 1);
    EXPECT_EQ(units[1].instance, 3);
    EXPECT_EQ(units[1].inName, "USB Audio Device (3)");
    EXPECT_EQ(units[1].out, 2);
    EXPECT_EQ(units[2].instance, 4);
    EXPECT_EQ(units[2].in, 4);
    EXPECT_EQ(units[2].out, 0);
    // A name found in both lists without an instance suffix is still not taken as a unit here.
    EXPECT_TRUE(cli::FindUnits({"Keyboard"}, {"Keyboard"}).empty());
}

// What a copy of the program prints with --events, a line at a time: a run that fails in row 3
// or completes.
std::vector<std::string> CopyLines(bool fails) {
    using K = rx::RunEventKind;
    // Start, a unit of family 0x57, and Begin Update sent and answered, then the first three plan
    // rows.
    std::vector<rx::RunEvent> events = {
        {.kind = K::kStarting},
        {.kind = K::kStarted},
        {.kind = K::kUnitFound, .family = 0x57},
        {.kind = K::kBeginSent, .family = 0x57},
        {.kind = K::kBeginAnswered},
    };
    for (int row = 1; row <= 3; ++row) {
        const rx::PlanRow& plan = rx::kFlashPlan[row - 1];
        events.push_back({.kind = K::kRowStarted, .row = row, .plan = plan});
        // Erase rows report only sent, done and finished in 0.031 s, with no image or blocks.
        if (plan.kind == rx::kPlanErase) {
            events.push_back({.kind = K::kEraseSent, .row = row});
            events.push_back({.kind = K::kEraseDone, .row = row});
            events.push_back({.kind = K::kRowFinished, .row = row, .plan = plan, .seconds = 0.031});
            continue;
        }
        events.push_back({.kind = K::kImageReady, .row = row, .size = plan.size});
        // A failing copy stops before offset 81920; the last block sent starts at 79872.
        const std::int32_t upTo = fails ? 81920 : plan.size;
        for (std::int32_t offset = 0; offset < upTo; offset += rx::kBlockSize) {
            events.push_back(
                {.kind = K::kBlockSent, .row = row, .offset = offset, .size = plan.size});
            events.push_back({.kind = K::kBlockAccepted,
                              .row = row,
                              .offset = offset,
                              .length = rx::kBlockSize});
        }
        // A failed row never finishes, so its failure shows only in the kEnded event.
        if (!fails) {
            events.push_back({.kind = K::kRowFinished, .row = row, .plan = plan, .seconds = 0.5});
        }
    }
    // Text and exit status come from the outcome table, giving "Transfer error occurred." and 20
    // for a refused write.
    const rx::RunOutcome outcome =
        fails ? rx::RunOutcome::kWriteRefused : rx::RunOutcome::kCompleted;
    // Run times of 3.25 s and 1.5 s are what the summary table prints as the time column.
    events.push_back({.kind = K::kEnded,
                      .seconds = fails ? 3.25 : 1.5,
                      .outcome = outcome,
                      .text = rx::OutcomeText(outcome),
                      .exitStatus = rx::OutcomeOf(outcome).exitStatus});
    // A program line, a unit line and a non-JSON line come first; none of them shows up in the
    // expected plain output.
    std::vector<std::string> lines = {
        R"({"event":"program","name":"rx300-updater-cli","version":"3.10.0","firmware":"x"})",
        R"x({"event":"unit","instance":2,"in":1,"in_name":"TAVO RX Series (2)","out":1,"out_name":"TAVO RX Series (2)","midi_system":"ALSA"})x",
        "a line that is not JSON",
    };
    for (const rx::RunEvent& event : events) {
        lines.push_back(cli::EventLine(event));
    }
    return lines;
}

// The lines a unit's copy makes in the parent, with its prefix: those of a run of its own.
std::vector<std::string> PlainLines(const std::vector<std::string>& copyLines,
                                    std::unique_ptr<cli::UnitAccount>* account) {
    // The view's standard output is collected in memory; its error stream goes to a temporary file
    // that is never read.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    std::FILE* err = std::tmpfile();
    const cli::UnitPorts unit{2, 1, "TAVO RX Series (2)", 1, "TAVO RX Series (2)", {}};
    *account = std::make_unique<cli::UnitAccount>(
        unit, std::make_unique<cli::PlainView>(out, err, "unit 2: "));
    for (const std::string& line : copyLines) {
        (*account)->TakeLine(line);
    }
    // Flushing updates buffer and size before they are read.
    std::fflush(out);
    std::vector<std::string> lines;
    std::string text(buffer, size);
    // Splits the text at each newline; a trailing piece with no newline is dropped.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.erase(0, end + 1);
    }
    // The view writes until the account goes; the stream stays open until then.
    account->reset();
    std::fclose(out);
    std::fclose(err);
    // The memstream buffer belongs to the caller and may move until fclose, so it is freed only
    // after that.
    std::free(buffer);
    return lines;
}

TEST(UnitAccount, ACopysEventsMakeThePlainLinesOfARunOfItsOwn) {
    std::unique_ptr<cli::UnitAccount> account;
    std::vector<std::string> lines = PlainLines(CopyLines(true), &account);
    // Row 3 reports progress at 0 and then at the first block offset past each tenth: 26624 is the
    // first multiple of 2048 above 26214.4. The failure line's time varies, so only its start is
    // matched.
    EXPECT_THAT(lines,
                ElementsAre("unit 2: [0/7] Begin Update to unit family 0x57: Erasing Flash memory.",
                            "unit 2: [1/7] Erasing Flash memory.  0x0EF000 +0x001000",
                            "unit 2: [1/7] erased 0x0EF000 +0x001000 in 0.03 s",
                            "unit 2: [2/7] Erasing Flash memory.  0x000000 +0x040000",
                            "unit 2: [2/7] erased 0x000000 +0x040000 in 0.03 s",
                            "unit 2: [3/7] Data transmit  0 / 262144   image 136 to 0x000000 "
                            "+0x040000",
                            "unit 2: [3/7] Data transmit  26624 / 262144   10%",
                            "unit 2: [3/7] Data transmit  53248 / 262144   20%",
                            "unit 2: [3/7] Data transmit  79872 / 262144   30%",
                            testing::StartsWith("unit 2: [3/7] failed at 81920 / 262144 after ")));
}

// Lines given to TakeLine, the end given to TakeEnd, and the expected ExitStatus, ResultText and
// Line.
struct EndCase {
    const char* name;
    std::vector<std::string> lines;
    // Filled here as whether the copy exited, its exit code and the signal that ended it.
    platform::ChildEnd end;
    int exitStatus;
    std::string result;
    std::string line;
};

// Takes the lines by value and returns them with one line added, such as a half-written JSON line.
std::vector<std::string> Plus(std::vector<std::string> lines, const std::string& more) {
    lines.push_back(more);
    return lines;
}

TEST(UnitAccount, EndsWithTheCopysResultOrAsAFailureWithout) {
    // The copy's own end decides the status: signal 9 gives 128 + 9 = 137 even after completed
    // events, and with no result line an exit of 0 still gives kExitOtherFailure.
    const EndCase cases[] = {
        {"completed",
         CopyLines(false),
         {true, 0, 0},
         0,
         "Version update completed.",
         "[7/7] Version update completed."},
        {"failed",
         CopyLines(true),
         {true, 20, 0},
         20,
         "Transfer error occurred.",
         "Transfer error occurred. (exit 20)"},
        // The copy's status is what it returned, whatever its events said.
        {"status rules",
         CopyLines(false),
         {true, 1, 0},
         1,
         "Version update completed.",
         "[7/7] Version update completed."},
        {"no result, status 0",
         {},
         {true, 0, 0},
         rx::kExitOtherFailure,
         "no result (exit status 0)",
         "no result (exit status 0)"},
        {"killed",
         Plus(CopyLines(false), "{\"run\":\"row-sta"),
         {false, -1, 9},
         137,
         "Version update completed.",
         "[7/7] Version update completed."},
        {"killed without a result",
         {},
         {false, -1, 9},
         137,
         "no result (killed by signal 9)",
         "no result (killed by signal 9)"},
        {"no device",
         {R"({"event":"result","outcome":"no-device","text":"no MIDI IN device","exit":3})"},
         {true, cli::kExitNoDevice, 0},
         cli::kExitNoDevice,
         "no MIDI IN device",
         "no MIDI IN device (exit " + std::to_string(cli::kExitNoDevice) + ")"},
    };
    // A new account per case, built without a view, so only its result is checked.
    for (const EndCase& c : cases) {
        cli::UnitAccount account({1, 0, "TAVO RX Series", 0, "TAVO RX Series", {}});
        for (const std::string& line : c.lines) {
            account.TakeLine(line);
        }
        // The end comes after every line, as a copy's stdout ends before its exit is seen.
        account.TakeEnd(c.end);
        EXPECT_TRUE(account.Ended()) << c.name;
        EXPECT_EQ(account.ExitStatus(), c.exitStatus) << c.name;
        EXPECT_EQ(account.ResultText(), c.result) << c.name;
        EXPECT_EQ(account.Line(), c.line) << c.name;
    }
}

// Instance N uses port N - 1 both ways, and names past the first carry " (N)" as FindUnits lists
// them.
std::unique_ptr<cli::UnitAccount> Ended(int instance, bool fails, int exitCode) {
    cli::UnitPorts unit{instance,     instance - 1,     "TAVO RX Series",
                        instance - 1, "TAVO RX Series", {}};
    if (instance > 1) {
        unit.inName = unit.outName = "TAVO RX Series (" + std::to_string(instance) + ")";
    }
    auto account = std::make_unique<cli::UnitAccount>(unit);
    for (const std::string& line : CopyLines(fails)) {
        account->TakeLine(line);
    }
    account->TakeEnd({true, exitCode, 0});
    return account;
}

// Instances are right-aligned, port names are quoted and padded to one width, and the time is the
// copy's kEnded seconds.
TEST(SummaryTable, OneLinePerUnitWithItsPortsResultStatusAndTime) {
    const auto first = Ended(1, false, 0);
    const auto second = Ended(2, true, 20);
    EXPECT_EQ(cli::SummaryTable({first.get(), second.get()}),
              "unit  ports                 result                     exit  time\n"
              "   1  \"TAVO RX Series\"      Version update completed.     0  1.50 s\n"
              "   2  \"TAVO RX Series (2)\"  Transfer error occurred.     20  3.25 s\n");
}

// 0 only when every status is 0, else the largest: {0, 20, 0} gives 20 and {130, 20, 130} gives
// 130.
TEST(AllExitStatus, ZeroOnlyWhenEveryUnitCompletedElseTheHighest) {
    const std::vector<std::vector<int>> statuses = {{0, 0, 0}, {0, 20, 0}, {130, 20, 130}};
    const int expected[] = {0, 20, 130};
    for (std::size_t c = 0; c < statuses.size(); ++c) {
        std::vector<std::unique_ptr<cli::UnitAccount>> units;
        std::vector<const cli::UnitAccount*> view;
        for (std::size_t i = 0; i < statuses[c].size(); ++i) {
            // Only status 20 replays a failed run; the 130 runs replay completed events, and their
            // status still rules.
            units.push_back(Ended(static_cast<int>(i) + 1, statuses[c][i] == 20, statuses[c][i]));
            view.push_back(units.back().get());
        }
        EXPECT_EQ(cli::AllExitStatus(view), expected[c]) << c;
    }
}

}  // namespace
