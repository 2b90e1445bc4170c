/*
 * Formatting helpers with no state, shared by the text views. Numbers go through snprintf into
 * fixed buffers, and status texts come from the window's string table. SimulatedUnitLines regroups
 * the simulated unit's summary by each line's prefix.
 */
#include "cli/row_text.h"

#include <cstdio>
#include <sstream>

#include "resources/string_table.h"

namespace cli {

std::string StepTag(int step) {
    // The second number is always the plan's row count.
    return "[" + std::to_string(step) + "/" + std::to_string(rx::kPlanRows) + "]";
}

std::string Region(const rx::PlanRow& plan, std::int32_t size) {
    char text[32];
    // At least six hex digits; larger values print in full, and two full 32-bit values still fit
    // the buffer.
    std::snprintf(text, sizeof text, "0x%06X +0x%06X", static_cast<unsigned>(plan.address),
                  static_cast<unsigned>(size));
    return text;
}

std::string DataTransmit(std::int32_t done, std::int32_t total) {
    char text[64];
    // The string table's format is filled with done and total in that order.
    std::snprintf(text, sizeof text, rx::LoadStringText(rx::IDS_DATA_TRANSMIT), done, total);
    return text;
}

std::string Activity(const RowState& row) {
    if (row.Writes()) {
        return DataTransmit(row.done, row.total);
    }
    // Erase rows show the string table's erasing text followed by the plan's region.
    return std::string(rx::LoadStringText(rx::IDS_ERASING)) + "  " +
           Region(row.plan, row.plan.size);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string DeviceListText(const DeviceList& list) {
    std::string text = "MIDI system: " + list.system + "\n";
    const auto add = [&text](const char* title, const std::vector<std::string>& names,
                             int selected) {
        text += std::string(title) + " devices:\n";
        // An empty list gets "(none)", so its heading never stands alone.
        if (names.empty()) {
            text += "  (none)\n";
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            char number[32];
            // For example, index 1 with selection 1 gives "*  1  "; a selection of -1 marks no
            // device.
            std::snprintf(number, sizeof number, "%c %2zu  ",
                          static_cast<int>(i) == selected ? '*' : ' ', i);
            text += number + names[i] + "\n";
        }
    };
    add("MIDI IN", list.inputs, list.inSelected);
    add("MIDI OUT", list.outputs, list.outSelected);
    return text;
}

std::string NoDeviceText(const std::vector<std::string>& missing, const std::string& system) {
    std::string text;
    for (const std::string& line : missing) {
        text += "rx300-updater-cli: " + line + "\n";
    }
    return text + "rx300-updater-cli: MIDI system: " + system + "\n";
}

std::vector<std::string> SimulatedUnitLines(const std::string& summary) {
    std::string received;
    std::string counters;
    std::string flash;
    std::istringstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests the prefix. "received:" lines go to received, "region " and
        // "flash:" lines to flash, and any other line to counters.
        std::string& into = line.rfind("received:", 0) == 0 ? received
                            : line.rfind("region ", 0) == 0 || line.rfind("flash:", 0) == 0
                                ? flash
                                : counters;
        // Lines of one group are joined with "; ".
        into += (into.empty() ? "" : "; ") + line;
    }
    std::vector<std::string> lines;
    // The order is fixed: received, counters, flash. Empty groups are skipped, so fewer than three
    // lines can come back.
    for (const std::string* part : {&received, &counters, &flash}) {
        if (!part->empty()) {
            lines.push_back("Simulated unit: " + *part);
        }
    }
    return lines;
}

}  // namespace cli
