#include "cli/json_view.h"

#include "cli/exit_codes.h"
#include "cli/json.h"
#include "engine/outcome_table.h"
#include "resources/build_info.h"

namespace cli {

namespace {

JsonLine RowLine(const char* event, const RowState& row) {
    JsonLine line(event);
    line.Int("row", row.step)
        .Int("rows", rx::kPlanRows)
        .Str("action", row.Writes() ? "write" : "erase")
        .Int("address", row.plan.address)
        .Int("size", row.Writes() ? row.total : row.plan.size);
    if (row.Writes()) {
        line.Int("image", row.plan.imageId);
    }
    return line;
}

JsonLine RowEnd(const RowState& row, bool ok) {
    JsonLine line = RowLine("row-finished", row);
    if (row.Writes()) {
        line.Int("done", row.done);
    }
    line.Num("seconds", row.seconds).Bool("ok", ok);
    return line;
}

}  // namespace

void JsonView::Emit(const JsonLine& line) {
    std::fprintf(m_out, "%s\n", line.Text().c_str());
    std::fflush(m_out);
}

void JsonView::Program(const std::string& imagesLine) {
    Emit(JsonLine("program")
             .Str("name", "rx300-updater-cli")
             .Str("version", rx::ProgramVersion())
             .Bool("test_images", rx::CarriesTestImages())
             .Str("firmware", imagesLine));
}

void JsonView::Devices(const DeviceList& list) {
    Emit(JsonLine("midi-system").Str("text", list.system));
    const auto add = [this](const char* direction, const std::vector<std::string>& names,
                            int selected) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            Emit(JsonLine("device")
                     .Str("direction", direction)
                     .Int("number", static_cast<std::int64_t>(i))
                     .Str("name", names[i])
                     .Bool("selected", static_cast<int>(i) == selected));
        }
    };
    add("in", list.inputs, list.inSelected);
    add("out", list.outputs, list.outSelected);
}

void JsonView::UnitFound(const UnitPorts& ports) {
    Emit(JsonLine("unit")
             .Int("instance", ports.instance)
             .Int("in", ports.in)
             .Str("in_name", ports.inName)
             .Int("out", ports.out)
             .Str("out_name", ports.outName)
             .Str("midi_system", ports.system));
}

void JsonView::NoDevice(const std::vector<std::string>& missing, const std::string& system) {
    std::string text;
    for (const std::string& line : missing) {
        text += (text.empty() ? "" : "; ") + line;
    }
    Emit(JsonLine("result")
             .Str("outcome", "no-device")
             .Str("text", text)
             .Str("midi_system", system)
             .Int("exit", kExitNoDevice));
}

void JsonView::BeginUpdate(std::uint8_t family, const std::string& status) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", family);
    Emit(JsonLine("begin-update").Str("family", hex).Str("status", status));
}

void JsonView::RowStarted(const RowState& row) {
    Emit(RowLine("row-started", row));
}

void JsonView::RowProgress(const RowState& row, int tenth) {
    if (tenth != 0) {
        Emit(JsonLine("progress")
                 .Int("row", row.step)
                 .Int("done", row.done)
                 .Int("size", row.total)
                 .Int("percent", row.Percent()));
    }
}

void JsonView::RowFinished(const RowState& row) {
    Emit(RowEnd(row, true));
}

void JsonView::Failed(const RowState& row, const std::string& text) {
    if (row.InRow()) {
        Emit(RowEnd(row, false).Str("text", text));
    }
    std::fprintf(m_err, "Error: %s\n", text.c_str());
    std::fflush(m_err);
}

void JsonView::Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) {
    if (openRow != nullptr) {
        Emit(RowEnd(*openRow, false));
    }
    const rx::OutcomeRow& row = rx::OutcomeOf(outcome);
    JsonLine line("result");
    line.Str("outcome", row.name);
    if (row.textId != 0) {
        line.Str("text", rx::OutcomeText(outcome));
    } else {
        line.Null("text");
    }
    Emit(line.Int("exit", row.exitStatus).Num("seconds", seconds));
}

void JsonView::SimulatedUnit(const std::string& summary) {
    const std::size_t flash = summary.rfind("flash: ");
    std::string verdict;
    if (flash != std::string::npos) {
        verdict = summary.substr(flash + 7);
        verdict = verdict.substr(0, verdict.find('\n'));
    }
    Emit(JsonLine("simulated-unit").Str("flash", verdict).Str("report", summary));
}

}  // namespace cli
