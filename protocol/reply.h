// What one SysEx message from the unit is, read from its bytes alone: a reply that can answer
// one of the host's messages, a request the host answers itself, or nothing for the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/offsets.h"

namespace rx {

// General-information sub-ids of universal messages.
constexpr std::uint8_t kIdentityRequestId = 0x01;
constexpr std::uint8_t kIdentityReplyId = 0x02;
// Manufacturer commands the host neither answers nor takes as a reply.
constexpr std::uint8_t kCmdSilent = 0x03;
constexpr std::uint8_t kCmdAnswered05 = 0x05;

enum class ReplyKind : std::uint8_t { kNone, kStatus, kWriteAck, kIdentityReply };

// What the host does with the message.
enum class Reaction : std::uint8_t {
    kIgnore,             // not for us, malformed, or too short for what would be read
    kReply,              // a reply: `kind` with `code` (Status) or `family` (Identity Reply)
    kAnswerStatus0,      // the unit asks something that the host confirms
    kAnswerStatus1,      // the unit asks something that the host does not recognise
    kSendIdentityReply,  // the unit asks for the host's identity
};

struct Classified {
    Reaction reaction = Reaction::kIgnore;
    ReplyKind kind = ReplyKind::kNone;
    std::uint8_t code = 0;
    std::uint8_t family = 0;
};

// Classifies the `length` bytes at `entry` for a host whose model byte is `model`. Reads nothing
// past `length`; a message without its closing F7 (cut at the receive buffer) is ignored.
Classified ClassifyMessage(const std::uint8_t* entry, std::size_t length, std::uint8_t model);

}  // namespace rx
