#include "campaign/recoverability.h"

#include <gtest/gtest.h>

namespace {

EngineTimings Timings() {
    EngineTimings t;
    t.identityTimeoutMs = 2000;
    t.eraseTimeoutMs = 2000;
    t.writeTimeoutMs = 40;
    t.endTimeoutMs = 2000;
    return t;
}

struct Case {
    const char* faults;
    // Empty when the mix is recoverable; else a part of the reason.
    const char* reason;
};

const Case kCases[] = {
    {"", ""},
    // Five failed attempts of seven leave one spare; six do not.
    {"crc=40:5", ""},
    {"crc=40:6", "block 40: up to 6 of 7 attempts may fail"},
    {"drop=40:2,crc=40:2,lose=40:1", ""},
    {"drop=40:2,crc=40:2,lose=40:1,flash-error=40:1", "block 40: up to 6"},
    {"drop=40:7", "block 40: up to 7"},
    {"erase-refuse=1:5", ""},
    {"erase-refuse=1:6", "erase row 1"},
    // Copies reach the next block, and the block's own resends when they are refusals.
    {"dup=40:3,crc=41:2", ""},
    {"dup=40:3,crc=41:3", "block 41: up to 6"},
    {"dup=40:3,crc=40:2", ""},
    {"dup=40:3,crc=40:3", "block 40: up to 6"},
    {"dup-erase=1:2,erase-refuse=1:3", ""},
    {"dup-erase=1:2,erase-refuse=1:4", "erase row 1"},
    {"dup-erase=1:2,crc=0:4", "block 0: up to 6"},
    // A copy of row 0's confirmation taken for row 1's, which the unit refuses: row 1 is never
    // erased, and its blocks are refused to the end.
    {"dup=119:3,erase-refuse=1:1,dup-erase=0:1", "may confirm erase row 1"},
    {"inject=status0@erase:2,erase-refuse=2:1", "may confirm erase row 2"},
    {"inject=status0@erase:2", ""},
    {"dup=485:1", ""},
    {"dup=485:1,crc=485:1", "may answer End Update"},
    {"dup=127:1,crc=127:1", ""},
    // A late answer overtakes ceil(MS / write time-out) sends of its block and of the next.
    {"late-ack=40:60,crc=41:3", ""},
    {"late-ack=40:60,crc=41:4", "block 41: up to 6"},
    {"late-ack=40:60,crc=40:4", "block 40: up to 6"},
    {"late-ack=40:1000", "late-ack"},
    {"slow=1-2:10", "slow"},
    {"silent=end", "silent"},
    {"family=0x58", ""},
    {"family=0x41", "family"},
    {"not-update-mode", "not-update-mode"},
    {"begin-status=8", "begin-status"},
    {"end-status=0", ""},
    {"end-status=3", "end-status"},
    // Unsolicited answers: a refusal where Begin or End Update waits ends the run.
    {"inject=status0@begin", ""},
    {"inject=status1@begin", "may answer Begin Update"},
    {"inject-after=status8@identity", "may answer Begin Update"},
    {"inject=status8@identity", ""},
    {"inject=identity-reply@begin", ""},
    {"inject=status8@end", "may answer End Update"},
    {"inject-after=status8@end", ""},
    {"inject=status8@write:10,crc=10:4", ""},
    {"inject=status8@write:10,crc=10:5", "block 10: up to 6"},
    {"inject=status8@write:9,crc=10:4", ""},
    {"inject=status8@write:9,dup=9:1,crc=10:4", "block 10: up to 6"},
    {"inject-after=status8@write:9,crc=10:5", "block 10: up to 6"},
    {"inject=wrong-model@write:9,inject=identity-request@write:9,crc=9:3", ""},
    // Malformed messages may hide an answer: fatal where a time-out is not followed by a resend.
    {"inject=truncated@write:5", ""},
    {"inject=truncated@erase:1", "erase row 1"},
    {"inject-after=no-f0@write:127", "erase row 2"},
    {"inject-after=no-f0@write:485", "End Update"},
    {"inject=oversize@identity", "the Identity Request"},
};

TEST(Recoverability, JudgesEachMixByTheAttemptsItMayCost) {
    for (const Case& c : kCases) {
        sim::Faults faults;
        std::string error;
        ASSERT_TRUE(sim::ParseFaults(c.faults, &faults, &error)) << c.faults << ": " << error;
        const campaign::Judgement judgement = campaign::Judge(faults, Timings());
        const bool recoverable = std::string(c.reason).empty();
        EXPECT_EQ(judgement.recoverable, recoverable) << c.faults << ": " << judgement.reason;
        EXPECT_EQ(judgement.reason.empty(), recoverable) << c.faults;
        EXPECT_NE(judgement.reason.find(c.reason), std::string::npos)
            << c.faults << " gave: " << judgement.reason;
    }
}

TEST(Recoverability, NamesTheSpotWhereAStatusZeroMayStandInForADroppedBlocksAnswer) {
    struct Blind {
        const char* faults;
        // Empty when there is no blind spot; else a part of its description.
        const char* spot;
    };
    const Blind cases[] = {
        {"drop=114:1,inject=status0@write:114", "block 114 is dropped and a Status 0 in place"},
        {"drop=114:2,inject-after=status0@write:114", "block 114 is dropped and a Status 0 in"},
        {"drop=114:1,inject-after=status0@write:113", "a Status 0 after the previous answer"},
        {"drop=114:1,dup=113:1", "a copy of the previous answer"},
        {"drop=0:1,dup-erase=1:1", "block 0 is dropped and a copy"},
        {"drop=128:1,dup-erase=2:2", "block 128"},
        // A stray answer earlier in the row pushes every later answer on by one, and the
        // dropped block's own silence pushes them back.
        {"drop=114:1,dup=113:1,crc=113:1", "block 114 loses a message after a stray answer"},
        {"drop=114:1,inject=status0@write:113", "block 114 loses a message after a stray"},
        {"drop=114:1,inject-after=status0@write:112", "block 114 loses a message after a"},
        {"drop=114:1,dup=112:1", "block 114 loses a message after a stray answer"},
        {"lose=115:1,inject=status8@write:114", "block 115 loses a message after a stray"},
        // An answer after its block's time-out lands on a later message, across any wait.
        {"late-ack=207:60,drop=208:1", "block 207 answers after its time-out, and block 208"},
        {"slow=132-133:42,flash-error=133:1", "block 132 answers after its time-out, and block"},
        {"late-ack=127:60,inject=status1@write:127", "block 127 answers after its time-out"},
        {"late-ack=207:20,drop=208:1", ""},
        // Told apart: a refusal in place of the dropped send's answer costs a resend; an answer
        // lost at the stray's own block leaves it written; no loss; no answer of a write.
        {"drop=114:1,inject=status8@write:114", ""},
        {"lose=114:1,inject=status0@write:114", ""},
        {"crc=114:1,inject=status0@write:114", ""},
        {"drop=114:1,inject=identity-reply@write:114", ""},
        {"drop=128:1,dup-erase=1:1", ""},
    };
    for (const Blind& c : cases) {
        sim::Faults faults;
        std::string error;
        ASSERT_TRUE(sim::ParseFaults(c.faults, &faults, &error)) << c.faults << ": " << error;
        const campaign::Judgement judgement = campaign::Judge(faults, Timings());
        EXPECT_EQ(judgement.blindSpot.empty(), std::string(c.spot).empty())
            << c.faults << ": " << judgement.blindSpot;
        EXPECT_NE(judgement.blindSpot.find(c.spot), std::string::npos)
            << c.faults << " gave: " << judgement.blindSpot;
    }
}

TEST(Recoverability, LateAnswersCountAgainstTheWriteTimeout) {
    sim::Faults faults;
    std::string error;
    ASSERT_TRUE(sim::ParseFaults("late-ack=40:350,crc=40:1", &faults, &error)) << error;
    EngineTimings timings = Timings();
    // 350 ms overtakes 9 sends of 40 ms but only one of 400 ms.
    EXPECT_FALSE(campaign::Judge(faults, timings).recoverable);
    timings.writeTimeoutMs = 400;
    EXPECT_TRUE(campaign::Judge(faults, timings).recoverable);
}

}  // namespace
