/*
 * Turns a run's steps into events for the observer and writes each outcome's log line, using the
 * outcome table for the text, exit status and log index. Every event goes through Tell, which
 * drops it once closing has begun; End alone bypasses that, so a front end always learns how the
 * run stopped.
 */
#include "engine/run_surface.h"

#include "engine/diagnostic_log.h"
#include "engine/outcome_table.h"

namespace {

// The event's text and exit status come from the outcome's row in the table, so the window and the
// command line report the same outcome.
rx::RunEvent OutcomeEvent(rx::RunEventKind kind, rx::RunOutcome outcome) {
    const rx::OutcomeRow& row = rx::OutcomeOf(outcome);
    rx::RunEvent event;
    event.kind = kind;
    event.outcome = outcome;
    event.text = rx::OutcomeText(outcome);
    event.exitStatus = row.exitStatus;
    return event;
}

void WriteOutcomeLog(rx::RunOutcome outcome) {
    const int logIndex = rx::OutcomeOf(outcome).logIndex;
    // A negative log index means the outcome has no log line.
    if (logIndex >= 0) {
        rx::WriteLog(logIndex);
    }
}

}  // namespace

void CRunSurface::BeginClosing() {
    {
        // The flag is set under the pause mutex so that a Pause that has just checked Closing and
        // is about to wait cannot miss the notify that follows.
        std::lock_guard lock(m_pauseMutex);
        m_closing.store(true);
    }
    m_pauseCv.notify_all();
    m_observer.Closing();
}

double CRunSurface::Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void CRunSurface::Tell(rx::RunEvent event) {
    if (!Closing()) {
        m_observer.OnRunEvent(event);
    }
}

void CRunSurface::Started() {
    m_runStart = Clock::now();
    Tell({.kind = rx::RunEventKind::kStarted});
}

void CRunSurface::RowStarted(int row, const rx::PlanRow& plan) {
    m_rowStart = Clock::now();
    Tell({.kind = rx::RunEventKind::kRowStarted, .row = row, .plan = plan});
}

void CRunSurface::RowFinished(int row, const rx::PlanRow& plan) {
    Tell({.kind = rx::RunEventKind::kRowFinished,
          .row = row,
          .plan = plan,
          .seconds = Since(m_rowStart)});
}

void CRunSurface::Refuse(rx::RunOutcome outcome) {
    WriteOutcomeLog(outcome);
    Tell(OutcomeEvent(rx::RunEventKind::kRefused, outcome));
}

void CRunSurface::End(rx::RunOutcome outcome) {
    // The outcome is stored before the event goes out, so an observer reading Outcome() during
    // kEnded already sees it.
    SetOutcome(outcome);
    rx::RunEvent event = OutcomeEvent(rx::RunEventKind::kEnded, outcome);
    event.seconds = Since(m_runStart);
    // The end is told even when closing: a front end learns from it how the run stopped.
    m_observer.OnRunEvent(event);
    // Busy until the end has been shown (a failure's error box answered).
    SetBusy(false);
    // kIdle carries the same outcome as kEnded and, unlike it, is dropped when closing.
    event.kind = rx::RunEventKind::kIdle;
    Tell(event);
}

void CRunSurface::Fail(rx::RunOutcome outcome) {
    // Once closing, any failure becomes kClosed and no log line is written.
    if (Closing()) {
        EndQuietly();
        return;
    }
    WriteOutcomeLog(outcome);
    End(outcome);
}

void CRunSurface::Complete() {
    if (Closing()) {
        EndQuietly();
        return;
    }
    End(rx::RunOutcome::kCompleted);
}

void CRunSurface::EndQuietly() {
    End(rx::RunOutcome::kClosed);
}

bool CRunSurface::Pause(DWORD ms) {
    std::unique_lock lock(m_pauseMutex);
    // The predicate returns true as soon as closing begins, including when it already had, so
    // Pause returns false then and true only after the full `ms`.
    return !m_pauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Closing(); });
}
