// What each message from the unit is, from its bytes alone.
#include "protocol/reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rx::Reaction;
using rx::ReplyKind;

// One received message and everything ClassifyMessage must report for it. Every case that expects
// kIgnore also expects kNone and a zero code and family, so nothing half-read leaks out of an
// ignored message.
struct ClassifyCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // How the message is to be handled; only kReply cases carry a kind other than kNone.
    Reaction reaction;
    ReplyKind kind;
    // Set only for a Status: the byte after the command is passed through whole, 0x9F included,
    // and a Status without it is ignored.
    std::uint8_t code;
    // Set only for an identity reply, taken from the reply's own bytes: the case expects 0x58
    // although the classifier is given 0x57.
    std::uint8_t family;
};

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

// The name states the rule that every case checks: nothing is read beyond the message's own bytes.
TEST_P(Classify, ReadsOnlyWhatTheMessageHolds) {
    const auto& c = GetParam();
    // A copy of exactly the message's length, so that a read past it is caught by ASan.
    const std::vector<std::uint8_t> bytes = c.bytes;
    // 0x57 is the model passed here, so the same Status with 0x58 in its model byte is ignored
    // (the other_model case).
    const rx::Classified got = rx::ClassifyMessage(bytes.data(), bytes.size(), 0x57);
    // The four fields are checked one by one, so a failure names the field that differs.
    EXPECT_EQ(got.reaction, c.reaction);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.family, c.family);
}

// The cases cover each command byte the classifier answers or ignores, the universal identity
// messages, and messages that are cut short, lack F0 or F7, or come from another manufacturer or
// model. Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Messages, Classify,
    ::testing::Values(
        ClassifyCase{"status",
                     {0xF0, 0x52, 0x00, 0x57, 0x00, 0x08, 0xF7},
                     Reaction::kReply,
                     ReplyKind::kStatus,
                     8,
                     0},
        ClassifyCase{"status_code_high",
                     {0xF0, 0x52, 0x00, 0x57, 0x00, 0x9F, 0xF7},
                     Reaction::kReply,
                     ReplyKind::kStatus,
                     0x9F,
                     0},
        ClassifyCase{"status_without_code",
                     {0xF0, 0x52, 0x00, 0x57, 0x00, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"write_ack",
                     {0xF0, 0x52, 0x7F, 0x57, 0x02, 0xF7},
                     Reaction::kReply,
                     ReplyKind::kWriteAck,
                     0,
                     0},
        ClassifyCase{"other_model",
                     {0xF0, 0x52, 0x00, 0x58, 0x00, 0x00, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"begin_update",
                     {0xF0, 0x52, 0x00, 0x57, 0x01, 0xF7},
                     Reaction::kAnswerStatus0,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"command_03",
                     {0xF0, 0x52, 0x00, 0x57, 0x03, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"end_update",
                     {0xF0, 0x52, 0x00, 0x57, 0x04, 0xF7},
                     Reaction::kAnswerStatus0,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"command_05",
                     {0xF0, 0x52, 0x00, 0x57, 0x05, 0xF7},
                     Reaction::kAnswerStatus0,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"erase_range",
                     {0xF0, 0x52, 0x00, 0x57, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7},
                     Reaction::kAnswerStatus1,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"command_ff",
                     {0xF0, 0x52, 0x00, 0x57, 0xFF, 0xF7},
                     Reaction::kAnswerStatus1,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"identity_request",
                     {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                     Reaction::kSendIdentityReply,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"identity_reply",
                     {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x58, 0, 0, 0, 1, 2, 3, 4, 0xF7},
                     Reaction::kReply,
                     ReplyKind::kIdentityReply,
                     0,
                     0x58},
        ClassifyCase{"identity_reply_short",
                     {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x58, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"general_information_other",
                     {0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7},
                     Reaction::kAnswerStatus1,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"universal_other",
                     {0xF0, 0x7E, 0x00, 0x08, 0x02, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"other_manufacturer",
                     {0xF0, 0x41, 0x00, 0x57, 0x00, 0x00, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"no_f0",
                     {0x00, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{"cut_before_f7",
                     {0xF0, 0x52, 0x00, 0x57, 0x00, 0x00},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0},
        ClassifyCase{
            "too_short", {0xF0, 0x52, 0x00, 0xF7}, Reaction::kIgnore, ReplyKind::kNone, 0, 0},
        ClassifyCase{"command_is_f7",
                     {0xF0, 0x52, 0x00, 0x57, 0xF7},
                     Reaction::kIgnore,
                     ReplyKind::kNone,
                     0,
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

// Null with zero length and a lone F0 must both be ignored without reading past the given length.
TEST(Classify, EmptyOrNullIsIgnored) {
    EXPECT_EQ(rx::ClassifyMessage(nullptr, 0, 0x57).reaction, Reaction::kIgnore);
    // A single F0 opens a message but holds nothing after it, so there is no command to read.
    const std::uint8_t f0 = 0xF0;
    EXPECT_EQ(rx::ClassifyMessage(&f0, 1, 0x57).reaction, Reaction::kIgnore);
}

}  // namespace
