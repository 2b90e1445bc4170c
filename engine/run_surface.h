// CRunSurface: what an update run shows and how it ends, as the front end sees it. Every window
// operation is skipped once shut-down has begun, so a run never touches a window that is going
// away; the busy flag and the run's outcome live here too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/run_outcome.h"
#include "engine/window_ops.h"
#include "platform/event.h"

class CRunSurface {
  public:
    explicit CRunSurface(IWindowOps& window) : m_window(window) {}

    // Shut-down has begun: window operations stop and pauses end at once.
    void BeginClosing();
    bool Closing() const { return m_closing.load(); }

    bool IsBusy() const { return m_busy.load() != 0; }
    void SetBusy(bool busy) { m_busy.store(busy ? 1 : 0); }
    rx::RunOutcome Outcome() const { return m_outcome.load(); }
    void SetOutcome(rx::RunOutcome outcome) { m_outcome.store(outcome); }

    void DisableControls();
    // Also clears the busy flag.
    void RestoreControls();
    void EnableExecute(bool enable);
    void SetStatus(const std::string& text);
    // "row/7" in the step counter.
    void SetStep(int row);
    void SetProgressRange(std::int32_t lower, std::int32_t upper);
    void SetProgressPos(std::int32_t position);
    void ErrorBox(unsigned stringId);
    void ErrorText(const std::string& text);

    // What the outcome table gives `outcome`: its log line, then its error box.
    void Report(rx::RunOutcome outcome);
    // A failure that ends the run: reported as above, then the controls restored. Quiet when
    // closing.
    void Fail(rx::RunOutcome outcome);
    // The run ends without a word: the window is closing.
    void EndQuietly();
    // Sleeps `ms`; false when shut-down began meanwhile.
    bool Pause(DWORD ms);

  private:
    IWindowOps& m_window;
    std::atomic<bool> m_closing{false};
    std::atomic<std::int32_t> m_busy{0};
    std::atomic<rx::RunOutcome> m_outcome{rx::RunOutcome::kNone};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCv;
};
