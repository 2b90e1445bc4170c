// CRunSurface: how a run tells what happens and how it ends. It turns the run's steps into
// events for the front end's observer, writes the outcome's log line, and keeps the busy flag
// and the run's outcome. Once shut-down has begun, only the run's end is told, so a run never
// touches a window that is going away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/flash_plan.h"
#include "engine/run_events.h"
#include "engine/run_outcome.h"
#include "platform/event.h"

class CRunSurface {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CRunSurface(rx::IRunObserver& observer) : m_observer(observer) {}

    // Shut-down has begun: events stop but the end, and pauses end at once.
    void BeginClosing();
    bool Closing() const { return m_closing.load(); }

    bool IsBusy() const { return m_busy.load() != 0; }
    void SetBusy(bool busy) { m_busy.store(busy ? 1 : 0); }
    rx::RunOutcome Outcome() const { return m_outcome.load(); }
    void SetOutcome(rx::RunOutcome outcome) { m_outcome.store(outcome); }

    // Tells `event` unless shut-down has begun.
    void Tell(rx::RunEvent event);
    // The run's thread begins: its clock starts.
    void Started();
    void RowStarted(int row, const rx::PlanRow& plan);
    void RowFinished(int row, const rx::PlanRow& plan);

    // Execute starts no run: the outcome's log line, then kRefused.
    void Refuse(rx::RunOutcome outcome);
    // A failure that ends the run: its log line, then kEnded; the busy flag clears. Quiet when
    // closing.
    void Fail(rx::RunOutcome outcome);
    // The update completed.
    void Complete();
    // The run ends without a word: the window is closing.
    void EndQuietly();
    // Sleeps `ms`; false when shut-down began meanwhile.
    bool Pause(DWORD ms);

  private:
    void End(rx::RunOutcome outcome);
    static double Since(Clock::time_point start);

    rx::IRunObserver& m_observer;
    std::atomic<bool> m_closing{false};
    std::atomic<std::int32_t> m_busy{0};
    std::atomic<rx::RunOutcome> m_outcome{rx::RunOutcome::kNone};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCv;
    // The run's thread alone uses these.
    Clock::time_point m_runStart{};
    Clock::time_point m_rowStart{};
};
