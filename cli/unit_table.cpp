/*
 * Shows the --all units on a terminal and in the closing summary. UnitLines redraws one line per
 * unit as a block: it moves the cursor back up by as many lines as it drew last time, then clears
 * and rewrites each line, with redraws throttled in time. SummaryTable first measures its column
 * widths over all units, then pads each cell to those widths. AllExitStatus combines the units'
 * statuses.
 */
#include "cli/unit_table.h"

#include <algorithm>

#include "cli/exit_codes.h"
#include "cli/row_text.h"

namespace cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Shows the name once when input and output share it, otherwise as "in" / "out".
std::string Ports(const UnitPorts& unit) {
    if (unit.inName == unit.outName) {
        return "\"" + unit.inName + "\"";
    }
    return "\"" + unit.inName + "\" / \"" + unit.outName + "\"";
}

// Never truncates: text longer than `width` is returned unchanged and widens its row.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

}  // namespace

UnitLines::UnitLines(std::FILE* out, int columns) : m_out(out) {
    // A line that wrapped would throw the cursor's way back up off by one.
    if (columns > 1) {
        // With 80 columns, lines are cut to 79 characters. A column count of 1 or less keeps the
        // default of 79.
        m_width = static_cast<std::size_t>(columns - 1);
    }
}

void UnitLines::Draw(const std::vector<const UnitAccount*>& units, bool now) {
    const auto time = std::chrono::steady_clock::now();
    // The first draw always happens. Later draws are skipped if they come within 100 ms of the
    // last one, unless `now` is set.
    if (!now && m_drawn > 0 && time - m_last < kRedrawEvery) {
        return;
    }
    m_last = time;
    if (m_drawn > 0) {
        // Moves the cursor up by the number of lines drawn last time. Each "\r\033[K" then clears
        // a line before it is rewritten.
        std::fprintf(m_out, "\033[%dA", m_drawn);
    }
    for (const UnitAccount* unit : units) {
        char number[16];
        std::snprintf(number, sizeof number, "unit %2d  ", unit->Ports().instance);
        const std::string line = (number + unit->Line()).substr(0, m_width);
        std::fprintf(m_out, "\r\033[K%s\n", line.c_str());
    }
    m_drawn = static_cast<int>(units.size());
    std::fflush(m_out);
}

std::string SummaryTable(const std::vector<const UnitAccount*>& units) {
    // The header words "ports" and "result" set the minimum widths.
    std::size_t portsWidth = 5;
    std::size_t resultWidth = 6;
    for (const UnitAccount* u : units) {
        portsWidth = std::max(portsWidth, Ports(u->Ports()).size());
        resultWidth = std::max(resultWidth, u->ResultText().size());
    }
    std::string table = "unit  " + Padded("ports", portsWidth) + "  " +
                        Padded("result", resultWidth) + "  exit  time\n";
    for (const UnitAccount* u : units) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d  ", u->Ports().instance);
        char status[16];
        std::snprintf(status, sizeof status, "%4d  ", u->ExitStatus());
        table += number + Padded(Ports(u->Ports()), portsWidth) + "  " +
                 Padded(u->ResultText(), resultWidth) + "  " + status + Seconds(u->Seconds()) +
                 "\n";
    }
    return table;
}

int AllExitStatus(const std::vector<const UnitAccount*>& units) {
    int status = kExitCompleted;
    for (const UnitAccount* u : units) {
        // The highest status wins, so statuses 0, 3 and 137 give 137.
        status = std::max(status, u->ExitStatus());
    }
    return status;
}

}  // namespace cli
