// RowTracker: the command line's window. The engine drives it as it drives the dialog (step
// counter, status line, progress bar, error boxes); the tracker turns those operations into
// the run's events, row by row, so that a view never mixes one row's counter with another's
// activity: the step counter changes before the new row's progress range is set, and the
// status line keeps the last row's text until the new row sets its own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "cli/run_view.h"
#include "engine/flash_plan.h"
#include "engine/window_ops.h"

namespace cli {

class RowTracker : public IWindowOps {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RowTracker(RunView& view, std::span<const rx::PlanRow> plan = rx::kFlashPlan,
                        std::function<Clock::time_point()> now = Clock::now);

    void RestoreControls() override {}
    void DisableControls() override {}
    void EnableExecute(bool) override {}
    void SetStatusText(const std::string& text) override;
    void SetStepText(const std::string& text) override;
    void SetProgressRange(std::int32_t lower, std::int32_t upper) override;
    void SetProgressPos(std::int32_t position) override;
    void ShowErrorBox(const std::string& text) override;
    void Closing() override;

    // The run has ended with `outcome` (Execute's, or the run's once it has ended).
    void Ended(rx::RunOutcome outcome);

  private:
    double Since(Clock::time_point start) const;
    void FinishRow();

    RunView& m_view;
    const std::span<const rx::PlanRow> m_plan;
    const std::function<Clock::time_point()> m_now;

    // The engine calls from its worker and from the thread that called Execute; main ends it.
    std::mutex m_stateMutex;
    bool m_closed = false;
    bool m_rowOpen = false;
    bool m_begun = false;
    RowState m_row;
    std::int32_t m_lower = 0;
    int m_tenth = 0;
    Clock::time_point m_runStart{};
    Clock::time_point m_rowStart{};
};

}  // namespace cli
