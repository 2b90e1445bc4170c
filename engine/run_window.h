// CRunWindow: a run's events turned into the window's operations, with the texts and in the
// order the updater window shows them: the step counter, the status line, the progress bar, the
// error box and the controls. The dialog and the tests that check what a window shows go through
// it; after Closing nothing reaches the window.
#pragma once

#include <atomic>

#include "engine/run_events.h"
#include "engine/window_ops.h"

class CRunWindow : public rx::IRunObserver {
  public:
    explicit CRunWindow(IWindowOps& window) : m_window(window) {}

    void OnRunEvent(const rx::RunEvent& event) override;
    void Closing() override;

  private:
    IWindowOps& m_window;
    std::atomic<bool> m_closing{false};
};
