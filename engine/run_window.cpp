/*
 * Maps each run event onto the window's operations: the step counter, the status line, the
 * progress bar, the error box and the enabling of controls. Once Closing has been called, every
 * event is dropped, and the window's own Closing lets a blocked call return.
 */
#include "engine/run_window.h"

#include <cstdio>

#include "resources/string_table.h"

using rx::RunEventKind;

namespace {

std::string StepText(int row) {
    char text[16];
    // Row 0 is shown at kStarted, so the counter goes from 0 to kPlanRows, as in "2/N".
    std::snprintf(text, sizeof text, "%d/%d", row, rx::kPlanRows);
    return text;
}

std::string BlockText(std::int32_t offset, std::int32_t imageSize) {
    char status[64];
    // The string table's format takes the offset and the image size, and a longer result is cut to
    // fit the 64-byte buffer.
    std::snprintf(status, sizeof status, rx::LoadStringText(rx::IDS_DATA_TRANSMIT), offset,
                  imageSize);
    return status;
}

}  // namespace

void CRunWindow::Closing() {
    m_closing.store(true);
    m_window.Closing();
}

void CRunWindow::OnRunEvent(const rx::RunEvent& event) {
    if (m_closing.load()) {
        return;
    }
    switch (event.kind) {
        case RunEventKind::kStarting:
            m_window.DisableControls();
            break;
        case RunEventKind::kStarted:
            m_window.SetStepText(StepText(0));
            break;
        case RunEventKind::kBeginSent:
            m_window.SetStatusText(rx::LoadStringText(rx::IDS_ERASING));
            break;
        case RunEventKind::kBeginAnswered:
            m_window.SetStatusText("");
            break;
        case RunEventKind::kRowStarted:
            m_window.SetStepText(StepText(event.row));
            // Erase rows use a fixed 0..10 bar: kEraseSent sets it to 1 and kEraseDone to 10.
            // Write rows take their range from the image size that kImageReady reports.
            if (event.plan.kind == rx::kPlanErase) {
                m_window.SetProgressRange(0, 10);
            }
            break;
        case RunEventKind::kImageReady:
            m_window.SetProgressRange(0, event.size);
            break;
        case RunEventKind::kEraseSent:
            m_window.SetProgressPos(1);
            m_window.SetStatusText(rx::LoadStringText(rx::IDS_ERASING));
            break;
        case RunEventKind::kEraseDone:
            m_window.SetProgressPos(10);
            break;
        case RunEventKind::kBlockSent:
            m_window.SetStatusText(BlockText(event.offset, event.size));
            break;
        case RunEventKind::kBlockAccepted:
            // A block written again while its row is in doubt leaves the bar where it is.
            if (!event.again) {
                // The bar moves to the end of the accepted block; for example, offset 512 with
                // length 256 puts it at 768.
                m_window.SetProgressPos(event.offset + event.length);
            }
            break;
        case RunEventKind::kEnded:
            // Completed: the outcome's text goes on the status line. kClosed shows nothing, and
            // every other outcome gets an error box when it has text.
            if (event.outcome == rx::RunOutcome::kCompleted) {
                m_window.SetStatusText(event.text);
                m_window.RestoreControls();
            } else if (event.outcome != rx::RunOutcome::kClosed) {
                if (*event.text != '\0') {
                    m_window.ShowErrorBox(event.text);
                }
                // The box may have been up until the window began to close.
                if (!m_closing.load()) {
                    m_window.RestoreControls();
                }
            }
            break;
        case RunEventKind::kIdle:
            // A completed unit has nothing more to be written: Execute stays off until a rescan.
            if (event.outcome == rx::RunOutcome::kCompleted) {
                // kIdle comes after kEnded, by which time RestoreControls has already enabled
                // Execute, so this turns it off again.
                m_window.EnableExecute(false);
            }
            break;
        case RunEventKind::kRefused:
            // The controls are not touched here, because Execute refuses before it tells
            // kStarting, so they were never disabled.
            if (*event.text != '\0') {
                m_window.ShowErrorBox(event.text);
            }
            break;
        case RunEventKind::kUnitFound:
        case RunEventKind::kRowInDoubt:
        case RunEventKind::kRowFinished:
            break;
    }
}
