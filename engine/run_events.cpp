/*
 * Gives each run event kind the fixed hyphenated word that logs and the command line's event lines
 * print.
 */
#include "engine/run_events.h"

namespace rx {

const char* RunEventName(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::kStarting:
            return "starting";
        case RunEventKind::kStarted:
            return "started";
        case RunEventKind::kUnitFound:
            return "unit-found";
        case RunEventKind::kBeginSent:
            return "begin-sent";
        case RunEventKind::kBeginAnswered:
            return "begin-answered";
        case RunEventKind::kRowStarted:
            return "row-started";
        case RunEventKind::kImageReady:
            return "image-ready";
        case RunEventKind::kEraseSent:
            return "erase-sent";
        case RunEventKind::kEraseDone:
            return "erase-done";
        case RunEventKind::kBlockSent:
            return "block-sent";
        case RunEventKind::kBlockAccepted:
            return "block-accepted";
        case RunEventKind::kRowInDoubt:
            return "row-in-doubt";
        case RunEventKind::kRowFinished:
            return "row-finished";
        case RunEventKind::kEnded:
            return "ended";
        case RunEventKind::kIdle:
            return "idle";
        case RunEventKind::kRefused:
            return "refused";
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return "";
}

}  // namespace rx
