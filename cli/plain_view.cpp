/*
 * Implements RunView as one line per event for output that is not a terminal. Each event builds
 * its text from the row_text helpers. Line prefixes it and writes it to the out stream, flushing
 * after every line so the log keeps up with the run. The device-missing text and error lines go to
 * the err stream. StoppedAt is shared with other views for rows that end short.
 */
#include "cli/plain_view.h"

#include "cli/row_text.h"

namespace cli {

namespace {

// Uses row.total, the size of the image actually sent, rather than the plan's size; for example
// "image 2 to 0x3FD000 +0x003000".
std::string Image(const RowState& row) {
    return "image " + std::to_string(row.plan.imageId) + " to " + Region(row.plan, row.total);
}

}  // namespace

std::string StoppedAt(const RowState& row) {
    std::string text;
    // A position is given only inside a write row; erase rows and failures before any row get only
    // the elapsed time.
    if (row.InRow() && row.Writes()) {
        text = "at " + std::to_string(row.done) + " / " + std::to_string(row.total) + " ";
    }
    return text + "after " + Seconds(row.seconds);
}

void PlainView::Line(const std::string& text) {
    std::fprintf(m_out, "%s%s\n", m_prefix.c_str(), text.c_str());
    // The flush after each line keeps the output current even when it goes to a file or pipe.
    std::fflush(m_out);
}

void PlainView::Program(const std::string& imagesLine) {
    Line(imagesLine);
}

void PlainView::UnitFound(const UnitPorts& ports) {
    Line("MIDI IN " + std::to_string(ports.in) + " \"" + ports.inName + "\", MIDI OUT " +
         std::to_string(ports.out) + " \"" + ports.outName + "\"");
}

void PlainView::Devices(const DeviceList& list) {
    // The device list is written as one block, without the prefix.
    std::fputs(DeviceListText(list).c_str(), m_out);
    std::fflush(m_out);
}

void PlainView::NoDevice(const std::vector<std::string>& missing, const std::string& system) {
    std::fputs(NoDeviceText(missing, system).c_str(), m_err);
    std::fflush(m_err);
}

void PlainView::BeginUpdate(std::uint8_t family, const std::string& status) {
    char text[32];
    // The family is printed as two hex digits, for example 5 as "0x05". It carries step tag 0
    // because it comes before the first row.
    std::snprintf(text, sizeof text, "0x%02X", family);
    Line(StepTag(0) + " Begin Update to unit family " + text + ": " + status);
}

void PlainView::RowStarted(const RowState& row) {
    if (row.Writes()) {
        Line(StepTag(row.step) + " " + Activity(row) + "  " + Image(row));
    } else {
        Line(StepTag(row.step) + " " + Activity(row));
    }
}

void PlainView::RowProgress(const RowState& row, int tenth) {
    // tenth is 0 unless a new tenth was reached, so only the 1 to 9 crossings of long write rows
    // print; erase and short rows print nothing between their start and end.
    if (tenth != 0 && row.Long()) {
        Line(StepTag(row.step) + " " + Activity(row) + "  " + std::to_string(row.Percent()) + "%");
    }
}

void PlainView::RowFinished(const RowState& row) {
    if (row.Writes()) {
        Line(StepTag(row.step) + " written: " + Image(row) + ", " + std::to_string(row.done) +
             " bytes in " + Seconds(row.seconds));
    } else {
        // Erase rows show the plan's size, because their total is the fixed progress scale of 10.
        Line(StepTag(row.step) + " erased " + Region(row.plan, row.plan.size) + " in " +
             Seconds(row.seconds));
    }
}

void PlainView::Failed(const RowState& row, const std::string& text) {
    // A negative step means a refusal before any run, so there is no step tag or position to give.
    if (row.step >= 0) {
        Line(StepTag(row.step) + " failed " + StoppedAt(row) + ": " + text);
    } else {
        Line("failed: " + text);
    }
    // The error goes to the err stream as well, with the same prefix.
    std::fprintf(m_err, "%sError: %s\n", m_prefix.c_str(), text.c_str());
    std::fflush(m_err);
}

void PlainView::Completed(const std::string& text) {
    Line(text);
}

void PlainView::Result(const RowState* openRow, rx::RunOutcome outcome, double) {
    // A line is printed only for a run closed with a row still open; the seconds argument is not
    // used.
    if (openRow != nullptr && outcome == rx::RunOutcome::kClosed) {
        Line(StepTag(openRow->step) + " interrupted " + StoppedAt(*openRow));
    }
}

void PlainView::SimulatedUnit(const std::string& summary) {
    // Each regrouped summary line gets its own prefixed line.
    for (const std::string& line : SimulatedUnitLines(summary)) {
        Line(line);
    }
}

}  // namespace cli
