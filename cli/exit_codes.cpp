/*
 * Maps run outcomes to exit statuses through the outcome table and builds the exit-status help
 * text. The help has fixed entries for a bad command line, no device and any other failure. It
 * adds one entry for each outcome row whose status is not the catch-all, and each entry is wrapped
 * to the help width. The catch-all entry is printed last.
 */
#include "cli/exit_codes.h"

#include <map>

#include "engine/outcome_table.h"

namespace cli {

namespace {

constexpr std::size_t kHelpWidth = 96;
constexpr std::size_t kHelpIndent = 7;
// Longer texts are quoted up to their first comma, so that the table stays readable.
constexpr std::size_t kLongText = 40;

// A text of more than 40 characters that has a comma is cut before its first comma and gets ",
// ..."; shorter texts and texts without a comma are quoted whole.
std::string Quoted(const char* text) {
    std::string quoted = text;
    if (quoted.size() > kLongText && quoted.find(',') != std::string::npos) {
        quoted = quoted.substr(0, quoted.find(',')) + ", ...";
    }
    return "\"" + quoted + "\"";
}

// "  13   TEXT", wrapped under its start at word boundaries.
std::string Entry(int status, const std::string& text) {
    const std::string number = std::to_string(status);
    // Pads the number so that text starts at column 7; for example, "13" gets two spaces before it
    // and three after.
    std::string entry = "  " + number + std::string(kHelpIndent - 2 - number.size(), ' ');
    std::size_t column = kHelpIndent;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        // The first word on a line is never moved down, even when it alone passes the width.
        if (column > kHelpIndent && column + 1 + word.size() > kHelpWidth) {
            entry += "\n" + std::string(kHelpIndent, ' ');
            column = kHelpIndent;
        } else if (column > kHelpIndent) {
            entry += ' ';
            ++column;
        }
        entry += word;
        column += word.size();
        start = end + 1;
    }
    return entry + "\n";
}

}  // namespace

int ExitCodeFor(rx::RunOutcome outcome) {
    return rx::OutcomeOf(outcome).exitStatus;
}

std::string ExitCodeHelp() {
    // The map sorts entries by status; a later table row with the same status replaces the earlier
    // text.
    std::map<int, std::string> entries = {
        {kExitUsage, "bad command line"},
        {kExitNoDevice, "no MIDI IN or MIDI OUT device selected, or no such device"},
        {rx::kExitOtherFailure, "any other failure"},
    };
    for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
        if (row.exitStatus == rx::kExitOtherFailure) {
            continue;
        }
        std::string text = row.meaning;
        // A text id of 0 means the row has no string, so only its meaning is shown.
        if (row.textId != 0) {
            text = Quoted(rx::LoadStringText(row.textId)) + ": " + text;
        }
        entries[row.exitStatus] = text;
    }
    std::string help = "Exit status:\n";
    for (const auto& [status, text] : entries) {
        // The catch-all goes last, as a reader looks for it there.
        if (status != rx::kExitOtherFailure) {
            help += Entry(status, text);
        }
    }
    // The catch-all entry always exists, because it is set in the initial map.
    return help + Entry(rx::kExitOtherFailure, entries[rx::kExitOtherFailure]);
}

}  // namespace cli
