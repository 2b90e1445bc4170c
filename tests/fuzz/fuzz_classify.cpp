// Classifies arbitrary bytes as a message from the unit; the first input byte is the host's
// model byte. Traps when a verdict claims more than the bytes can carry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/messages.h"
#include "protocol/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t model = data[0];
    const std::size_t length = size - 1;
    // Exactly sized, so that AddressSanitizer sees any read past the message's end.
    std::unique_ptr<std::uint8_t[]> entry(new std::uint8_t[length]);
    if (length != 0) {
        std::memcpy(entry.get(), data + 1, length);
    }
    const rx::Classified verdict = rx::ClassifyMessage(entry.get(), length, model);

    const bool framed =
        length >= 6 && entry[0] == rx::kSysExStart && entry[length - 1] == rx::kSysExEnd;
    if (verdict.reaction != rx::Reaction::kIgnore && !framed) {
        __builtin_trap();
    }
    if ((verdict.reaction == rx::Reaction::kReply) != (verdict.kind != rx::ReplyKind::kNone)) {
        __builtin_trap();
    }
    const bool ours = framed && entry[rx::kOffsetFamily] == rx::kManufacturerId &&
                      entry[rx::kOffsetModel] == model;
    const bool universal = framed && entry[rx::kOffsetFamily] == rx::kUniversalNonRealTime &&
                           entry[rx::kOffsetSubId] == rx::kGeneralInformation;
    switch (verdict.kind) {
        case rx::ReplyKind::kStatus:
            // The code must be a byte of the message, not its closing F7.
            if (!ours || entry[rx::kOffsetCommand] != rx::kCmdStatus ||
                length <= rx::kOffsetStatusCode + 1 ||
                verdict.code != entry[rx::kOffsetStatusCode]) {
                __builtin_trap();
            }
            break;
        case rx::ReplyKind::kWriteAck:
            if (!ours || entry[rx::kOffsetCommand] != rx::kCmdWriteBlock) {
                __builtin_trap();
            }
            break;
        case rx::ReplyKind::kIdentityReply:
            if (!universal || entry[rx::kOffsetCommand] != rx::kIdentityReplyId ||
                length <= rx::kOffsetIdentityFamily + 1 ||
                verdict.family != entry[rx::kOffsetIdentityFamily]) {
                __builtin_trap();
            }
            break;
        case rx::ReplyKind::kNone:
            break;
    }
    // Only our own manufacturer messages or universal identity traffic draw an answer.
    const bool answers = verdict.reaction == rx::Reaction::kAnswerStatus0 ||
                         verdict.reaction == rx::Reaction::kAnswerStatus1 ||
                         verdict.reaction == rx::Reaction::kSendIdentityReply;
    if (answers && !ours && !universal) {
        __builtin_trap();
    }
    if (verdict.reaction == rx::Reaction::kSendIdentityReply &&
        (!universal || entry[rx::kOffsetCommand] != rx::kIdentityRequestId)) {
        __builtin_trap();
    }
    return 0;
}
