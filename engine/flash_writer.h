// CFlashWriter: walks the flash plan on the update run's thread: erases a range, writes an image
// block by block, each with its time-outs, retries and failure reports. A write row counts as
// done only once it is proved: every send has had its whole answer window and no reply came
// that nothing could own. Otherwise some block may have taken another message's answer for its
// own, and every block of the row is written again, up to the attempts a block has. Nothing
// that could take a shifted answer (the next Erase Range, End Update) goes out before then.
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

    // 0 when every row is done and its blocks proved; -1 when a step failed (it reported
    // itself) or the window is closing.
    int RunFlashPlan();
    int EraseStep(std::int32_t address, std::int32_t size);
    int WriteStep(std::int32_t address, std::int32_t size, std::int32_t imageId);

    // Waits out the answer window of every send so far; if a reply came that nothing could own
    // since the last proof, writes the blocks accepted since then again and proves them anew.
    // 0 when the flash is known written as accepted.
    int ConfirmWritten();

  private:
    // A block accepted but not yet proved; its bytes stay in the loaded image.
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
    int SendBlock(const Accepted& block, bool again);
    // The block is acknowledged: told, then settled.
    int Accept(const Accepted& block, bool again, std::uint32_t exchange);
    // One send of `exchange`, its answer window noted from when it can have left the wire.
    void SendOnce(std::uint32_t exchange, unsigned accepts, DWORD timeoutMs, const Accepted* block,
                  std::int32_t eraseAddress, std::int32_t eraseSize);
    // The pause before a resend, during which a late answer to the block may still come: true
    // with *acknowledged set when it did and was a success.
    bool RetryPause(std::uint32_t exchange, bool* acknowledged);
    // After a block's acknowledgement: a short wait for the answers its other sends still owe.
    int Settle(std::uint32_t exchange);
    // Counts a failed attempt at a block; -1 after the 7th, with the failure reported.
    int FailAttempt(int* failures, Failure failure);
    void LogFailedCodes(const std::vector<std::int32_t>& codes);
    int Closed();

    CRunSurface& m_surface;
    CSysExSender& m_sender;
    CReplyBook& m_book;
    const EngineTimings& m_timings;
    std::span<const rx::PlanRow> m_plan;

    // The plan row being walked, from 1.
    int m_row = 0;
    // Current image, set by WriteStep.
    const std::uint8_t* m_imageBytes = nullptr;
    std::int32_t m_imageSize = 0;

    std::vector<Accepted> m_accepted;
    std::uint64_t m_anomaliesAtProof = 0;
};
