#include "engine/flash_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/diagnostic_log.h"
#include "platform/resource.h"
#include "protocol/messages.h"
#include "resources/string_table.h"

using rx::RunOutcome;

namespace {

constexpr int kMaxAttempts = 7;
// A Status, or any message of command 02, answers Erase Range and Write Block.
constexpr unsigned kSuccessAnswers = CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck;
// A block whose send timed out waits this share of the write time-out for a second answer.
constexpr DWORD kSettleShare = 10;
// Enough for every block of the plan, so that accepting a block never allocates.
constexpr std::size_t kAcceptedReserve = 512;

}  // namespace

CFlashWriter::CFlashWriter(CRunSurface& surface, CSysExSender& sender, CReplyBook& book,
                           const EngineTimings& timings, std::span<const rx::PlanRow> plan)
    : m_surface(surface),
      m_sender(sender),
      m_book(book),
      m_timings(timings),
      m_plan(plan),
      m_anomaliesAtProof(book.Anomalies()) {
    m_accepted.reserve(kAcceptedReserve);
}

int CFlashWriter::RunFlashPlan() {
    m_row = 0;
    for (const auto& step : m_plan) {
        m_surface.RowStarted(++m_row, step);
        int result = 0;
        if (step.kind == rx::kPlanErase) {
            result = EraseStep(step.address, step.size);
        } else if (step.kind == rx::kPlanWrite) {
            // The next row erases, or End Update follows: the row must be proved first.
            result = WriteStep(step.address, step.size, step.imageId);
            if (result == 0) {
                result = ConfirmWritten();
            }
        }
        if (result == -1) {
            return -1;
        }
        m_surface.RowFinished(m_row, step);
    }
    return 0;
}

int CFlashWriter::Closed() {
    m_surface.EndQuietly();
    return -1;
}

void CFlashWriter::SendOnce(std::uint32_t exchange, unsigned accepts, DWORD timeoutMs,
                            const Accepted* block, std::int32_t eraseAddress,
                            std::int32_t eraseSize) {
    m_book.NoteSend(exchange, accepts, timeoutMs);
    if (block != nullptr) {
        m_sender.SendWriteBlock(rx::g_modelByte.load(), block->bytes, block->address,
                                block->length);
    } else {
        m_sender.SendEraseRange(rx::g_modelByte.load(), eraseAddress, eraseSize);
    }
    // The port returns once the message can have left the wire.
    m_book.NoteSent(exchange, CReplyBook::Clock::now());
}

int CFlashWriter::EraseStep(std::int32_t address, std::int32_t size) {
    int failures = 0;
    const std::uint32_t exchange = m_book.BeginExchange();
    for (;;) {
        SendOnce(exchange, kSuccessAnswers, m_timings.eraseTimeoutMs, nullptr, address, size);
        m_surface.Tell({.kind = rx::RunEventKind::kEraseSent, .row = m_row});
        const CReplyBook::Reply reply = m_book.Wait(exchange);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        if (!reply.signalled) {
            // An erase that timed out is never sent again.
            m_surface.Fail(RunOutcome::kEraseTimeout);
            return -1;
        }
        if (reply.code == 0) {
            m_surface.Tell({.kind = rx::RunEventKind::kEraseDone, .row = m_row});
            return 0;
        }
        if (++failures == kMaxAttempts) {
            m_surface.Fail(RunOutcome::kEraseRefused);
            return -1;
        }
        if (!m_surface.Pause(m_timings.retryPauseMs)) {
            return Closed();
        }
    }
}

void CFlashWriter::LogFailedCodes(const std::vector<std::int32_t>& codes) {
    for (const std::int32_t code : codes) {
        if (code == rx::kStatusCrcError) {
            rx::WriteLog(rx::kLogCrcError);
        } else if (code == rx::kStatusFlashWriteError) {
            rx::WriteLog(rx::kLogFlashWriteError);
        }
    }
}

int CFlashWriter::FailAttempt(int* failures, Failure failure) {
    if (++*failures < kMaxAttempts) {
        return 0;
    }
    if (failure == Failure::kTimeout) {
        m_surface.Fail(RunOutcome::kWriteTimeout);
    } else {
        m_surface.Fail(RunOutcome::kWriteRefused);
    }
    return -1;
}

