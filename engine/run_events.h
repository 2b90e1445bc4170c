// What happens in an update run, as typed events: the one account of a run that every front end
// reads (the window through its adapter, the command line, the campaign, the benchmarks and the
// tests), so that none has to read a run back from what another shows.
#pragma once

#include <cstdint>

#include "engine/flash_plan.h"
#include "engine/run_outcome.h"

namespace rx {

enum class RunEventKind {
    kStarting,       // Execute opened the ports; the run's thread is about to start
    kStarted,        // the run began: the Identity Request goes out next
    kUnitFound,      // an Identity Reply came: `family`
    kBeginSent,      // Begin Update went out to the unit of `family`
    kBeginAnswered,  // Begin Update was answered, or its wait ended
    kRowStarted,     // `row` of the flash plan (`plan`) began
    kImageReady,     // the write row's image is loaded: `size` bytes to write
    kEraseSent,      // an Erase Range of `row` went out (again after a refusal)
    kEraseDone,      // the erase of `row` was confirmed
    kBlockSent,      // the block at `offset` of an image of `size` bytes went out
    kBlockAccepted,  // the block at `offset`, `length` bytes, was acknowledged; `again` when it
                     // was written again because its row was in doubt
    kRowInDoubt,     // a reply nothing could own came: the row's `blocks` are written again
    kRowFinished,    // `row` (`plan`) is done and proved, after `seconds`
    kEnded,          // the run ended with `outcome`
    kIdle,           // after kEnded, with its `outcome`: the engine takes the next Execute now
    kRefused,        // Execute started no run: `outcome`
};

struct RunEvent {
    RunEventKind kind = RunEventKind::kStarted;
    // 1 to kPlanRows from kRowStarted on; 0 before.
    int row = 0;
    PlanRow plan{};
    std::uint8_t family = 0;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    std::int32_t size = 0;
    std::int32_t blocks = 0;
    bool again = false;
    // kRowFinished: the row's time; kEnded: the run's (0 for an Execute that started no run).
    double seconds = 0;
    // kEnded, kIdle, kRefused: the outcome, the text the window shows for it (the string table's;
    // empty when none) and the command line's exit status, all from the outcome table.
    RunOutcome outcome = RunOutcome::kNone;
    const char* text = "";
    int exitStatus = 0;
};

// Receives a run's events: from the run's thread, and from the thread that called Execute for
// kStarting and kRefused; a refusal ("In Progress.") can come while a run's events do.
class IRunObserver {
  public:
    virtual ~IRunObserver() = default;

    virtual void OnRunEvent(const RunEvent& event) = 0;
    // The engine is shutting down: a call blocked in the front end (an error box) must return
    // promptly, and no window may be touched after this. Events may still come: the run's end.
    virtual void Closing() {}
};

// For front ends that only ask the engine for its device lists or measure it.
class NullRunObserver : public IRunObserver {
  public:
    void OnRunEvent(const RunEvent&) override {}
};

// Names of the kinds, for logs and the command line's event lines.
const char* RunEventName(RunEventKind kind);

}  // namespace rx
