// CReplyBook: which of the host's messages each reply of the unit answers. Replies carry no
// reference to what they answer; the unit answers every message once, in order, within its
// time-out counted from when the message can have left the wire. So a reply belongs to the
// oldest send whose answer window is still open, if it is of a kind that can answer it. A send
// whose window passed unanswered was lost, or its answer was, or the answer comes late: a reply
// that comes while no window is open is a late answer to the newest exchange while that still
// owes one. Any other reply (a duplicate, an unsolicited message, a reply of the wrong
// kind) is never taken for a send's answer: it is an anomaly, and the run then writes again what
// it accepted since it last proved the line in step (see CFlashWriter).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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
        // Not a reply kind: the send is a Write Block, whose answer time the round-trip
        // figures take.
        kTimedBlock = 1u << 3,
    };

    struct Reply {
        bool signalled = false;  // false: the wait timed out
        std::int32_t code = 0;   // a Status's code, 0 for the other kinds, 255: closing
        rx::ReplyKind kind = rx::ReplyKind::kNone;
        std::uint8_t family = 0;
        bool late = false;  // the answer came after its send's window had passed
    };

    // A new run: nothing owed, nothing delivered, no anomaly, no answer times seen.
    void Reset();
    // Shut-down: every wait ends at once with 255, now and later.
    void Close();

    // The Accepts bit of a reply kind; 0 for none.
    static unsigned AcceptBit(rx::ReplyKind kind);

    // An exchange is one message with its resends; a wait accepts only answers of its own.
    // Sends of earlier exchanges whose windows have passed are given up as lost.
    std::uint32_t BeginExchange();
    // Before each send of the exchange; `accepts` is a mask of Accepts. Until NoteSent, the
    // send's window stays open.
    void NoteSend(std::uint32_t exchange, unsigned accepts, DWORD timeoutMs);
    // After the send: its answer window ends `timeoutMs` after `leftWire`, when its last byte
    // can have left the wire.
    void NoteSent(std::uint32_t exchange, Clock::time_point leftWire);

    // A reply classified by the dispatcher (timer thread).
    void OnReply(rx::ReplyKind kind, std::uint8_t code, std::uint8_t family);
    // The dispatcher has taken everything that reached the input port before `startedAt`.
    void NotePolled(Clock::time_point startedAt);

    // The next answer to `exchange`, waiting until the window of its latest send has passed.
    Reply Wait(std::uint32_t exchange);
    // The next answer to `exchange` until `until`: a late one, during a retry pause.
    Reply WaitUntil(std::uint32_t exchange, Clock::time_point until);

    // Waits until every send so far has had its whole answer window, plus `marginMs` for the
    // answer to travel, and the dispatcher has taken what arrived until then. The codes of
    // answers taken meanwhile go to `codes` when it is not null. False when closing. A
    // `windowMs` other than 0 takes the place of the last send's time-out (tests only).
    bool WaitWindowsPassed(DWORD marginMs, std::vector<std::int32_t>* codes = nullptr,
                           DWORD windowMs = 0);

    // Whether a send of `exchange` has not been answered yet.
    bool Owes(std::uint32_t exchange) const;

    // Replies that nothing could own since the run started, of a kind that answers a write.
    std::uint64_t Anomalies() const;
    // Sends whose window passed without an answer since the run started.
    std::uint64_t Losses() const;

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
        Clock::duration timeout;
        Clock::time_point windowEnd;  // max() while the send is in flight or has no time-out
        bool resent;                  // the exchange already had an earlier send
    };
    struct Delivered {
        std::uint32_t exchange;
        Reply reply;
    };

    bool OwesExchange(std::uint32_t exchange) const;
    // Gives up sends of earlier exchanges whose windows had passed by `now`.
    void DropLost(Clock::time_point now);
    void RecordAnswerTime(const Owed& owed, Clock::time_point now);
    Reply TakeDelivered(std::uint32_t exchange, bool* found);
    // The next answer to `exchange`, or none once `until` has passed (max(): no limit).
    Reply WaitLocked(std::unique_lock<std::mutex>& lock, std::uint32_t exchange,
                     Clock::time_point until);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::uint32_t m_exchanges = 0;
    std::deque<Owed> m_owed;
    std::deque<Delivered> m_delivered;
    std::uint64_t m_anomalies = 0;
    std::uint64_t m_losses = 0;
    // The end of the newest exchange's latest window, and of every window so far.
    Clock::time_point m_exchangeWindowEnd{};
    Clock::time_point m_lastWindowEnd{};
    Clock::time_point m_lastLeftWire{};
    Clock::time_point m_lastSendAt{};
    Clock::time_point m_polledUntil{};
    Clock::duration m_sendingTimeout{};  // of the send between NoteSend and NoteSent
    // Answer times of lone Write Blocks in half-millisecond steps; the last step holds the
    // longer ones, whose longest is kept beside it.
    static constexpr std::size_t kAnswerSteps = 128;
    std::array<std::uint32_t, kAnswerSteps + 1> m_answerTimes{};
    std::uint32_t m_answers = 0;
    Clock::duration m_longestAnswer{};
};
