// The outcome table: one row per outcome, each with the text, log line and exit status the
// program has always given it, and --help's exit status table made from it.
#include "engine/outcome_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cli/exit_codes.h"

namespace {

using rx::RunOutcome;

TEST(OutcomeTable, EveryOutcomeHasExactlyOneRow) {
    // Counts the table's rows for each outcome value from 0 to kRunOutcomeCount - 1, so a missing
    // or doubled outcome fails, and OutcomeOf must return the row of the outcome asked for.
    EXPECT_EQ(static_cast<int>(rx::OutcomeTable().size()), rx::kRunOutcomeCount);
    for (int i = 0; i < rx::kRunOutcomeCount; ++i) {
        const auto outcome = static_cast<RunOutcome>(i);
        int rows = 0;
        for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
            rows += row.outcome == outcome ? 1 : 0;
        }
        EXPECT_EQ(rows, 1) << "outcome " << i;
        EXPECT_EQ(rx::OutcomeOf(outcome).outcome, outcome) << "outcome " << i;
    }
}

struct Pinned {
    RunOutcome outcome;
    const char* text;  // what the window says
    const char* log;   // the TEST_LOG.txt line
    // The status ExitCodeFor gives the outcome.
    int exitStatus;
};

// What users, their logs and their scripts know: none of it may change.
constexpr Pinned kPinned[] = {
    {RunOutcome::kNone, "", "", 1},
    {RunOutcome::kStarted, "", "", 1},
    {RunOutcome::kCompleted, "Version update completed.", "", 0},
    {RunOutcome::kInProgress, "In Progress.", "", 1},
    {RunOutcome::kOutputOpenFailed, "Can't open MIDI Out device.", "Midi out error.", 10},
    {RunOutcome::kInputOpenFailed, "Can't open MIDI In device.", "Midi out error.", 11},
    {RunOutcome::kIdentitySendFailed, "Can't open MIDI Out device.", "Midi out error.", 12},
    {RunOutcome::kIdentityTimeout, "Time out error(1)", "Midi out error.", 13},
    {RunOutcome::kIllegalDevice, "Illegal device connected.", "Illegal device connected.", 14},
    {RunOutcome::kNotInUpdateMode, "Please use the firmware update mode.",
     "Please use the firmware update mode.", 15},
    {RunOutcome::kBeginRefused, "Transfer error occurred.", "", 16},
    {RunOutcome::kEraseTimeout, "Time out error(3)", "(Erase)Time Out Error.", 17},
    {RunOutcome::kEraseRefused, "Transfer error occurred.", "(Erase)Time Out Error.", 18},
    {RunOutcome::kWriteTimeout, "Time out error(2)", "(Write)Time Out Error.", 19},
    {RunOutcome::kWriteRefused, "Transfer error occurred.", "", 20},
    {RunOutcome::kImageMissing, "Transfer error occurred.", "", 21},
    {RunOutcome::kEndTimeout, "Transfer error occurred.", "", 22},
    {RunOutcome::kClosed, "", "", 130},
    {RunOutcome::kTestImagesRefused,
     "This program carries test images, not the unit's firmware: it will not update a real unit. "
     "Build it with -DRX300_FIRMWARE_DIR=<folder with 136.bin, 133.bin, 129.bin>, or set "
     "RX300_ALLOW_TEST_IMAGES=1 to update this device with test images.",
     "", 23},
};

TEST(OutcomeTable, TextsLogLinesAndStatusesStayAsTheyAre) {
    // Sizes must match first, so a row added to the table without a pinned entry fails.
    ASSERT_EQ(std::size(kPinned), rx::OutcomeTable().size());
    for (const Pinned& pinned : kPinned) {
        const rx::OutcomeRow& row = rx::OutcomeOf(pinned.outcome);
        EXPECT_STREQ(rx::OutcomeText(pinned.outcome), pinned.text) << row.name;
        // The log column is reached through the row's logIndex, not the outcome.
        EXPECT_STREQ(rx::LogText(row.logIndex), pinned.log) << row.name;
        EXPECT_EQ(cli::ExitCodeFor(pinned.outcome), pinned.exitStatus) << row.name;
    }
}

// A script tells every failure apart by its status; only outcomes that say nothing of how a run
// ended share the catch-all, and none takes a status the command line keeps for itself.
TEST(OutcomeTable, EachFailureHasAStatusAndANameOfItsOwn) {
    // Outcomes with no text id share the catch-all, except kClosed, which has none but keeps 130;
    // kInProgress shares it despite its text. E.g. kNone and kStarted both get 1.
    std::map<int, std::string> byStatus;
    std::set<std::string> names;
    for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        const bool saysHow = row.textId != 0 || row.outcome == RunOutcome::kClosed;
        if (!saysHow || row.outcome == RunOutcome::kInProgress) {
            EXPECT_EQ(row.exitStatus, rx::kExitOtherFailure) << row.name;
            continue;
        }
        // Among the rest, only kCompleted may have status 0, and none may take the catch-all,
        // usage or no-device status.
        EXPECT_EQ(row.exitStatus == 0, row.outcome == RunOutcome::kCompleted) << row.name;
        EXPECT_NE(row.exitStatus, rx::kExitOtherFailure) << row.name;
        EXPECT_NE(row.exitStatus, cli::kExitUsage) << row.name;
        EXPECT_NE(row.exitStatus, cli::kExitNoDevice) << row.name;
        // When the status is already taken, emplace leaves the map unchanged and returns the
        // earlier entry, so the message names the row it clashes with.
        const auto [other, fresh] = byStatus.emplace(row.exitStatus, row.name);
        EXPECT_TRUE(fresh) << row.name << " shares " << row.exitStatus << " with " << other->second;
    }
}

TEST(ExitCodeHelp, ListsEachStatusOnceWithTheTextOfItsOutcome) {
    const std::string help = cli::ExitCodeHelp();
    // The usage and no-device statuses are not in the table but have help lines, so they count
    // toward the line total.
    std::set<int> statuses = {cli::kExitUsage, cli::kExitNoDevice};
    for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
        statuses.insert(row.exitStatus);
        // The catch-all is counted but its entry is not checked, since several rows share it.
        if (row.exitStatus == rx::kExitOtherFailure) {
            continue;
        }
        const std::string number = std::to_string(row.exitStatus);
        // Each entry starts on a new line, indented two spaces, with the status padded to five
        // columns: 14 gives a newline, two spaces, 14 and three spaces.
        const std::string start = "\n  " + number + std::string(5 - number.size(), ' ');
        const std::size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos) << row.name << "\n" << help;
        const std::string text = rx::OutcomeText(row.outcome);
        // The entry shows the outcome's text in quotes, or its meaning when the text is empty, as
        // for kClosed; only the first 30 characters are compared.
        const std::string expected =
            text.empty() ? std::string(row.meaning).substr(0, 30) : "\"" + text.substr(0, 30);
        const std::string entry = help.substr(at + start.size(), expected.size());
        EXPECT_EQ(entry, expected) << row.name;
    }
    // Counts newline characters, one for each line of the help.
    std::size_t lines = 0;
    for (char c : help) {
        lines += c == '\n' ? 1 : 0;
    }
    // A heading, a line per status, and one more for the long test-images entry.
    EXPECT_EQ(lines, 1 + statuses.size() + 1) << help;
}

}  // namespace
