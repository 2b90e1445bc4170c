#include "engine/flash_writer.h"

#include <algorithm>
#include <cstdio>

#include "engine/diagnostic_log.h"
#include "platform/resource.h"
#include "protocol/messages.h"
#include "resources/string_table.h"

using rx::RunOutcome;

namespace {

constexpr int kMaxAttempts = 7;
constexpr unsigned kWriteAnswers = CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck;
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
      m_anomaliesInStep(book.Anomalies()) {
    m_accepted.reserve(kAcceptedReserve);
}

int CFlashWriter::RunFlashPlan() {
    int row = 0;
    for (const auto& step : m_plan) {
        m_surface.SetStep(++row);
        int result = 0;
        if (step.kind == rx::kPlanErase) {
            result = EraseStep(step.address, step.size);
        } else if (step.kind == rx::kPlanWrite) {
            // The next row may erase: the line must be in step before anything is erased.
            result = WriteStep(step.address, step.size, step.imageId);
            if (result == 0) {
                result = ConfirmWritten();
            }
        }
        if (result == -1) {
            return -1;
        }
    }
    return 0;
}

int CFlashWriter::Closed() {
    m_surface.EndQuietly();
    return -1;
}

int CFlashWriter::EraseStep(std::int32_t address, std::int32_t size) {
    m_surface.SetProgressRange(0, 10);
    int failures = 0;
    const std::uint32_t exchange = m_book.BeginExchange();
    for (;;) {
        m_book.NoteSend(exchange, CReplyBook::kAcceptStatus);
        m_sender.SendEraseRange(rx::g_modelByte.load(), address, size);
        m_surface.SetProgressPos(1);
        m_surface.SetStatus(rx::LoadStringText(rx::IDS_ERASING));
        const CReplyBook::Reply reply = m_book.Wait(exchange, m_timings.eraseTimeoutMs);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        if (!reply.signalled) {
            // An erase that timed out is never sent again.
            m_surface.Fail(RunOutcome::kEraseTimeout);
            return -1;
        }
        if (reply.code == 0) {
            m_surface.SetProgressPos(10);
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

void CFlashWriter::ShowBlockStatus(std::int32_t offset, std::int32_t imageSize) {
    char status[64];
    std::snprintf(status, sizeof status, rx::LoadStringText(rx::IDS_DATA_TRANSMIT), offset,
                  imageSize);
    m_surface.SetStatus(status);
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

    m_surface.SetProgressRange(0, m_imageSize);
    for (std::int32_t offset = 0; offset < m_imageSize;) {
        // A row whose size is not a multiple of the block size ends in a shorter block.
        const Accepted block{m_imageBytes + offset, address + offset,
                             std::min(rx::kBlockSize, m_imageSize - offset), offset, m_imageSize};
        if (SendBlock(block) != 0) {
            return -1;
        }
        m_accepted.push_back(block);
        offset += block.length;
        m_surface.SetProgressPos(offset);
    }
    return 0;
}

int CFlashWriter::SendBlock(const Accepted& block) {
    int failures = 0;
    std::vector<std::int32_t> settled;
    const std::uint32_t exchange = m_book.BeginExchange();
    for (;;) {
        m_book.NoteSend(exchange, kWriteAnswers);
        m_sender.SendWriteBlock(rx::g_modelByte.load(), block.bytes, block.address, block.length);
        ShowBlockStatus(block.offset, block.imageSize);
        const CReplyBook::Reply reply = m_book.Wait(exchange, m_timings.writeTimeoutMs);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        if (reply.signalled && reply.code == 0) {
            // Resends of this block may still be owed answers: take them here, so that none is
            // taken for the next block's.
            if (!m_book.Settle(exchange, m_timings.writeTimeoutMs, &settled)) {
                return Closed();
            }
            LogFailedCodes(settled);
            return 0;
        }
        if (reply.signalled) {
            LogFailedCodes({reply.code});
        }
        if (FailAttempt(&failures, reply.signalled ? Failure::kRefused : Failure::kTimeout) != 0) {
            return -1;
        }
        if (!m_surface.Pause(m_timings.retryPauseMs)) {
            return Closed();
        }
    }
}

int CFlashWriter::ConfirmWritten() {
    std::vector<std::int32_t> codes;
    if (!m_book.WaitQuiet(m_timings.writeTimeoutMs, &codes)) {
        return Closed();
    }
    LogFailedCodes(codes);
    if (m_book.Anomalies() != m_anomaliesInStep) {
        // In doubt: any block accepted since the line was last in step may have taken another
        // send's answer. Writing the same bytes again is harmless to the flash. A pass at full
        // pace settles it when the line stays in step throughout; otherwise each block goes
        // again on a quiet line of its own.
        const std::uint64_t before = m_book.Anomalies();
        for (const Accepted& block : m_accepted) {
            if (SendBlock(block) != 0) {
                return -1;
            }
        }
        codes.clear();
        if (!m_book.WaitQuiet(m_timings.writeTimeoutMs, &codes)) {
            return Closed();
        }
        LogFailedCodes(codes);
        if (m_book.Anomalies() != before) {
            for (const Accepted& block : m_accepted) {
                if (RewriteBlock(block) != 0) {
                    return -1;
                }
            }
        }
    }
    m_accepted.clear();
    m_anomaliesInStep = m_book.Anomalies();
    return 0;
}

int CFlashWriter::RewriteBlock(const Accepted& block) {
    int failures = 0;
    std::vector<std::int32_t> codes;
    for (;;) {
        // Quiet before: nothing owed, so the next reply can only be this send's answer; quiet
        // after: no second reply, so the one taken was not someone else's.
        codes.clear();
        if (!m_book.WaitQuiet(m_timings.writeTimeoutMs, &codes)) {
            return Closed();
        }
        LogFailedCodes(codes);
        const std::uint64_t before = m_book.Anomalies();
        const std::uint32_t exchange = m_book.BeginExchange();
        m_book.NoteSend(exchange, kWriteAnswers);
        m_sender.SendWriteBlock(rx::g_modelByte.load(), block.bytes, block.address, block.length);
        ShowBlockStatus(block.offset, block.imageSize);
        const CReplyBook::Reply reply = m_book.Wait(exchange, m_timings.writeTimeoutMs);
        if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
            return Closed();
        }
        Failure failure = Failure::kTimeout;
        if (reply.signalled && reply.code == 0) {
            codes.clear();
            if (!m_book.WaitQuiet(m_timings.writeTimeoutMs, &codes)) {
                return Closed();
            }
            if (m_book.Anomalies() == before) {
                return 0;
            }
            failure = Failure::kRefused;  // an answer that may have been someone else's
        } else if (reply.signalled) {
            LogFailedCodes({reply.code});
            failure = Failure::kRefused;
        }
        if (FailAttempt(&failures, failure) != 0) {
            return -1;
        }
        if (!m_surface.Pause(m_timings.retryPauseMs)) {
            return Closed();
        }
    }
}