int CFlashWriter::WriteStep(std::int32_t address, std::int32_t size, std::int32_t imageId) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(imageId), "BIN");
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    const DWORD available = resource != nullptr ? SizeofResource(nullptr, resource) : 0;
    // Nothing goes out from an image that is missing or shorter than its row.
    if (bytes == nullptr || size < 0 || static_cast<DWORD>(size) > available) {
        m_surface.Fail(RunOutcome::kImageMissing);
        return -1;
    }
    m_imageBytes = bytes;
    m_imageSize = size != 0 ? size : static_cast<std::int32_t>(available);

    m_surface.Tell({.kind = rx::RunEventKind::kImageReady, .row = m_row, .size = m_imageSize});
    for (std::int32_t offset = 0; offset < m_imageSize;) {
        // A row whose size is not a multiple of the block size ends in a shorter block.
        const Accepted block{m_imageBytes + offset, address + offset,
                             std::min(rx::kBlockSize, m_imageSize - offset), offset, m_imageSize};
        if (SendBlock(block, false) != 0) {
            return -1;
        }
        m_accepted.push_back(block);
        offset += block.length;
    }
    return 0;
}

bool CFlashWriter::RetryPause(std::uint32_t exchange, bool* acknowledged) {
    *acknowledged = false;
    const auto until = CReplyBook::Clock::now() + std::chrono::milliseconds(m_timings.retryPauseMs);
    for (;;) {
        const CReplyBook::Reply reply = m_book.WaitUntil(exchange, until);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return false;
        }
        if (!reply.signalled) {
            return true;
        }
        // The late answer of a send already counted as failed: a success writes the block, a
        // refusal is logged and counts no second time.
        if (reply.code == 0) {
            *acknowledged = true;
            return true;
        }
        LogFailedCodes({reply.code});
    }
}

int CFlashWriter::SendBlock(const Accepted& block, bool again) {
    int failures = 0;
    const std::uint32_t exchange = m_book.BeginExchange();
    for (;;) {
        SendOnce(exchange, kSuccessAnswers | CReplyBook::kTimedBlock, m_timings.writeTimeoutMs,
                 &block, 0, 0);
        m_surface.Tell({.kind = rx::RunEventKind::kBlockSent,
                        .row = m_row,
                        .offset = block.offset,
                        .size = block.imageSize});
        const CReplyBook::Reply reply = m_book.Wait(exchange);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        if (reply.signalled && reply.code == 0) {
            return Accept(block, again, exchange);
        }
        if (reply.signalled) {
            LogFailedCodes({reply.code});
        }
        if (FailAttempt(&failures, reply.signalled ? Failure::kRefused : Failure::kTimeout) != 0) {
            return -1;
        }
        bool acknowledged = false;
        if (!RetryPause(exchange, &acknowledged)) {
            return Closed();
        }
        if (acknowledged) {
            return Accept(block, again, exchange);
        }
    }
}

int CFlashWriter::Accept(const Accepted& block, bool again, std::uint32_t exchange) {
    m_surface.Tell({.kind = rx::RunEventKind::kBlockAccepted,
                    .row = m_row,
                    .offset = block.offset,
                    .length = block.length,
                    .again = again});
    return Settle(exchange);
}

int CFlashWriter::Settle(std::uint32_t exchange) {
    // An earlier send that timed out may have been answered late, and the answer taken was
    // its; then the resend's answer is still to come, most often right behind it. Taken here,
    // it cannot land on the next block, which would cost the row a rewrite. Only a block with
    // a timed-out send waits, and not long: the row's proof is what makes it sound.
    const auto until = CReplyBook::Clock::now() +
                       std::chrono::milliseconds(m_timings.writeTimeoutMs / kSettleShare);
    while (m_book.Owes(exchange)) {
        const CReplyBook::Reply reply = m_book.WaitUntil(exchange, until);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        if (!reply.signalled) {
            break;
        }
        LogFailedCodes({reply.code});
    }
    return 0;
}

int CFlashWriter::ConfirmWritten() {
    for (int round = 1;; ++round) {
        std::vector<std::int32_t> codes;
        if (!m_book.WaitWindowsPassed(m_timings.answerTravelMs, &codes, m_timings.proofWindowMs)) {
            return Closed();
        }
        LogFailedCodes(codes);
        if (m_book.Anomalies() == m_anomaliesAtProof) {
            m_accepted.clear();
            return 0;
        }
        // Out of step: any block accepted since the last proof may have taken another
        // message's answer. Writing the same bytes again is harmless to the flash; a line
        // that never comes back in step ends as a block refused seven times would.
        m_anomaliesAtProof = m_book.Anomalies();
        if (round == kMaxAttempts) {
            m_surface.Fail(RunOutcome::kWriteRefused);
            return -1;
        }
        m_surface.Tell({.kind = rx::RunEventKind::kRowInDoubt,
                        .row = m_row,
                        .blocks = static_cast<std::int32_t>(m_accepted.size())});
        for (const Accepted& block : m_accepted) {
            if (SendBlock(block, true) != 0) {
                return -1;
            }
        }
    }
}
