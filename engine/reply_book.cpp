#include "engine/reply_book.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr auto kNever = CReplyBook::Clock::time_point::max();
// How long a window may wait for the dispatcher to take what arrived before it closed; only a
// stopped timer reaches it.
constexpr auto kPollBound = std::chrono::seconds(2);

}  // namespace

void CReplyBook::Reset() {
    std::lock_guard lock(m_mutex);
    m_owed.clear();
    m_delivered.clear();
    m_anomalies = 0;
    m_losses = 0;
    m_exchangeWindowEnd = {};
    m_lastWindowEnd = {};
    m_lastLeftWire = {};
    m_lastSendAt = {};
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
    ++m_exchanges;
    m_exchangeWindowEnd = Clock::now();
    DropLost(Clock::now());
    return m_exchanges;
}

void CReplyBook::NoteSend(std::uint32_t exchange, unsigned accepts, DWORD timeoutMs) {
    std::lock_guard lock(m_mutex);
    const bool resent =
        OwesExchange(exchange) ||
        std::any_of(m_delivered.begin(), m_delivered.end(),
                    [exchange](const Delivered& d) { return d.exchange == exchange; });
    const Clock::duration timeout = timeoutMs == INFINITE
                                        ? Clock::duration::max()
                                        : Clock::duration(std::chrono::milliseconds(timeoutMs));
    m_owed.push_back({exchange, accepts, Clock::now(), timeout, kNever, resent});
    m_sendingTimeout = timeout;
    m_lastSendAt = Clock::now();
    if (exchange == m_exchanges) {
        m_exchangeWindowEnd = kNever;
    }
    m_lastWindowEnd = kNever;
}

void CReplyBook::NoteSent(std::uint32_t exchange, Clock::time_point leftWire) {
    {
        std::lock_guard lock(m_mutex);
        // The answer may have come while the send was in flight; its window counts all the
        // same, as what came may have been another message and the answer is still to come.
        const Clock::time_point end =
            m_sendingTimeout == Clock::duration::max() ? kNever : leftWire + m_sendingTimeout;
        for (auto it = m_owed.rbegin(); it != m_owed.rend(); ++it) {
            if (it->exchange == exchange && it->windowEnd == kNever) {
                it->windowEnd = end;
                break;
            }
        }
        if (exchange == m_exchanges) {
            m_exchangeWindowEnd = end;
        }
        // Answers come in order, so the latest send's window covers every earlier answer.
        m_lastWindowEnd = end;
        m_lastLeftWire = leftWire;
    }
    m_changed.notify_all();
}

void CReplyBook::RecordAnswerTime(const Owed& owed, Clock::time_point now) {
    // Answer times of lone Write Blocks, for the round-trip figures: an erase takes as long as
    // the unit needs, and a resent block's answer may belong to an earlier send.
    const auto took = now - owed.sentAt;
    if ((owed.accepts & kTimedBlock) == 0 || owed.resent || OwesExchange(owed.exchange) ||
        took >= owed.timeout) {
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took);
    ++m_answerTimes[std::min<std::size_t>(static_cast<std::size_t>(us.count() / 500),
                                          kAnswerSteps)];
    ++m_answers;
    m_longestAnswer = std::max(m_longestAnswer, took);
}

void CReplyBook::OnReply(rx::ReplyKind kind, std::uint8_t code, std::uint8_t family) {
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        const unsigned bit = AcceptBit(kind);
        // The oldest send whose window is open is the one whose answer comes next.
        auto owner = std::find_if(m_owed.begin(), m_owed.end(),
                                  [now](const Owed& owed) { return owed.windowEnd >= now; });
        bool late = false;
        if (owner == m_owed.end()) {
            // Every window has passed: a late answer to the newest exchange, while it owes one.
            // Earlier blocks' debts were given up when the next block began: kept, they would
            // take the answer a stray pushed out of place and hide it.
            late = true;
            owner = std::find_if(m_owed.begin(), m_owed.end(),
                                 [this](const Owed& owed) { return owed.exchange == m_exchanges; });
        }
        if (owner == m_owed.end() || (owner->accepts & bit) == 0) {
            // Nothing owed, or not an answer to the send whose answer is due: never taken for
            // another send's answer. A Status or an acknowledgement may be the answer that a
            // stray left without its send; an Identity Reply never answers a write.
            if ((bit & (kAcceptStatus | kAcceptWriteAck)) != 0) {
                ++m_anomalies;
            }
        } else {
            const Owed owed = *owner;
            m_owed.erase(owner);
            if (!late) {
                RecordAnswerTime(owed, now);
            }
            m_delivered.push_back({owed.exchange, {true, code, kind, family, late}});
        }
    }
    m_changed.notify_all();
}

