/*
 * Turns the engine's run events into RunView calls, all under one mutex. A single RowState is
 * reset when a row starts and advanced by erase and block events. A row whose finish event arrived
 * is shown as finished only when the next row starts or the run completes. kEnded goes through
 * End, which chooses between completion, failure and a row left open. Times come from the clock
 * function given to the constructor; a default time point stands for a start that never happened.
 */
#include "cli/row_tracker.h"

#include <algorithm>

#include "resources/string_table.h"

namespace cli {

using rx::RunEventKind;

RowTracker::RowTracker(RunView& view, std::function<Clock::time_point()> now)
    : m_view(view), m_now(std::move(now)) {}

double RowTracker::Since(Clock::time_point start) const {
    // A start never recorded gives 0 s, for example when a run ends before kStarted set the run
    // start.
    if (start == Clock::time_point{}) {
        return 0;
    }
    return std::chrono::duration<double>(m_now() - start).count();
}

// Called with m_stateMutex held.
void RowTracker::Progress(std::int32_t done) {
    // Progress outside an open row is ignored.
    if (!m_rowOpen) {
        return;
    }
    m_row.done = done;
    m_row.seconds = Since(m_rowStart);
    int reached = 0;
    if (m_row.Writes() && m_row.total > 0) {
        // The 64-bit product keeps done * 10 from overflowing; for example, 81920 of 262144 gives
        // 819200 / 262144 = 3.
        const int tenth = static_cast<int>(std::int64_t(m_row.done) * 10 / m_row.total);
        // Only a newly crossed tenth below 10 is reported; a jump from 2 to 5 reports 5 once, and
        // reaching the end reports nothing.
        if (tenth > m_tenth && tenth < 10) {
            reached = tenth;
        }
        // The highest tenth is kept, so a smaller done never reports a tenth again.
        m_tenth = std::max(m_tenth, tenth);
    }
    // The view hears every progress step; reached is 0 unless a new tenth was crossed.
    m_view.RowProgress(m_row, reached);
}

// Called with m_stateMutex held.
void RowTracker::FinishProvedRow() {
    // The row's time is taken from the finish event rather than this tracker's clock.
    if (m_rowOpen && m_proved) {
        m_rowOpen = false;
        m_row.seconds = m_provedSeconds;
        m_view.RowFinished(m_row);
    }
    m_proved = false;
}

// Called with m_stateMutex held.
void RowTracker::End(const rx::RunEvent& event) {
    const RowState* open = nullptr;
    // On completion the proved last row is shown finished before the completion text.
    if (event.outcome == rx::RunOutcome::kCompleted) {
        FinishProvedRow();
        m_view.Completed(event.text);
    } else if (*event.text != '\0') {
        m_row.seconds = Since(m_rowOpen ? m_rowStart : m_runStart);
        m_view.Failed(m_row, event.text);
    } else if (m_rowOpen) {
        // Stopped, not failed: the result tells the row it stopped in.
        m_row.seconds = Since(m_rowStart);
        // The open row is handed to Result only for a stop without text.
        open = &m_row;
    }
    // After End no row is open and no proof is pending, so late events cannot finish a row.
    m_rowOpen = false;
    m_proved = false;
    m_view.Result(open, event.outcome, event.seconds);
}

void RowTracker::OnRunEvent(const rx::RunEvent& event) {
    // Refusals and run events can arrive on different threads, so the whole handling runs under
    // the lock.
    std::lock_guard lock(m_stateMutex);
    switch (event.kind) {
        case RunEventKind::kStarted:
            // Step 0 means the run has started but no row has yet.
            m_row = {};
            m_row.step = 0;
            m_runStart = m_now();
            break;
        case RunEventKind::kBeginSent:
            // The status shown with Begin Update is the string table's erasing text.
            m_view.BeginUpdate(event.family, rx::LoadStringText(rx::IDS_ERASING));
            break;
        case RunEventKind::kRowStarted:
            FinishProvedRow();
            m_row = {};
            m_row.step = event.row;
            m_row.plan = event.plan;
            // A write row's image may be shorter than the plan says; kImageReady tells.
            m_row.total = m_row.Writes() ? m_row.plan.size : 10;
            // The tenth counter starts again for each row.
            m_tenth = 0;
            m_rowStart = m_now();
            m_rowOpen = true;
            m_view.RowStarted(m_row);
            break;
        case RunEventKind::kImageReady:
            m_row.total = event.size;
            m_row.done = 0;
            break;
        case RunEventKind::kEraseSent:
            // Erase rows move on a scale of 10: 1 once the erase is sent, 10 once it is done.
            Progress(1);
            break;
        case RunEventKind::kEraseDone:
            Progress(10);
            break;
        case RunEventKind::kBlockAccepted:
            // A block accepted again does not move progress; done becomes the end of the accepted
            // block.
            if (!event.again) {
                Progress(event.offset + event.length);
            }
            break;
        case RunEventKind::kRowFinished:
            // A finish event for any other row than the open one is ignored.
            if (m_rowOpen && event.row == m_row.step) {
                m_proved = true;
                m_provedSeconds = event.seconds;
            }
            break;
        case RunEventKind::kEnded:
            End(event);
            break;
        case RunEventKind::kRefused: {
            // Before any run; a refusal during one leaves that run's row as it is.
            const RowState before;
            // A default RowState has step -1, so views print the failure without a step tag.
            m_view.Failed(before, event.text);
            m_view.Result(nullptr, event.outcome, 0);
            break;
        }
        case RunEventKind::kIdle:
        case RunEventKind::kStarting:
        case RunEventKind::kUnitFound:
        case RunEventKind::kBeginAnswered:
        case RunEventKind::kBlockSent:
        case RunEventKind::kRowInDoubt:
            break;
    }
}

}  // namespace cli
