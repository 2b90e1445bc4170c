/*
 * Writes a RunEvent as one JSON line and reads such a line back into a RunEvent, so a parent can
 * replay a copy's events. Reading checks the event kind and the row, takes the numeric fields as
 * they are, and rebuilds the outcome's text and exit status from this program's outcome table by
 * name.
 */
#include "cli/event_lines.h"

#include "cli/json_text.h"
#include "engine/flash_plan.h"
#include "engine/outcome_table.h"

namespace cli {

namespace {

// Reading tries every kind from 0 up to this value, so it relies on kRefused being the highest
// kind.
constexpr int kLastKind = static_cast<int>(rx::RunEventKind::kRefused);

}  // namespace

std::string EventLine(const rx::RunEvent& event) {
    JsonLine line;
    line["run"] = rx::RunEventName(event.kind);
    line["row"] = event.row;
    // The plan row is written only for row-started and row-finished events; other events leave it
    // out.
    if (event.kind == rx::RunEventKind::kRowStarted ||
        event.kind == rx::RunEventKind::kRowFinished) {
        line["plan"] = {{"kind", event.plan.kind},
                        {"address", event.plan.address},
                        {"size", event.plan.size},
                        {"image", event.plan.imageId}};
    }
    line["size"] = event.size;
    line["family"] = event.family;
    line["offset"] = event.offset;
    line["length"] = event.length;
    line["blocks"] = event.blocks;
    line["again"] = event.again;
    line["seconds"] = JsonSeconds(event.seconds);
    // The outcome is written by name, so the reader's own table supplies its text and status.
    line["outcome"] = rx::OutcomeOf(event.outcome).name;
    return JsonText(line);
}

std::optional<rx::RunEvent> ReadEventLine(const std::string& text) {
    const nlohmann::json line = ParseJsonLine(text);
    if (line.is_discarded()) {
        return std::nullopt;
    }
    const std::string name = JsonString(line, "run");
    rx::RunEvent event;
    bool known = false;
    // Stops at the first kind whose name matches; a name that matches none rejects the line.
    for (int kind = 0; kind <= kLastKind && !known; ++kind) {
        event.kind = static_cast<rx::RunEventKind>(kind);
        known = name == rx::RunEventName(event.kind);
    }
    if (!known) {
        return std::nullopt;
    }
    event.row = static_cast<int>(JsonInt(line, "row"));
    // Rows from 0 to kPlanRows inclusive are accepted; any other row rejects the line.
    if (event.row < 0 || event.row > rx::kPlanRows) {
        return std::nullopt;
    }
    const auto plan = line.find("plan");
    // A missing or non-object plan leaves the event's default plan in place.
    if (plan != line.end() && plan->is_object()) {
        event.plan.kind = static_cast<std::int32_t>(JsonInt(*plan, "kind"));
        event.plan.address = static_cast<std::int32_t>(JsonInt(*plan, "address"));
        event.plan.size = static_cast<std::int32_t>(JsonInt(*plan, "size"));
        event.plan.imageId = static_cast<std::int32_t>(JsonInt(*plan, "image"));
    }
    event.size = static_cast<std::int32_t>(JsonInt(line, "size"));
    event.family = static_cast<std::uint8_t>(JsonInt(line, "family"));
    event.offset = static_cast<std::int32_t>(JsonInt(line, "offset"));
    event.length = static_cast<std::int32_t>(JsonInt(line, "length"));
    event.blocks = static_cast<std::int32_t>(JsonInt(line, "blocks"));
    event.again = JsonBool(line, "again");
    event.seconds = JsonNumber(line, "seconds");
    // The text and status come from this program's own table, not from the line.
    const std::string outcome = JsonString(line, "outcome");
    // An outcome name found in no table row leaves the event's default outcome, text and exit
    // status.
    for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
        if (outcome == row.name) {
            event.outcome = row.outcome;
            event.text = rx::OutcomeText(row.outcome);
            event.exitStatus = row.exitStatus;
        }
    }
    return event;
}

}  // namespace cli
