// The reply book alone: which send each reply is taken for, what puts a run in doubt, and the
// settle and quiet waits.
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
    book.NoteSend(exchange, c.accepts);
    for (const auto& reply : c.replies) {
        book.OnReply(reply.kind, reply.code, 0x57);
    }
    const auto reply = book.Wait(exchange, 0);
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
                  1},
        MatchCase{"status_for_identity",
                  CReplyBook::kAcceptIdentityReply,
                  {{ReplyKind::kStatus, 0}},
                  false,
                  0,
                  1},
        MatchCase{
            "ack_for_erase", CReplyBook::kAcceptStatus, {{ReplyKind::kWriteAck, 0}}, false, 0, 1},
        // One send, two answers: the second is nobody's.
        MatchCase{
            "duplicate", kWrite, {{ReplyKind::kStatus, 0}, {ReplyKind::kStatus, 0}}, true, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyBook, ReplyWithNothingOwedIsNoAnswerToTheNextSend) {
    CReplyBook book;
    book.Reset();
    book.OnReply(ReplyKind::kStatus, 0, 0);
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, kWrite);
    EXPECT_FALSE(book.Wait(exchange, 0).signalled);
    EXPECT_EQ(book.Anomalies(), 1u);
}

// A block sent twice after a time-out: the first answer acknowledges it, the second is taken
// while settling and never reaches the next block.
TEST(ReplyBook, AnswersToResendsAreSettledWithTheirOwnExchange) {
    CReplyBook book;
    book.Reset();
    const auto block = book.BeginExchange();
    book.NoteSend(block, kWrite);
    EXPECT_FALSE(book.Wait(block, 0).signalled);
    book.NoteSend(block, kWrite);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_EQ(book.Wait(block, 0).code, 0);
    book.OnReply(ReplyKind::kStatus, 8, 0);
    std::vector<std::int32_t> codes;
    EXPECT_TRUE(book.Settle(block, 1000, &codes));
    EXPECT_EQ(codes, std::vector<std::int32_t>{8});

    const auto next = book.BeginExchange();
    book.NoteSend(next, kWrite);
    EXPECT_FALSE(book.Wait(next, 0).signalled);
    EXPECT_EQ(book.Anomalies(), 0u);
}

// A resend whose answer never comes is given up; that leaves the run in doubt, and the late
// answer, should it come after all, is nobody's.
TEST(ReplyBook, GivingUpAnOwedAnswerPutsTheRunInDoubt) {
    CReplyBook book;
    book.Reset();
    const auto block = book.BeginExchange();
    book.NoteSend(block, kWrite);
    book.NoteSend(block, kWrite);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_EQ(book.Wait(block, 0).code, 0);
    EXPECT_TRUE(book.Settle(block, 1, nullptr));
    EXPECT_EQ(book.Anomalies(), 1u);
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_EQ(book.Anomalies(), 2u);
}

TEST(ReplyBook, QuietWaitLastsUntilTheLineHasBeenSilentLongEnough) {
    CReplyBook book;
    book.Reset();
    book.SetQuietLimits(20, 1000);
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, kWrite);
    std::thread unit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        book.OnReply(ReplyKind::kStatus, 0, 0);
        book.OnReply(ReplyKind::kStatus, 0, 0);  // one too many
    });
    const auto start = CReplyBook::Clock::now();
    EXPECT_TRUE(book.WaitQuiet(1000));
    const auto waited = CReplyBook::Clock::now() - start;
    unit.join();
    // Owed an answer first, then 20 ms without a reply.
    EXPECT_GE(waited, std::chrono::milliseconds(25));
    EXPECT_EQ(book.Anomalies(), 1u);
}

TEST(ReplyBook, QuietTimeFollowsTheAnswerTimesSeen) {
    CReplyBook book;
    book.Reset();
    book.SetQuietLimits(3, 1000);
    EXPECT_EQ(book.QuietMs(), 3u);
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, kWrite);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    book.OnReply(ReplyKind::kStatus, 0, 0);
    EXPECT_GE(book.QuietMs(), 3u * 10u + 2u);
    book.SetQuietLimits(3, 15);
    EXPECT_EQ(book.QuietMs(), 15u);
}

TEST(ReplyBook, CloseEndsEveryWaitWithTheClosingCode) {
    CReplyBook book;
    book.Reset();
    const auto exchange = book.BeginExchange();
    book.NoteSend(exchange, kWrite);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        book.Close();
    });
    const auto reply = book.Wait(exchange, INFINITE);
    closer.join();
    EXPECT_TRUE(reply.signalled);
    EXPECT_EQ(reply.code, CReplyBook::kResultClosing);
    EXPECT_FALSE(book.WaitQuiet(1000));
    EXPECT_FALSE(book.Settle(exchange, 1000, nullptr));
}

}  // namespace
