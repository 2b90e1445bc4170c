// What the command line shows of a run, as events a view turns into text: the row tracker makes
// them from the window operations the engine calls, main adds what only it knows (the ports,
// the end). Plain lines, the live line and JSON are three views of the same events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/flash_plan.h"
#include "engine/run_outcome.h"

namespace cli {

// Where a run stands: the step counter and, from step 1 on, the flash plan's row and its progress.
struct RowState {
    // 0 before the first row, -1 before the run.
    int step = -1;
    rx::PlanRow plan{};
    // A write row's bytes acknowledged; an erase row's progress of 10.
    std::int32_t done = 0;
    // A write row's image size; 10 for an erase row.
    std::int32_t total = 0;
    // Since the row (or, at step 0, the run) started.
    double seconds = 0;

    bool InRow() const { return step >= 1; }
    bool Writes() const { return plan.kind == rx::kPlanWrite; }
    int Percent() const {
        return total > 0 ? static_cast<int>(std::int64_t(done) * 100 / total) : 0;
    }
    // Whether each tenth of the row is reached by a block of its own, so that tenths are worth
    // a line.
    bool Long() const { return Writes() && total >= 10 * rx::kBlockSize; }
};

// The two devices an update runs on.
struct UnitPorts {
    int instance = 1;
    int in = -1;
    std::string inName;
    int out = -1;
    std::string outName;
    // Which MIDI system carries them, in words.
    std::string system;
};

// The devices of both lists, the pre-selected (or chosen) ones marked, and the MIDI system
// that carries them.
struct DeviceList {
    std::vector<std::string> inputs;
    int inSelected = -1;
    std::vector<std::string> outputs;
    int outSelected = -1;
    std::string system;
};

class RunView {
  public:
    virtual ~RunView() = default;

    // Before anything else: which firmware images the program would write.
    virtual void Program(const std::string& imagesLine) = 0;
    // --list, or the lists after NoDevice.
    virtual void Devices(const DeviceList& list) = 0;
    virtual void UnitFound(const UnitPorts& ports) = 0;
    // No update: `missing` says which device is not there, `system` what MIDI system was used
    // or why there is none.
    virtual void NoDevice(const std::vector<std::string>& missing, const std::string& system) = 0;

    // The unit answered the Identity Request with `family` and Begin Update went out.
    virtual void BeginUpdate(std::uint8_t family, const std::string& status) = 0;
    virtual void RowStarted(const RowState& row) = 0;
    // Every step of a row's progress; `tenth` (1 to 9) when the row has just reached it, else 0.
    virtual void RowProgress(const RowState& row, int tenth) = 0;
    virtual void RowFinished(const RowState& row) = 0;
    // The run failed in `row` (at step 0 or -1: before any row) with the window's error text.
    virtual void Failed(const RowState& row, const std::string& text) = 0;
    virtual void Completed(const std::string& text) = 0;
    // The run has ended with `outcome` after `seconds`; `openRow` is the row it was stopped in,
    // null when no row was left open.
    virtual void Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) = 0;

    // The simulated unit's report on its flash (sim::CSimUnit::Summary's lines).
    virtual void SimulatedUnit(const std::string& summary) = 0;
};

}  // namespace cli
