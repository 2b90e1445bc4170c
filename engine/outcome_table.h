// One row per way an Execute or an update run can end: what the window says (a string-table
// text), the line appended to TEST_LOG.txt, and rx300-updater-cli's exit status. The run, the
// flash plan, Execute, the command line's exit status and its --help all read them from here,
// so an outcome's text, log line and status cannot drift apart.
#pragma once

#include <span>

#include "engine/diagnostic_log.h"
#include "engine/run_outcome.h"
#include "resources/string_table.h"

namespace rx {

struct OutcomeRow {
    RunOutcome outcome;
    // A word for scripts and reports.
    const char* name;
    // What the window says: an error box, or the status line for a completed update; 0: nothing.
    unsigned textId;
    // The TEST_LOG.txt line (LogIndex); -1: none.
    int logIndex;
    int exitStatus;
    // What the exit status means, for --help; said after the text when there is one.
    const char* meaning;
};

// rx300-updater-cli's status for an outcome that says nothing of how the run ended.
inline constexpr int kExitOtherFailure = 1;

// In the order of RunOutcome.
inline constexpr OutcomeRow kOutcomeTable[] = {
    {RunOutcome::kNone, "none", 0, -1, kExitOtherFailure, ""},
    {RunOutcome::kStarted, "started", 0, -1, kExitOtherFailure, ""},
    {RunOutcome::kCompleted, "completed", IDS_UPDATE_COMPLETED, -1, 0, "the update completed"},
    {RunOutcome::kInProgress, "in-progress", IDS_IN_PROGRESS, -1, kExitOtherFailure, ""},
    {RunOutcome::kOutputOpenFailed, "output-open-failed", IDS_CANT_OPEN_MIDI_OUT, kLogMidiOutError,
     10, "the output did not open"},
    {RunOutcome::kInputOpenFailed, "input-open-failed", IDS_CANT_OPEN_MIDI_IN, kLogMidiOutError, 11,
     "the input did not open"},
    {RunOutcome::kIdentitySendFailed, "identity-send-failed", IDS_CANT_OPEN_MIDI_OUT,
     kLogMidiOutError, 12, "the Identity Request did not go out"},
    {RunOutcome::kIdentityTimeout, "identity-timeout", IDS_TIMEOUT_IDENTITY, kLogMidiOutError, 13,
     "no answer to the Identity Request"},
    {RunOutcome::kIllegalDevice, "illegal-device", IDS_ILLEGAL_DEVICE, kLogIllegalDevice, 14,
     "the unit is not of a family this firmware is for"},
    {RunOutcome::kNotInUpdateMode, "not-in-update-mode", IDS_USE_UPDATE_MODE, kLogUseUpdateMode, 15,
     "the unit is not in its firmware update mode"},
    {RunOutcome::kBeginRefused, "begin-refused", IDS_TRANSFER_ERROR, -1, 16,
     "Begin Update refused"},
    {RunOutcome::kEraseTimeout, "erase-timeout", IDS_TIMEOUT_ERASE, kLogEraseTimeout, 17,
     "an erase was not confirmed in time"},
    {RunOutcome::kEraseRefused, "erase-refused", IDS_TRANSFER_ERROR, kLogEraseTimeout, 18,
     "an erase was refused 7 times"},
    {RunOutcome::kWriteTimeout, "write-timeout", IDS_TIMEOUT_WRITE, kLogWriteTimeout, 19,
     "a block was not acknowledged after 7 tries"},
    {RunOutcome::kWriteRefused, "write-refused", IDS_TRANSFER_ERROR, -1, 20,
     "a block was refused 7 times in a row"},
    {RunOutcome::kImageMissing, "image-missing", IDS_TRANSFER_ERROR, -1, 21,
     "a firmware image could not be loaded"},
    {RunOutcome::kEndTimeout, "end-timeout", IDS_TRANSFER_ERROR, -1, 22, "no answer to End Update"},
    {RunOutcome::kClosed, "interrupted", 0, -1, 130, "interrupted (Ctrl-C): the run was stopped"},
    {RunOutcome::kTestImagesRefused, "test-images-refused", IDS_TEST_IMAGES_REFUSED, -1, 23,
     "a build without the unit's firmware updates only --simulate's unit, unless "
     "RX300_ALLOW_TEST_IMAGES=1 is set"},
};

inline std::span<const OutcomeRow> OutcomeTable() {
    return kOutcomeTable;
}

// The row of `outcome`; kNone's for a value outside the enum.
inline const OutcomeRow& OutcomeOf(RunOutcome outcome) {
    for (const OutcomeRow& row : kOutcomeTable) {
        if (row.outcome == outcome) {
            return row;
        }
    }
    return kOutcomeTable[0];
}

// The text the window shows for `outcome`; empty when it shows none.
inline const char* OutcomeText(RunOutcome outcome) {
    const unsigned id = OutcomeOf(outcome).textId;
    return id != 0 ? LoadStringText(id) : "";
}

}  // namespace rx