void CReplyBook::NotePolled(Clock::time_point startedAt) {
    {
        std::lock_guard lock(m_mutex);
        m_polledUntil = std::max(m_polledUntil, startedAt);
    }
    m_changed.notify_all();
}

CReplyBook::Reply CReplyBook::TakeDelivered(std::uint32_t exchange, bool* found) {
    while (!m_delivered.empty() && m_delivered.front().exchange < exchange) {
        m_delivered.pop_front();  // an earlier exchange's answer, taken in order
    }
    *found = !m_delivered.empty() && m_delivered.front().exchange == exchange;
    if (!*found) {
        return {};
    }
    const Reply reply = m_delivered.front().reply;
    m_delivered.pop_front();
    return reply;
}

CReplyBook::Reply CReplyBook::Wait(std::uint32_t exchange) {
    std::unique_lock lock(m_mutex);
    // Only the newest exchange has a window still to wait for; no send is noted while its
    // sender waits here.
    return WaitLocked(lock, exchange,
                      exchange == m_exchanges ? m_exchangeWindowEnd : Clock::time_point{});
}

CReplyBook::Reply CReplyBook::WaitUntil(std::uint32_t exchange, Clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return WaitLocked(lock, exchange, until);
}

CReplyBook::Reply CReplyBook::WaitLocked(std::unique_lock<std::mutex>& lock, std::uint32_t exchange,
                                         Clock::time_point until) {
    for (;;) {
        if (m_closed) {
            return {true, kResultClosing, rx::ReplyKind::kNone, 0, false};
        }
        bool found = false;
        const Reply reply = TakeDelivered(exchange, &found);
        if (found || (until != kNever && Clock::now() >= until)) {
            return reply;
        }
        if (until == kNever) {
            m_changed.wait(lock);
        } else {
            m_changed.wait_until(lock, until);
        }
    }
}

bool CReplyBook::WaitWindowsPassed(DWORD marginMs, std::vector<std::int32_t>* codes,
                                   DWORD windowMs) {
    std::unique_lock lock(m_mutex);
    std::optional<Clock::time_point> pollDeadline;
    for (;;) {
        while (!m_delivered.empty()) {
            if (codes != nullptr) {
                codes->push_back(m_delivered.front().reply.code);
            }
            m_delivered.pop_front();
        }
        if (m_closed) {
            return false;
        }
        if (m_lastWindowEnd == kNever && (windowMs == 0 || m_lastLeftWire < m_lastSendAt)) {
            m_changed.wait(lock);  // a send in flight
            continue;
        }
        const auto now = Clock::now();
        const auto windowEnd =
            windowMs == 0 ? m_lastWindowEnd : m_lastLeftWire + std::chrono::milliseconds(windowMs);
        const auto target = windowEnd + std::chrono::milliseconds(marginMs);
        if (now < target) {
            m_changed.wait_until(lock, target);
            continue;
        }
        // What reached the port before the window closed must have been dispatched.
        if (!pollDeadline) {
            pollDeadline = now + kPollBound;
        }
        if (m_polledUntil < target && now < *pollDeadline) {
            m_changed.wait_until(lock, *pollDeadline);
            continue;
        }
        // Every send has had its window: what is still owed was lost.
        const auto before = m_owed.size();
        std::erase_if(m_owed, [target](const Owed& owed) { return owed.windowEnd < target; });
        m_losses += before - m_owed.size();
        return true;
    }
}

bool CReplyBook::OwesExchange(std::uint32_t exchange) const {
    return std::any_of(m_owed.begin(), m_owed.end(),
                       [exchange](const Owed& owed) { return owed.exchange == exchange; });
}

void CReplyBook::DropLost(Clock::time_point now) {
    const auto before = m_owed.size();
    std::erase_if(m_owed, [this, now](const Owed& owed) {
        return owed.exchange < m_exchanges && owed.windowEnd < now;
    });
    m_losses += before - m_owed.size();
}

bool CReplyBook::Owes(std::uint32_t exchange) const {
    std::lock_guard lock(m_mutex);
    return OwesExchange(exchange);
}

std::uint64_t CReplyBook::Anomalies() const {
    std::lock_guard lock(m_mutex);
    return m_anomalies;
}

std::uint64_t CReplyBook::Losses() const {
    std::lock_guard lock(m_mutex);
    return m_losses;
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
