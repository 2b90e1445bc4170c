// CReplyBook: which of the host's messages each reply of the unit answers. Replies carry no
// reference to what they answer; the unit answers every message once and in order, so each
// reply belongs to the oldest send still owed an answer, if it is of a kind that can answer it.
// A reply that nothing can own (a duplicate, an unsolicited message, an answer to a send given
// up as lost, a reply of the wrong kind) is never taken for another send's answer; it puts the
// run in doubt, and the run then confirms again what it accepted since the line was last seen
// in step (see CFlashWriter).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "protocol/reply.h"

class CReplyBook {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::int32_t kResultClosing = 255;

    // The reply kinds that can answer a message.
    enum Accepts : unsigned {
        kAcceptStatus = 1u << 0,
        kAcceptWriteAck = 1u << 1,
        kAcceptIdentityReply = 1u << 2,
    };

    struct Reply {
        bool signalled = false;  // false: the wait timed out
        std::int32_t code = 0;   // a Status's code, 0 for the other kinds, 255: closing
        rx::ReplyKind kind = rx::ReplyKind::kNone;
        std::uint8_t family = 0;
    };

    // A new run: nothing owed, nothing delivered, not in doubt, no answer times seen.
    void Reset();
    // Shut-down: every wait ends at once with 255, now and later.
    void Close();

    // The Accepts bit of a reply kind; 0 for none.
    static unsigned AcceptBit(rx::ReplyKind kind);

    // An exchange is one message with its resends; a wait accepts only answers of its own.
    std::uint32_t BeginExchange();
    // Before each send of the exchange; `accepts` is a mask of Accepts.
    void NoteSend(std::uint32_t exchange, unsigned accepts);

    // A reply classified by the dispatcher (timer thread).
    void OnReply(rx::ReplyKind kind, std::uint8_t code, std::uint8_t family);

    // The next answer to a send of `exchange`, waiting at most `timeoutMs` (INFINITE: no limit).
    Reply Wait(std::uint32_t exchange, DWORD timeoutMs);

    // After an exchange was answered: waits up to `graceMs` for the answers its other sends are
    // still owed, then gives up the rest as lost, which puts the run in doubt (a late one would
    // otherwise be taken for the next exchange's). The code of each answer taken
    // here is appended to `codes`. False when closing.
    bool Settle(std::uint32_t exchange, DWORD graceMs, std::vector<std::int32_t>* codes);

    // Waits until the line is quiet: no send owed an answer (those still owed after `graceMs`
    // are given up, as in Settle) and no reply for QuietMs(). Codes of answers taken meanwhile
    // go to `codes` when it is not null. False when closing.
    bool WaitQuiet(DWORD graceMs, std::vector<std::int32_t>* codes = nullptr);

    // How long the line must stay silent before no answer can still be on its way: a few times
    // the answer time that 99 in 100 answers of this run kept to, at least `floorMs` and at most
    // `capMs`. One slow answer does not slow every later check.
    DWORD QuietMs() const;
    void SetQuietLimits(DWORD floorMs, DWORD capMs);

    // Replies that nothing could own, and sends given up, since the run started.
    std::uint64_t Anomalies() const;

    // Lone Write Blocks of this run whose answer time was recorded (see AnswerTimePercentile).
    std::uint32_t AnswersTimed() const;
    // The answer time that the share `fraction` (0..1, e.g. 0.5 or 0.99) of them kept to: the
    // upper edge of its half-millisecond step, or the longest answer when that falls beyond the
    // steps. Zero when none was timed.
    std::chrono::microseconds AnswerTimePercentile(double fraction) const;

  private:
    struct Owed {
        std::uint32_t exchange;
        unsigned accepts;
        Clock::time_point sentAt;
        bool resent;  // the exchange already had an earlier send
    };
    struct Delivered {
        std::uint32_t exchange;
        Reply reply;
    };

    bool OwesExchange(std::uint32_t exchange) const;
    void GiveUpOwed();
    // Drops deliveries of exchanges up to `exchange`, keeping the codes of its own.
    void DropDelivered(std::uint32_t exchange, std::vector<std::int32_t>* codes);
    DWORD QuietMsLocked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::uint32_t m_exchanges = 0;
    std::deque<Owed> m_owed;
    std::deque<Delivered> m_delivered;
    std::uint64_t m_anomalies = 0;
    Clock::time_point m_lastReply{};
    // Answer times of lone Write Blocks in half-millisecond steps; the last step holds the
    // longer ones, whose longest is kept beside it.
    static constexpr std::size_t kAnswerSteps = 128;
    std::array<std::uint32_t, kAnswerSteps + 1> m_answerTimes{};
    std::uint32_t m_answers = 0;
    Clock::duration m_longestAnswer{};
    DWORD m_quietFloorMs = 4;
    DWORD m_quietCapMs = 1000;
};
