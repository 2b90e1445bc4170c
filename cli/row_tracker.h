// RowTracker: turns the engine's run events into what the command line's views show, row by
// row: a row's start, its progress, its end, the failure or completion and the run's result.
// --all's parent feeds it the events its copies send, so a unit's rows are made in one place.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "cli/run_view.h"
#include "engine/run_events.h"

namespace cli {

class RowTracker : public rx::IRunObserver {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RowTracker(RunView& view, std::function<Clock::time_point()> now = Clock::now);

    void OnRunEvent(const rx::RunEvent& event) override;

  private:
    double Since(Clock::time_point start) const;
    void Progress(std::int32_t done);
    // A row shows as finished once the next starts or the update completes: the last row's
    // proof comes before End Update, whose failure is still the row's.
    void FinishProvedRow();
    void End(const rx::RunEvent& event);

    RunView& m_view;
    const std::function<Clock::time_point()> m_now;

    // A refusal can come from Execute's thread while the run's events come from its own.
    std::mutex m_stateMutex;
    bool m_rowOpen = false;
    bool m_proved = false;
    double m_provedSeconds = 0;
    RowState m_row;
    int m_tenth = 0;
    Clock::time_point m_runStart{};
    Clock::time_point m_rowStart{};
};

}  // namespace cli
