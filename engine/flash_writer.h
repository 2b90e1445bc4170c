// CFlashWriter: walks the flash plan on the update run's thread: erases a range, writes an image
// block by block, each with its time-outs, retries and failure reports. A block counts as
// written only once the line has been seen in step after it: when the reply book reports that
// some reply could not be owned, every block accepted since the line was last in step is written
// again, one at a time on a quiet line. Erase Range is never sent again once a block of its
// region has been written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_timings.h"
#include "engine/flash_plan.h"
#include "engine/reply_book.h"
#include "engine/run_surface.h"
#include "engine/sysex_sender.h"

class CFlashWriter {
  public:
    CFlashWriter(CRunSurface& surface, CSysExSender& sender, CReplyBook& book,
                 const EngineTimings& timings, std::span<const rx::PlanRow> plan);

    // 0 when every row is done and its blocks confirmed; -1 when a step failed (it reported
    // itself) or the window is closing.
    int RunFlashPlan();
    int EraseStep(std::int32_t address, std::int32_t size);
    int WriteStep(std::int32_t address, std::int32_t size, std::int32_t imageId);

    // Waits until every send has been answered and the line is quiet; if anything since the
    // last such moment could not be owned, writes the blocks accepted since then again and
    // counts them only on their own answers. 0 when the flash is known written as accepted.
    int ConfirmWritten();

  private:
    // A block accepted but not yet confirmed; its bytes stay in the loaded image.
    struct Accepted {
        const std::uint8_t* bytes;
        std::int32_t address;
        std::int32_t length;
        std::int32_t offset;
        std::int32_t imageSize;
    };
    enum class Failure { kTimeout, kRefused };

    // Sends one block until it is acknowledged, with the write time-out, the retries and the
    // failure reports; 0 once acknowledged.
    int SendBlock(const Accepted& block);
    // Sends it again until it is acknowledged with nothing else on the line before or after.
    int RewriteBlock(const Accepted& block);
    // Counts a failed attempt at a block; -1 after the 7th, with the failure reported.
    int FailAttempt(int* failures, Failure failure);
    void ShowBlockStatus(std::int32_t offset, std::int32_t imageSize);
    void LogFailedCodes(const std::vector<std::int32_t>& codes);
    int Closed();

    CRunSurface& m_surface;
    CSysExSender& m_sender;
    CReplyBook& m_book;
    const EngineTimings& m_timings;
    std::span<const rx::PlanRow> m_plan;

    // Current image, set by WriteStep.
    const std::uint8_t* m_imageBytes = nullptr;
    std::int32_t m_imageSize = 0;

    std::vector<Accepted> m_accepted;
    std::uint64_t m_anomaliesInStep = 0;
};
