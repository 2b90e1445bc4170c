#include "cli/row_tracker.h"

#include <algorithm>
#include <cstdlib>

#include "engine/outcome_table.h"
#include "protocol/messages.h"
#include "resources/string_table.h"

namespace cli {

RowTracker::RowTracker(RunView& view, std::span<const rx::PlanRow> plan,
                       std::function<Clock::time_point()> now)
    : m_view(view), m_plan(plan), m_now(std::move(now)) {}

double RowTracker::Since(Clock::time_point start) const {
    if (start == Clock::time_point{}) {
        return 0;
    }
    return std::chrono::duration<double>(m_now() - start).count();
}

// Called with m_stateMutex held.
void RowTracker::FinishRow() {
    if (!m_rowOpen) {
        return;
    }
    m_rowOpen = false;
    m_row.seconds = Since(m_rowStart);
    m_view.RowFinished(m_row);
}

void RowTracker::SetStepText(const std::string& text) {
    std::lock_guard lock(m_stateMutex);
    const int step = std::atoi(text.c_str());
    if (m_closed || step == m_row.step) {
        return;
    }
    FinishRow();
    m_row = {};
    m_row.step = step;
    m_lower = 0;
    m_tenth = 0;
    if (step == 0) {
        m_runStart = m_now();
        return;
    }
    if (step < 1 || step > static_cast<int>(m_plan.size())) {
        return;
    }
    m_row.plan = m_plan[step - 1];
    // The row's own range follows; until then its size is the plan's.
    m_row.total = m_row.Writes() ? m_row.plan.size : 10;
    m_rowStart = m_now();
    m_rowOpen = true;
    m_view.RowStarted(m_row);
}

void RowTracker::SetStatusText(const std::string& text) {
    std::lock_guard lock(m_stateMutex);
    if (m_closed) {
        return;
    }
    if (text == rx::OutcomeText(rx::RunOutcome::kCompleted)) {
        FinishRow();
        m_view.Completed(text);
        return;
    }
    // The one status of step 0: Begin Update went out to the unit that answered the identity.
    if (m_row.step == 0 && !m_begun && text == rx::LoadStringText(rx::IDS_ERASING)) {
        m_begun = true;
        m_view.BeginUpdate(rx::g_modelByte.load(), text);
    }
}

void RowTracker::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    std::lock_guard lock(m_stateMutex);
    if (m_closed || !m_rowOpen) {
        return;
    }
    m_lower = lower;
    m_row.total = upper - lower;
    m_row.done = 0;
}

void RowTracker::SetProgressPos(std::int32_t position) {
    std::lock_guard lock(m_stateMutex);
    if (m_closed || !m_rowOpen) {
        return;
    }
    m_row.done = position - m_lower;
    m_row.seconds = Since(m_rowStart);
    int reached = 0;
    if (m_row.Writes() && m_row.total > 0) {
        const int tenth = static_cast<int>(std::int64_t(m_row.done) * 10 / m_row.total);
        if (tenth > m_tenth && tenth < 10) {
            reached = tenth;
        }
        m_tenth = std::max(m_tenth, tenth);
    }
    m_view.RowProgress(m_row, reached);
}

void RowTracker::ShowErrorBox(const std::string& text) {
    std::lock_guard lock(m_stateMutex);
    if (m_closed) {
        return;
    }
    m_row.seconds = Since(m_rowOpen ? m_rowStart : m_runStart);
    m_rowOpen = false;
    m_view.Failed(m_row, text);
}

void RowTracker::Closing() {
    std::lock_guard lock(m_stateMutex);
    m_closed = true;
}

void RowTracker::Ended(rx::RunOutcome outcome) {
    std::lock_guard lock(m_stateMutex);
    const RowState* open = nullptr;
    if (m_rowOpen) {
        m_row.seconds = Since(m_rowStart);
        open = &m_row;
    }
    m_view.Result(open, outcome, Since(m_runStart));
}

}  // namespace cli
