// One unit of --all: its ports and what its copy has told so far, kept for the line on a
// terminal and the table at the end, and shown through the unit's own view as the copy tells it.
#pragma once

#include <memory>
#include <string>

#include "cli/row_tracker.h"
#include "cli/run_view.h"
#include "platform/child_process.h"

namespace cli {

class UnitAccount : public RunView {
  public:
    // `view`, when given, shows the unit's run as a run of its own would be shown; with
    // `copyHeader` also the copy's firmware and ports lines, which the text views' parent has
    // shown for all units at once.
    explicit UnitAccount(const UnitPorts& unit, std::unique_ptr<RunView> view = nullptr,
                         bool copyHeader = false);

    // One line of the copy's stdout: a run event, or one of its other lines.
    void TakeLine(const std::string& line);
    // The copy ended so; a copy that gave no result is a failure.
    void TakeEnd(const platform::ChildEnd& end);
    // Ended without a copy: `text` says why.
    void EndWithout(const std::string& text, rx::RunOutcome outcome);

    const UnitPorts& Ports() const { return m_unit; }
    // The copy has found the unit's devices, or ended.
    bool FoundOrEnded() const { return m_found || m_ended; }
    bool Ended() const { return m_ended; }
    // Its terminal line, after the unit's number.
    const std::string& Line() const { return m_line; }
    // The result's text, or the outcome's name where it has none.
    std::string ResultText() const { return m_text.empty() ? m_outcome : m_text; }
    int ExitStatus() const { return m_exitStatus; }
    double Seconds() const { return m_seconds; }

    void Program(const std::string& imagesLine) override;
    void Devices(const DeviceList&) override {}
    void UnitFound(const UnitPorts& ports) override;
    void NoDevice(const std::vector<std::string>& missing, const std::string& system) override;
    void BeginUpdate(std::uint8_t family, const std::string& status) override;
    void RowStarted(const RowState& row) override;
    void RowProgress(const RowState& row, int tenth) override;
    void RowFinished(const RowState& row) override;
    void Failed(const RowState& row, const std::string& text) override;
    void Completed(const std::string& text) override;
    void Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) override;
    void SimulatedUnit(const std::string& summary) override;

  private:
    UnitPorts m_unit;
    std::unique_ptr<RunView> m_view;
    const bool m_copyHeader;
    RowTracker m_tracker{*this};
    bool m_found = false;
    bool m_ended = false;
    std::string m_line = "starting";
    std::string m_outcome;
    std::string m_text;
    int m_exitStatus = -1;
    double m_seconds = 0;
};

}  // namespace cli
