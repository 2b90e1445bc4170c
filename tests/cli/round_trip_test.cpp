// --timing's line, from a reply book fed as a run would feed it: only lone Write Blocks count,
// and the 99th percentile takes in the slowest answers.
#include "cli/round_trip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using rx::ReplyKind;
using testing::MatchesRegex;

constexpr unsigned kWrite =
    CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck | CReplyBook::kTimedBlock;

void AnsweredBlock(CReplyBook& book, std::chrono::milliseconds delay = {}) {
    book.NoteSend(book.BeginExchange(), kWrite, 1000);
    std::this_thread::sleep_for(delay);
    book.OnReply(ReplyKind::kWriteAck, 0, 0x57);
}

TEST(RoundTripLine, SaysSoWhenNoBlockWasAnswered) {
    CReplyBook book;
    book.Reset();
    // An erase's answer is not a block's round trip.
    book.NoteSend(book.BeginExchange(), CReplyBook::kAcceptStatus, 30000);
    book.OnReply(ReplyKind::kStatus, 0, 0x57);
    EXPECT_EQ(book.AnswersTimed(), 0u);
    EXPECT_EQ(book.AnswerTimePercentile(0.5).count(), 0);
    EXPECT_EQ(cli::RoundTripLine(book), "round trip per Write Block: no answer timed");
}

TEST(RoundTripLine, CountsLoneBlocksAndTheSlowestHundredthSetsThe99thPercentile) {
    CReplyBook book;
    book.Reset();
    for (int i = 0; i < 99; ++i) {
        AnsweredBlock(book);
    }
    // A resent block's answer may be the first send's: left out.
    const auto resent = book.BeginExchange();
    book.NoteSend(resent, kWrite, 1000);
    book.NoteSend(resent, kWrite, 1000);
    book.OnReply(ReplyKind::kWriteAck, 0, 0x57);
    book.OnReply(ReplyKind::kWriteAck, 0, 0x57);
    // Two of 101 slower than the half-millisecond steps reach: the 100th answer is one of them.
    AnsweredBlock(book, std::chrono::milliseconds(70));
    AnsweredBlock(book, std::chrono::milliseconds(70));

    ASSERT_EQ(book.AnswersTimed(), 101u);
    const auto median = book.AnswerTimePercentile(0.5);
    const auto p99 = book.AnswerTimePercentile(0.99);
    EXPECT_GT(median.count(), 0);
    EXPECT_GE(p99, std::chrono::milliseconds(70));
    EXPECT_LE(median, p99);
    EXPECT_EQ(book.AnswerTimePercentile(1.0), p99);
    EXPECT_LE(book.AnswerTimePercentile(0.0), median);
    EXPECT_THAT(cli::RoundTripLine(book),
                MatchesRegex("round trip per Write Block: median [0-9]+\\.[0-9] ms, 99th "
                             "percentile [0-9]+\\.[0-9] ms \\(101 answers\\)"));
}

}  // namespace
