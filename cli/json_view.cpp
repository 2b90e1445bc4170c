/*
 * Turns each view call into ordered JSON objects written to m_out, one per line and flushed at
 * once, so a reader at the other end sees each event as it happens. Event starts every object,
 * with "instance" first when set and "event" next. RowLine and RowEnd add the row fields, so a
 * failed or cut-off row closes with the same fields as a finished one.
 */
#include "cli/json_view.h"

#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "engine/outcome_table.h"
#include "resources/build_info.h"

namespace cli {

namespace {

// Write rows carry their total byte count and image id; erase rows carry the plan's size and no
// image.
JsonLine RowLine(JsonLine line, const RowState& row) {
    line["row"] = row.step;
    line["rows"] = rx::kPlanRows;
    line["action"] = row.Writes() ? "write" : "erase";
    line["address"] = row.plan.address;
    line["size"] = row.Writes() ? row.total : row.plan.size;
    if (row.Writes()) {
        line["image"] = row.plan.imageId;
    }
    return line;
}

// done, seconds and ok follow the start fields; ok is false for a row closed by Failed or Result.
JsonLine RowEnd(JsonLine line, const RowState& row, bool ok) {
    line = RowLine(std::move(line), row);
    if (row.Writes()) {
        line["done"] = row.done;
    }
    line["seconds"] = JsonSeconds(row.seconds);
    line["ok"] = ok;
    return line;
}

}  // namespace

JsonLine JsonView::Event(const char* name) const {
    JsonLine line;
    if (m_instance != 0) {
        line["instance"] = m_instance;
    }
    line["event"] = name;
    return line;
}

void JsonView::Emit(const JsonLine& line) {
    std::fprintf(m_out, "%s\n", JsonText(line).c_str());
    std::fflush(m_out);
}

void JsonView::Program(const std::string& imagesLine) {
    JsonLine line = Event("program");
    line["name"] = "rx300-updater-cli";
    line["version"] = rx::ProgramVersion();
    line["test_images"] = rx::CarriesTestImages();
    line["firmware"] = imagesLine;
    Emit(line);
}

void JsonView::Devices(const DeviceList& list) {
    JsonLine system = Event("midi-system");
    system["text"] = list.system;
    Emit(system);
    const auto add = [this](const char* direction, const std::vector<std::string>& names,
                            int selected) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            JsonLine line = Event("device");
            line["direction"] = direction;
            line["number"] = i;
            line["name"] = names[i];
            line["selected"] = static_cast<int>(i) == selected;
            Emit(line);
        }
    };
    add("in", list.inputs, list.inSelected);
    add("out", list.outputs, list.outSelected);
}

void JsonView::UnitFound(const UnitPorts& ports) {
    JsonLine line = Event("unit");
    // With an instance given to the constructor, this replaces the value already set by Event,
    // which keeps it first.
    line["instance"] = ports.instance;
    line["in"] = ports.in;
    line["in_name"] = ports.inName;
    line["out"] = ports.out;
    line["out_name"] = ports.outName;
    line["midi_system"] = ports.system;
    Emit(line);
}

void JsonView::NoDevice(const std::vector<std::string>& missing, const std::string& system) {
    std::string text;
    for (const std::string& line : missing) {
        // Reasons are joined by "; ", e.g. two missing devices give "no MIDI IN device \"x\"; no
        // MIDI OUT device \"y\"".
        text += (text.empty() ? "" : "; ") + line;
    }
    JsonLine line = Event("result");
    line["outcome"] = "no-device";
    line["text"] = text;
    line["midi_system"] = system;
    line["exit"] = kExitNoDevice;
    Emit(line);
}

void JsonView::BeginUpdate(std::uint8_t family, const std::string& status) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", family);
    JsonLine line = Event("begin-update");
    line["family"] = hex;
    line["status"] = status;
    Emit(line);
}

void JsonView::RowStarted(const RowState& row) {
    Emit(RowLine(Event("row-started"), row));
}

void JsonView::RowProgress(const RowState& row, int tenth) {
    // A call with tenth 0 writes nothing.
    if (tenth != 0) {
        JsonLine line = Event("progress");
        line["row"] = row.step;
        line["done"] = row.done;
        line["size"] = row.total;
        line["percent"] = row.Percent();
        Emit(line);
    }
}

void JsonView::RowFinished(const RowState& row) {
    Emit(RowEnd(Event("row-finished"), row, true));
}

void JsonView::Failed(const RowState& row, const std::string& text) {
    // The row-finished line with ok false is written only while a row is open; the text also goes
    // to m_err when one was given.
    if (row.InRow()) {
        JsonLine line = RowEnd(Event("row-finished"), row, false);
        line["text"] = text;
        Emit(line);
    }
    if (m_err != nullptr) {
        std::fprintf(m_err, "Error: %s\n", text.c_str());
        std::fflush(m_err);
    }
}

void JsonView::Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) {
    // A row still open gets its row-finished line, with ok false, before the result line.
    if (openRow != nullptr) {
        Emit(RowEnd(Event("row-finished"), *openRow, false));
    }
    const rx::OutcomeRow& row = rx::OutcomeOf(outcome);
    JsonLine line = Event("result");
    line["outcome"] = row.name;
    // text is JSON null when the outcome's row has no text id.
    if (row.textId != 0) {
        line["text"] = rx::OutcomeText(outcome);
    } else {
        line["text"] = nullptr;
    }
    line["exit"] = row.exitStatus;
    line["seconds"] = JsonSeconds(seconds);
    Emit(line);
}

void JsonView::SimulatedUnit(const std::string& summary) {
    // The verdict is the rest of the line after the last "flash: " (7 characters), e.g.
    // "...\nflash: ok\n..." gives "ok"; with no marker it stays empty.
    const std::size_t flash = summary.rfind("flash: ");
    std::string verdict;
    if (flash != std::string::npos) {
        verdict = summary.substr(flash + 7);
        verdict = verdict.substr(0, verdict.find('\n'));
    }
    JsonLine line = Event("simulated-unit");
    line["flash"] = verdict;
    line["report"] = summary;
    Emit(line);
}

}  // namespace cli
