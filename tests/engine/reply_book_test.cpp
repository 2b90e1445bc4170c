// The reply book alone: which send each reply is taken for, what is a loss and what puts a run
// in doubt, and the wait for every answer window. Windows are placed in the past through the
// time a send left the wire, so that no case depends on the machine's pace.
#include "engine/reply_book.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using rx::ReplyKind;

constexpr unsigned kWrite = CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck;

struct Arrival {
    ReplyKind kind;
    std::uint8_t code;
};

struct MatchCase {
    const char* name;
    unsigned accepts;              // what the one send of the exchange can be answered by
    std::vector<Arrival> replies;  // what arrives, in order
    bool answered;                 // the wait gets an answer ...
    std::int32_t code;             // ... with this code
    std::uint64_t anomalies;       // replies nothing could own
};

class ReplyMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ReplyMatching, TakesOnlyWhatCanAnswerTheOldestSend) {
    const auto& c = GetParam();
    CReplyBook book;
    book.Reset();
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, c.accepts, 1000);
    book.NoteSent(exchange, CReplyBook::Clock::now());
    for (const auto& reply : c.replies) {
        book.OnReply(reply.kind, reply.code, 0x57);
    }
    const auto reply = book.WaitUntil(exchange, CReplyBook::Clock::now());
    EXPECT_EQ(reply.signalled, c.answered);
    if (c.answered) {
        EXPECT_EQ(reply.code, c.code);
    }
    EXPECT_EQ(book.Anomalies(), c.anomalies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyMatching,
    ::testing::Values(
        MatchCase{"status", kWrite, {{ReplyKind::kStatus, 8}}, true, 8, 0},
        MatchCase{"write_ack", kWrite, {{ReplyKind::kWriteAck, 0}}, true, 0, 0},
        MatchCase{"identity_reply_mid_write",
                  kWrite,
                  {{ReplyKind::kIdentityReply, 0}, {ReplyKind::kStatus, 3}},
                  true,
                  3,
                  0},
        MatchCase{"status_for_identity",
                  CReplyBook::kAcceptIdentityReply,
                  {{ReplyKind::kStatus, 0}},
                  false,
                  0,
                  1},
        MatchCase{"ack_for_status_only",
                  CReplyBook::kAcceptStatus,
                  {{ReplyKind::kWriteAck, 0}},
                  false,
                  0,
                  1},
        MatchCase{"identity_reply_for_end",
                  CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck |
                      CReplyBook::kAcceptIdentityReply,
                  {{ReplyKind::kIdentityReply, 0}},
                  true,
                  0,
                  0},
        // One send, two answers: the second is nobody's.
        MatchCase{
            "duplicate", kWrite, {{ReplyKind::kStatus, 0}, {ReplyKind::kStatus, 0}}, true, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

const auto kLongAgo = std::chrono::seconds(5);

// One send of `exchange` whose window is still open, or passed already.
void Send(CReplyBook& book, std::uint32_t exchange, bool windowPassed) {
    book.NoteSend(exchange, kWrite, 1000);
    book.NoteSent(exchange, CReplyBook::Clock::now() - (windowPassed ? kLongAgo : kLongAgo * 0));
}

TEST(ReplyBook, ReplyWithNothingOwedIsNoAnswerToTheNextSend) {
    CReplyBook book;
    book.Reset();
    book.OnReply(ReplyKind::kStatus, 0, 0);
    const auto exchange = book.BeginExchange();
    Send(book, exchange, false);
    EXPECT_FALSE(book.WaitUntil(exchange, CReplyBook::Clock::now()).signalled);
    EXPECT_EQ(book.Anomalies(), 1u);
}

// A Write Block (or its answer) lost on the link: the resend's answer is the block's, and the
// lost send is given up without putting the run in doubt.
TEST(ReplyBook, LostSendCostsNoDoubt) {
    CReplyBook book;
    book.Reset();
    const auto block = book.BeginExchange();
    Send(book, block, true);
    EXPECT_FALSE(book.Wait(block).signalled);
    Send(book, block, false);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    const auto reply = book.Wait(block);
    EXPECT_TRUE(reply.signalled);
    EXPECT_FALSE(reply.late);

    const auto next = book.BeginExchange();
    Send(book, next, false);
    book.OnReply(ReplyKind::kStatus, 8, 0);
    EXPECT_EQ(book.WaitUntil(next, CReplyBook::Clock::now()).code, 8);
    book.NotePolled(CReplyBook::Clock::now() + std::chrono::seconds(1));
    EXPECT_TRUE(book.WaitWindowsPassed(0, nullptr, 1));
    EXPECT_EQ(book.Losses(), 1u);
    EXPECT_EQ(book.Anomalies(), 0u);
}

// While no window is open, a reply is the late answer of the newest block while it owes one;
// an earlier block's debt, given up when the next began, takes nothing.
TEST(ReplyBook, LateAnswerGoesToTheNewestBlockOnly) {
    CReplyBook book;
    book.Reset();
    const auto first = book.BeginExchange();
    Send(book, first, true);
    Send(book, first, false);
    book.OnReply(ReplyKind::kStatus, 0, 0);  // the first send's late answer, or the second's
    EXPECT_EQ(book.Wait(first).code, 0);
    const auto second = book.BeginExchange();
    Send(book, second, true);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    const auto reply = book.WaitUntil(second, CReplyBook::Clock::now());
    EXPECT_TRUE(reply.signalled);
    EXPECT_TRUE(reply.late);
    EXPECT_FALSE(book.Owes(first));
    EXPECT_EQ(book.Losses(), 1u);
    EXPECT_EQ(book.Anomalies(), 0u);
}

// An answer after its window: the block's own while it owes one, nobody's after that.
TEST(ReplyBook, LateAnswerBelongsToTheBlockWhileItOwesOne) {
    CReplyBook book;
    book.Reset();
    const auto block = book.BeginExchange();
    Send(book, block, true);
    EXPECT_FALSE(book.Wait(block).signalled);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    const auto reply = book.WaitUntil(block, CReplyBook::Clock::now());
    EXPECT_TRUE(reply.signalled);
    EXPECT_TRUE(reply.late);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_EQ(book.Anomalies(), 1u);
}

// Answers come in order: while an earlier exchange's send still has its window open, the next
// reply is its answer, not the newer send's.
TEST(ReplyBook, OpenWindowOfAnEarlierExchangeTakesTheNextReply) {
    CReplyBook book;
    book.Reset();
    const auto first = book.BeginExchange();
    Send(book, first, false);
    Send(book, first, false);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_EQ(book.Wait(first).code, 0);
    const auto second = book.BeginExchange();
    Send(book, second, false);
    book.OnReply(ReplyKind::kStatus, 0, 0);  // the first exchange's second answer
    EXPECT_FALSE(book.WaitUntil(second, CReplyBook::Clock::now()).signalled);
    book.OnReply(ReplyKind::kStatus, 8, 0);
    EXPECT_EQ(book.WaitUntil(second, CReplyBook::Clock::now()).code, 8);
    EXPECT_EQ(book.Anomalies(), 0u);
    EXPECT_FALSE(book.Owes(second));
}

// A message taken for the answer while the send was in flight does not close its window: the
// real answer, coming later inside it, is seen as nobody's before the window has passed.
TEST(ReplyBook, WindowsPassOnlyAfterTheLastSendsTimeOut) {
    CReplyBook book;
    book.Reset();
    const auto block = book.BeginExchange();
    book.NoteSend(block, kWrite, 30);
    book.OnReply(ReplyKind::kStatus, 0, 0);  // a stray, in flight
    const auto sent = CReplyBook::Clock::now();
    book.NoteSent(block, sent);
    EXPECT_EQ(book.Wait(block).code, 0);
    std::thread unit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        book.OnReply(ReplyKind::kStatus, 8, 0);  // the unit's own answer
        book.NotePolled(CReplyBook::Clock::now() + std::chrono::seconds(1));
    });
    std::vector<std::int32_t> codes;
    EXPECT_TRUE(book.WaitWindowsPassed(2, &codes));
    unit.join();
    EXPECT_GE(CReplyBook::Clock::now() - sent, std::chrono::milliseconds(32));
    EXPECT_EQ(book.Anomalies(), 1u);
    EXPECT_TRUE(codes.empty());
}

TEST(ReplyBook, CloseEndsEveryWaitWithTheClosingCode) {
    CReplyBook book;
    book.Reset();
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, kWrite, INFINITE);
    book.NoteSent(exchange, CReplyBook::Clock::now());
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        book.Close();
    });
    const auto reply = book.Wait(exchange);
    closer.join();
    EXPECT_TRUE(reply.signalled);
    EXPECT_EQ(reply.code, CReplyBook::kResultClosing);
    EXPECT_FALSE(book.WaitWindowsPassed(0));
    EXPECT_EQ(book.WaitUntil(exchange, CReplyBook::Clock::now() + std::chrono::seconds(1)).code,
              CReplyBook::kResultClosing);
}

}  // namespace
