/*
 * Classifies one incoming SysEx message. It first checks the frame, then dispatches on the family
 * byte. Manufacturer messages must carry the host's model byte and are sorted by command;
 * universal general-information messages are sorted by sub-id. Every rejection returns a default
 * Classified, which means ignore.
 */
#include "protocol/reply.h"

#include "protocol/messages.h"

namespace rx {

namespace {

Classified Answer(Reaction reaction) {
    return {reaction, ReplyKind::kNone, 0, 0};
}

Classified Reply(ReplyKind kind, std::uint8_t code, std::uint8_t family) {
    return {Reaction::kReply, kind, code, family};
}

Classified ClassifyManufacturer(const std::uint8_t* entry, std::size_t length) {
    switch (entry[kOffsetCommand]) {
        case kCmdStatus:
            // A Status needs its code at offset 5 and the F7 after it, so it must be at least
            // seven bytes long.
            if (length <= kOffsetStatusCode + 1) {
                return {};  // no room for a code before the F7
            }
            return Reply(ReplyKind::kStatus, entry[kOffsetStatusCode], 0);
        case kCmdBeginUpdate:
        case kCmdEndUpdate:
        case kCmdAnswered05:
            return Answer(Reaction::kAnswerStatus0);
        case kCmdWriteBlock:
            return Reply(ReplyKind::kWriteAck, 0, 0);
        case kCmdSilent:
            return {};
        // Any command not listed here is answered with the not-recognised status.
        default:
            return Answer(Reaction::kAnswerStatus1);
    }
}

Classified ClassifyUniversal(const std::uint8_t* entry, std::size_t length) {
    switch (entry[kOffsetCommand]) {
        case kIdentityRequestId:
            return Answer(Reaction::kSendIdentityReply);
        case kIdentityReplyId:
            // An Identity Reply needs at least eight bytes, so that the family byte at offset 6 is
            // not the closing F7.
            if (length <= kOffsetIdentityFamily + 1) {
                return {};  // too short to carry a family
            }
            return Reply(ReplyKind::kIdentityReply, 0, entry[kOffsetIdentityFamily]);
        default:
            return Answer(Reaction::kAnswerStatus1);
    }
}

}  // namespace

Classified ClassifyMessage(const std::uint8_t* entry, std::size_t length, std::uint8_t model) {
    // The shortest message any rule reads is F0 fm dd xx cmd F7.
    if (entry == nullptr || length <= kOffsetCommand + 1 || entry[0] != kSysExStart ||
        entry[length - 1] != kSysExEnd) {
        return {};
    }
    const std::uint8_t family = entry[kOffsetFamily];
    if (family == kManufacturerId) {
        if (entry[kOffsetModel] != model) {
            return {};
        }
        return ClassifyManufacturer(entry, length);
    }
    if (family == kUniversalNonRealTime && entry[kOffsetSubId] == kGeneralInformation) {
        return ClassifyUniversal(entry, length);
    }
    return {};
}

}  // namespace rx
