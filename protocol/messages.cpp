/*
 * Defines the shared model byte, lock, Identity Reply image and message buffer. Each builder
 * copies its message's stored image, patches in the model byte and any encoded fields, and returns
 * the byte count to send. The header asks for g_messageLock to be held while building into
 * g_messageBuffer.
 */
#include "protocol/messages.h"

#include <cstring>

#include "protocol/crc32.h"
#include "protocol/offsets.h"
#include "protocol/septets.h"

namespace rx {

std::atomic<std::uint8_t> g_modelByte{kDefaultModelByte};

std::mutex g_messageLock;

// Starts with the same bytes as kIdentityReplyTemplate, and the static_assert keeps the two the
// same length.
std::uint8_t g_identityReplyImage[15] = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x00, 0x00,
                                         0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
static_assert(sizeof(g_identityReplyImage) == sizeof(kIdentityReplyTemplate));

std::uint8_t g_messageBuffer[kMessageBufferSize];

// The images end where the offsets say their messages do.
static_assert(sizeof(kStatusImage) == kOffsetStatusCode + 2);
// The Write Block image stops before the address, since every byte from there on is encoded per
// message.
static_assert(sizeof(kWriteBlockImage) == kOffsetAddress);
static_assert(sizeof(kEraseRangeImage) == kOffsetEraseSize + kNumberSeptets + 1);

std::int32_t BuildStatus(std::uint8_t* out, std::uint8_t model, std::uint8_t code) {
    std::memcpy(out, kStatusImage, sizeof(kStatusImage));
    out[kOffsetModel] = model;
    out[kOffsetStatusCode] = code;
    return sizeof(kStatusImage);
}

std::int32_t BuildBeginUpdate(std::uint8_t* out, std::uint8_t model) {
    std::memcpy(out, kBeginUpdateImage, sizeof(kBeginUpdateImage));
    out[kOffsetModel] = model;
    return sizeof(kBeginUpdateImage);
}

std::int32_t BuildEndUpdate(std::uint8_t* out, std::uint8_t model) {
    std::memcpy(out, kEndUpdateImage, sizeof(kEndUpdateImage));
    out[kOffsetModel] = model;
    return sizeof(kEndUpdateImage);
}

std::int32_t BuildWriteBlock(std::uint8_t* out, std::uint8_t model, const std::uint8_t* data,
                             std::int32_t address, std::int32_t length) {
    constexpr auto kFrame = static_cast<std::int32_t>(kWriteBlockFrame);
    // The first bound keeps PackedLength's sum small. The second rejects a message that would
    // overrun the buffer: 100 bytes pack to 100 + 106 / 7 = 115, and with the 18-byte frame that
    // makes 133.
    if (length < 0 || length > kMessageBufferSize ||
        kFrame + PackedLength(length) > kMessageBufferSize) {
        return 0;
    }
    std::memcpy(out, kWriteBlockImage, sizeof(kWriteBlockImage));
    out[kOffsetModel] = model;
    EncodeSigned5(out + kOffsetAddress, address);
    // Two septets carry the length, low first, so it is limited to 14 bits; 300 gives 0x2C, then
    // 0x02.
    out[kOffsetBlockLength] = length & 0x7F;
    out[kOffsetBlockLength + 1] = (length >> 7) & 0x7F;
    const std::int32_t packed = PackSeptets(out + kOffsetBlockData, data, length);
    std::uint8_t* crc = out + kOffsetBlockData + packed;
    // The CRC covers the raw data, not the packed septets, and follows the packed bytes directly.
    EncodeUnsigned5(crc, Crc32(data, static_cast<std::uint32_t>(length)));
    crc[kNumberSeptets] = kSysExEnd;
    return packed + kFrame;
}

std::int32_t BuildEraseRange(std::uint8_t* out, std::uint8_t model, std::int32_t address,
                             std::int32_t size) {
    std::memcpy(out, kEraseRangeImage, sizeof(kEraseRangeImage));
    out[kOffsetModel] = model;
    EncodeSigned5(out + kOffsetAddress, address);
    EncodeSigned5(out + kOffsetEraseSize, size);
    return sizeof(kEraseRangeImage);
}

}  // namespace rx
