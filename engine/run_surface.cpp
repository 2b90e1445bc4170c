#include "engine/run_surface.h"

#include <chrono>
#include <cstdio>

#include "engine/diagnostic_log.h"
#include "engine/flash_plan.h"
#include "engine/outcome_table.h"
#include "resources/string_table.h"

void CRunSurface::BeginClosing() {
    {
        std::lock_guard lock(m_pauseMutex);
        m_closing.store(true);
    }
    m_pauseCv.notify_all();
    m_window.Closing();
}

void CRunSurface::DisableControls() {
    if (!Closing()) {
        m_window.DisableControls();
    }
}

void CRunSurface::RestoreControls() {
    if (Closing()) {
        return;
    }
    m_window.RestoreControls();
    SetBusy(false);
}

void CRunSurface::EnableExecute(bool enable) {
    if (!Closing()) {
        m_window.EnableExecute(enable);
    }
}

void CRunSurface::SetStatus(const std::string& text) {
    if (!Closing()) {
        m_window.SetStatusText(text);
    }
}

void CRunSurface::SetStep(int row) {
    if (!Closing()) {
        char text[16];
        std::snprintf(text, sizeof text, "%d/%d", row, rx::kPlanRows);
        m_window.SetStepText(text);
    }
}

void CRunSurface::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    if (!Closing()) {
        m_window.SetProgressRange(lower, upper);
    }
}

void CRunSurface::SetProgressPos(std::int32_t position) {
    if (!Closing()) {
        m_window.SetProgressPos(position);
    }
}

void CRunSurface::ErrorBox(unsigned stringId) {
    ErrorText(rx::LoadStringText(stringId));
}

void CRunSurface::ErrorText(const std::string& text) {
    if (!Closing()) {
        m_window.ShowErrorBox(text);
    }
}

void CRunSurface::Report(rx::RunOutcome outcome) {
    const rx::OutcomeRow& row = rx::OutcomeOf(outcome);
    if (row.logIndex >= 0) {
        rx::WriteLog(row.logIndex);
    }
    if (row.textId != 0) {
        ErrorBox(row.textId);
    }
}

void CRunSurface::Fail(rx::RunOutcome outcome) {
    if (Closing()) {
        EndQuietly();
        return;
    }
    SetOutcome(outcome);
    Report(outcome);
    RestoreControls();
}

void CRunSurface::EndQuietly() {
    SetOutcome(rx::RunOutcome::kClosed);
}

bool CRunSurface::Pause(DWORD ms) {
    std::unique_lock lock(m_pauseMutex);
    return !m_pauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Closing(); });
}
