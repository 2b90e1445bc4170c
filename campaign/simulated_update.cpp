/*
 * Runs one whole update end to end. It first resets the program-wide state the previous run left
 * behind, then builds a simulated unit carrying the given faults and an engine on it, and starts
 * the run. While the run goes on, it watches the unit's count of received messages, so that a run
 * which stops moving is closed as hung. After the engine shuts down and the unit has handled what
 * it was sent, a RunResult is filled from three sources: the texts the run told, the unit's record
 * of lost messages, and a comparison of each flash region with its embedded image.
 */
#include "campaign/simulated_update.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <span>

#include "campaign/recoverability.h"
#include "campaign/run_record.h"
#include "protocol/messages.h"
#include "resources/embedded_resources.h"
#include "resources/string_table.h"
#include "sim/virtual_sim_unit.h"

namespace campaign {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any run that makes progress; only a run that loops without end reaches it.
constexpr auto kLongestRun = std::chrono::minutes(10);

// Any message that reaches the unit raises this total, so an unchanged total between polls means
// nothing moved.
std::int64_t Progress(const sim::Record& record) {
    std::int64_t total = 0;
    for (std::int64_t count : record.received) total += count;
    return total;
}

// Long enough for the longest wait of a healthy engine, with room for a loaded machine.
std::chrono::milliseconds StallLimit(const sim::Faults& faults, const EngineTimings& timings) {
    // Late acks add only their largest delay, while slow blocks add every delay. For example, a
    // longest timeout of 3000, a late ack of 500 and two slow blocks of 200 each give 3 * (3000 +
    // 900) + 2000 = 13700 ms.
    std::int64_t longest = std::max({timings.identityTimeoutMs, timings.eraseTimeoutMs,
                                     timings.writeTimeoutMs, timings.endTimeoutMs});
    std::int64_t delays = 0;
    for (const sim::RowFault& f : faults.lateAcks) delays = std::max<std::int64_t>(delays, f.value);
    for (const sim::RangeFault& f : faults.slowBlocks) delays += f.value;
    return std::chrono::milliseconds(3 * (longest + delays) + 2000);
}

}  // namespace

RunResult RunSimulatedUpdate(const sim::Faults& faults, const EngineTimings& timings,
                             std::string* summary) {
    // Set before the unit and engine are built, overwriting any value the environment had.
    setenv("RX300_MIDI", "virtual", 1);
    // Program-wide and left behind by the previous run.
    rx::g_modelByte.store(rx::kDefaultModelByte);
    rx::g_identityReplyImage[6] = 0x00;

    RunResult result;
    sim::Options options;
    options.faults = faults;
    sim::CVirtualSimUnit unit(sim::kDefaultDeviceName, std::move(options));
    CRunRecord told;
    CUpdaterEngine engine(told, timings);
    engine.Initialise();

    const auto start = Clock::now();
    // Any outcome other than kStarted means no run began, so there is nothing to wait for and only
    // the shutdown below follows.
    result.outcome =
        engine.Execute(engine.FindDevice(true, unit.Name()), engine.FindDevice(false, unit.Name()));
    if (result.outcome == rx::RunOutcome::kStarted) {
        const auto stallLimit = StallLimit(faults, timings);
        // Starting at -1 makes the first poll count as a change, so the stall clock starts from
        // the first progress actually seen.
        std::int64_t seen = -1;
        auto lastChange = Clock::now();
        while (!engine.WaitForRunEnd(100)) {
            const std::int64_t now = Progress(unit.Unit().GetRecord());
            if (now != seen) {
                seen = now;
                lastChange = Clock::now();
            } else if (Clock::now() - lastChange > stallLimit ||
                       Clock::now() - start > kLongestRun) {
                // A run is hung when it has been still for longer than StallLimit, or has been
                // running longer than kLongestRun even while moving.
                result.hung = true;
                break;
            }
        }
        // Ends a hung run quietly; otherwise the run is already over.
        engine.Shutdown();
        // Replaces kStarted with how the run actually ended, read only after the engine has
        // stopped.
        result.outcome = engine.LastOutcome();
    }
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Reached on every path, including a run that never started; after a hung run it follows the
    // earlier shutdown.
    engine.Shutdown();

    // What the host sent before it ended is handled before the flash is judged.
    (void)unit.Unit().WaitIdle(StallLimit(faults, timings));
    result.saidCompleted = told.SaidCompleted();
    const std::vector<std::string> errors = told.Errors();
    // Only the last failure text is kept, as the text of the run's final error box.
    if (!errors.empty()) result.error = errors.back();
    const sim::Record record = unit.Unit().GetRecord();
    std::map<std::int32_t, int> lostPerBlock;
    // Counts received blocks first; lost blocks on their way to the unit are added below, so the
    // total counts every block the host sent.
    result.writeBlocksSent = record.Received(sim::Kind::kWriteBlock);
    for (const sim::LostMessage& lost : record.lost) {
        ++result.lostMessages;
        if (lost.toUnit && lost.kind == sim::Kind::kWriteBlock) ++result.writeBlocksSent;
        // Losing any other kind of message makes the losses unrecoverable. A write-block loss
        // counts against its address in either direction. With a budget of 2, for example, the
        // third loss at one address is too many.
        if (lost.kind != sim::Kind::kWriteBlock) {
            result.lossesRecoverable = false;
        } else if (++lostPerBlock[lost.address] > kFailureBudget) {
            result.lossesRecoverable = false;
        }
    }
    result.flashEqual = true;
    // Kept after the check, because the summary reports against the same images.
    std::array<std::span<const std::uint8_t>, 3> images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = rx::EmbeddedImage(sim::kRegions[i].imageId);
        const sim::RegionVerdict verdict = unit.Unit().CheckRegion(sim::kRegions[i], images[i]);
        if (!verdict.equal) {
            result.flashEqual = false;
            // The first region that differs, in region order, sets the address; later regions
            // cannot replace it.
            if (result.firstDifference < 0) result.firstDifference = verdict.firstDifference;
        }
    }
    if (summary) *summary = unit.Unit().Summary(images);
    return result;
}

}  // namespace campaign
