/*
 * Keeps one unit's account of its running copy and passes each step on to an optional inner view.
 * TakeLine reads the copy's stdout. Run events go to a RowTracker that was built with this account
 * as its view. Other JSON lines become header, port and result calls. Each view call also rewrites
 * the terminal line, and the result and end calls fill in the outcome, text and exit status for
 * the final table. TakeEnd settles the exit status when the copy's process ends.
 */
#include "cli/unit_account.h"

#include "cli/event_lines.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/live_view.h"
#include "cli/plain_view.h"
#include "cli/row_text.h"
#include "engine/outcome_table.h"

namespace cli {

UnitAccount::UnitAccount(const UnitPorts& unit, std::unique_ptr<RunView> view, bool copyHeader)
    : m_unit(unit), m_view(std::move(view)), m_copyHeader(copyHeader) {}

void UnitAccount::TakeLine(const std::string& text) {
    // Event lines are tried first. A line that is neither an event nor valid JSON is dropped
    // without effect.
    if (const auto event = ReadEventLine(text)) {
        m_tracker.OnRunEvent(*event);
        return;
    }
    const nlohmann::json line = ParseJsonLine(text);
    if (line.is_discarded()) {
        return;
    }
    const std::string kind = JsonString(line, "event");
    if (kind == "program") {
        Program(JsonString(line, "firmware"));
    } else if (kind == "unit") {
        // The port numbers and names come from the copy's line, but the instance stays this
        // account's own. A missing number reads as -1.
        UnitPorts ports;
        ports.instance = m_unit.instance;
        ports.in = static_cast<int>(JsonInt(line, "in", -1));
        ports.inName = JsonString(line, "in_name");
        ports.out = static_cast<int>(JsonInt(line, "out", -1));
        ports.outName = JsonString(line, "out_name");
        ports.system = JsonString(line, "midi_system");
        UnitFound(ports);
    } else if (kind == "result" && JsonString(line, "outcome") == "no-device") {
        // The devices went between the parent's look and the copy's.
        m_ended = true;
        // Follows the same "text (exit N)" form that Result uses for failed outcomes.
        m_outcome = "no-device";
        m_text = JsonString(line, "text");
        m_exitStatus = kExitNoDevice;
        m_line = m_text + " (exit " + std::to_string(m_exitStatus) + ")";
    } else if (kind == "simulated-unit") {
        SimulatedUnit(JsonString(line, "report"));
    }
}

void UnitAccount::TakeEnd(const platform::ChildEnd& end) {
    // With neither an exit nor a signal, the status stays 1 and `how` stays empty. A signal is
    // mapped to 128 plus its number, so signal 9 gives 137.
    int status = 1;
    std::string how;
    if (end.exited) {
        status = end.exitCode;
        how = "exit status " + std::to_string(status);
    } else if (end.signal != 0) {
        status = 128 + end.signal;
        how = "killed by signal " + std::to_string(end.signal);
    }
    if (m_ended) {
        // The copy's own status rules: it is what it returned to its caller.
        m_exitStatus = status;
        return;
    }
    m_ended = true;
    // A copy that ended without a result never counts as a success. Exit 0 becomes
    // kExitOtherFailure, while a nonzero status is kept as it is.
    m_exitStatus = status != 0 ? status : rx::kExitOtherFailure;
    m_outcome = rx::OutcomeOf(rx::RunOutcome::kNone).name;
    m_text = "no result (" + how + ")";
    m_line = m_text;
}

void UnitAccount::EndWithout(const std::string& text, rx::RunOutcome outcome) {
    m_ended = true;
    m_outcome = rx::OutcomeOf(outcome).name;
    m_exitStatus = rx::OutcomeOf(outcome).exitStatus;
    m_text = text;
    m_line = text;
}

void UnitAccount::Program(const std::string& imagesLine) {
    if (m_view && m_copyHeader) {
        m_view->Program(imagesLine);
    }
}

void UnitAccount::UnitFound(const UnitPorts& ports) {
    // Once this is set, FoundOrEnded is true, which lets the next copy start.
    m_found = true;
    if (m_view && m_copyHeader) {
        m_view->UnitFound(ports);
    }
}

// Unlike the header lines, this always reaches the view, whatever `copyHeader` says.
void UnitAccount::NoDevice(const std::vector<std::string>& missing, const std::string& system) {
    if (m_view) {
        m_view->NoDevice(missing, system);
    }
}

void UnitAccount::BeginUpdate(std::uint8_t family, const std::string& status) {
    m_line = StepTag(0) + " " + status;
    if (m_view) {
        m_view->BeginUpdate(family, status);
    }
}

void UnitAccount::RowStarted(const RowState& row) {
    m_line = LiveView::RowLine(row);
    if (m_view) {
        m_view->RowStarted(row);
    }
}

void UnitAccount::RowProgress(const RowState& row, int tenth) {
    m_line = LiveView::RowLine(row);
    if (m_view) {
        m_view->RowProgress(row, tenth);
    }
}

void UnitAccount::RowFinished(const RowState& row) {
    m_line = LiveView::RowLine(row);
    if (m_view) {
        m_view->RowFinished(row);
    }
}

void UnitAccount::Failed(const RowState& row, const std::string& text) {
    // Inside a row, the line gets the step tag and where the row stopped. Outside any row, it is
    // the text alone.
    m_line = row.InRow() ? StepTag(row.step) + " failed " + StoppedAt(row) + ": " + text : text;
    if (m_view) {
        m_view->Failed(row, text);
    }
}

void UnitAccount::Completed(const std::string& text) {
    m_line = StepTag(rx::kPlanRows) + " " + text;
    if (m_view) {
        m_view->Completed(text);
    }
}

void UnitAccount::Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) {
    const rx::OutcomeRow& row = rx::OutcomeOf(outcome);
    m_ended = true;
    m_outcome = row.name;
    m_text = rx::OutcomeText(outcome);
    m_exitStatus = row.exitStatus;
    m_seconds = seconds;
    // A completed run keeps the line Completed gave it. Any other outcome shows its result text
    // and exit status.
    if (outcome != rx::RunOutcome::kCompleted) {
        m_line = ResultText() + " (exit " + std::to_string(m_exitStatus) + ")";
    }
    if (m_view) {
        m_view->Result(openRow, outcome, seconds);
    }
}

void UnitAccount::SimulatedUnit(const std::string& summary) {
    if (m_view) {
        m_view->SimulatedUnit(summary);
    }
}

}  // namespace cli
