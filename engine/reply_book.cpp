#include "engine/reply_book.h"

#include <algorithm>
#include <cmath>

void CReplyBook::Reset() {
    std::lock_guard lock(m_mutex);
    m_owed.clear();
    m_delivered.clear();
    m_anomalies = 0;
    m_lastReply = {};
    m_answerTimes = {};
    m_answers = 0;
    m_longestAnswer = {};
}

void CReplyBook::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

unsigned CReplyBook::AcceptBit(rx::ReplyKind kind) {
    switch (kind) {
        case rx::ReplyKind::kStatus:
            return kAcceptStatus;
        case rx::ReplyKind::kWriteAck:
            return kAcceptWriteAck;
        case rx::ReplyKind::kIdentityReply:
            return kAcceptIdentityReply;
        case rx::ReplyKind::kNone:
            break;
    }
    return 0;
}

std::uint32_t CReplyBook::BeginExchange() {
    std::lock_guard lock(m_mutex);
    return ++m_exchanges;
}

void CReplyBook::NoteSend(std::uint32_t exchange, unsigned accepts) {
    std::lock_guard lock(m_mutex);
    const bool resent =
        OwesExchange(exchange) || (!m_delivered.empty() && m_delivered.back().exchange == exchange);
    m_owed.push_back({exchange, accepts, Clock::now(), resent});
}

void CReplyBook::OnReply(rx::ReplyKind kind, std::uint8_t code, std::uint8_t family) {
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        m_lastReply = now;
        if (m_owed.empty() || (m_owed.front().accepts & AcceptBit(kind)) == 0) {
            // Nothing owed, or not an answer to the oldest send: never someone else's answer.
            ++m_anomalies;
        } else {
            const Owed owed = m_owed.front();
            m_owed.pop_front();
            // Answer times of lone Write Blocks set the quiet time; an erase takes as long as
            // the unit needs, and a resent block's answer may belong to an earlier send.
            // An answer later than a block's time-out is a fault of its own, not the pace of
            // the line.
            const auto took = now - owed.sentAt;
            if ((owed.accepts & kAcceptWriteAck) != 0 && !owed.resent &&
                !OwesExchange(owed.exchange) && took < std::chrono::milliseconds(m_quietCapMs)) {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took);
                ++m_answerTimes[std::min<std::size_t>(us.count() / 500, kAnswerSteps)];
                ++m_answers;
                m_longestAnswer = std::max(m_longestAnswer, took);
            }
            m_delivered.push_back({owed.exchange, {true, code, kind, family}});
        }
    }
    m_changed.notify_all();
}

CReplyBook::Reply CReplyBook::Wait(std::uint32_t exchange, DWORD timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_closed) {
            return {true, kResultClosing, rx::ReplyKind::kNone, 0};
        }
        while (!m_delivered.empty() && m_delivered.front().exchange < exchange) {
            m_delivered.pop_front();  // an earlier exchange's answer, taken in order
        }
        if (!m_delivered.empty() && m_delivered.front().exchange == exchange) {
            const Reply reply = m_delivered.front().reply;
            m_delivered.pop_front();
            return reply;
        }
        if (timeoutMs == INFINITE) {
            m_changed.wait(lock);
        } else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
                   (m_delivered.empty() || m_delivered.front().exchange > exchange) && !m_closed) {
            return {};
        }
    }
}

bool CReplyBook::OwesExchange(std::uint32_t exchange) const {
    return std::any_of(m_owed.begin(), m_owed.end(),
                       [exchange](const Owed& owed) { return owed.exchange == exchange; });
}

void CReplyBook::GiveUpOwed() {
    if (!m_owed.empty()) {
        m_owed.clear();
        ++m_anomalies;
    }
}

void CReplyBook::DropDelivered(std::uint32_t exchange, std::vector<std::int32_t>* codes) {
    while (!m_delivered.empty() && m_delivered.front().exchange <= exchange) {
        if (codes != nullptr && m_delivered.front().exchange == exchange) {
            codes->push_back(m_delivered.front().reply.code);
        }
        m_delivered.pop_front();
    }
}

bool CReplyBook::Settle(std::uint32_t exchange, DWORD graceMs, std::vector<std::int32_t>* codes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        DropDelivered(exchange, codes);
        if (m_closed) {
            return false;
        }
        if (!OwesExchange(exchange)) {
            return true;
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            DropDelivered(exchange, codes);
            GiveUpOwed();
        }
    }
}

bool CReplyBook::WaitQuiet(DWORD graceMs, std::vector<std::int32_t>* codes) {
    const auto giveUpAt = Clock::now() + std::chrono::milliseconds(graceMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        DropDelivered(m_exchanges, codes);
        if (m_closed) {
            return false;
        }
        const auto now = Clock::now();
        if (!m_owed.empty()) {
            if (now >= giveUpAt) {
                GiveUpOwed();
            } else {
                m_changed.wait_until(lock, giveUpAt);
            }
            continue;
        }
        const auto quietUntil = m_lastReply + std::chrono::milliseconds(QuietMsLocked());
        if (now >= quietUntil) {
            return true;
        }
        m_changed.wait_until(lock, quietUntil);
    }
}

DWORD CReplyBook::QuietMs() const {
    std::lock_guard lock(m_mutex);
    return QuietMsLocked();
}

DWORD CReplyBook::QuietMsLocked() const {
    // The answer that a reply shifted by one leaves behind comes about one answer time after
    // the last one taken; three times the answer time of all but the slowest hundredth, and a
    // little for scheduling, covers it.
    std::int64_t typicalUs = 0;
    if (m_answers != 0) {
        const std::uint32_t wanted = m_answers - m_answers / 100;
        std::uint32_t seen = 0;
        std::size_t step = 0;
        for (; step < kAnswerSteps; ++step) {
            seen += m_answerTimes[step];
            if (seen >= wanted) {
                break;
            }
        }
        typicalUs =
            step < kAnswerSteps
                ? static_cast<std::int64_t>(step + 1) * 500
                : std::chrono::duration_cast<std::chrono::microseconds>(m_longestAnswer).count();
    }
    const auto ms = static_cast<DWORD>((3 * typicalUs + 999) / 1000 + 2);
    return std::clamp(ms, m_quietFloorMs, std::max(m_quietFloorMs, m_quietCapMs));
}

void CReplyBook::SetQuietLimits(DWORD floorMs, DWORD capMs) {
    std::lock_guard lock(m_mutex);
    m_quietFloorMs = floorMs;
    m_quietCapMs = capMs;
}

std::uint64_t CReplyBook::Anomalies() const {
    std::lock_guard lock(m_mutex);
    return m_anomalies;
}

std::uint32_t CReplyBook::AnswersTimed() const {
    std::lock_guard lock(m_mutex);
    return m_answers;
}

std::chrono::microseconds CReplyBook::AnswerTimePercentile(double fraction) const {
    std::lock_guard lock(m_mutex);
    if (m_answers == 0) {
        return {};
    }
    // The fewest answers that make up the share; a share outside 0..1 (or NaN) counts as the
    // nearest end.
    const double share = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;
    const auto wanted =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(share * m_answers)), 1);
    std::uint32_t seen = 0;
    for (std::size_t step = 0; step < kAnswerSteps; ++step) {
        seen += m_answerTimes[step];
        if (seen >= wanted) {
            return std::chrono::microseconds(static_cast<std::int64_t>(step + 1) * 500);
        }
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(m_longestAnswer);
}
