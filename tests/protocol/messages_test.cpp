/*
 * Tests the SysEx builders in rx against exact byte images. Each image is built into a
 * sentinel-filled buffer, so any byte written past the returned length is caught. Other tests
 * check the globals' starting state: the model byte, the identity reply image and the identity
 * request. The Write Block tests then take a built message apart with the septet and CRC helpers,
 * for a large length, the largest expressible length, one that overflows the length field and ones
 * the buffer cannot hold. Those tests share rx::g_messageBuffer, and each builds into it again
 * before checking.
 */
#include "protocol/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "protocol/crc32.h"
#include "protocol/septets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAreArray;

// Fills the output buffer before a build, so any byte the builder writes past the length it
// returns shows up as a value other than this one.
constexpr std::uint8_t kSentinel = 0xAA;

// The first and last bytes have their top bit set, so the packed data must carry bits that a MIDI
// data byte cannot hold as they stand.
const Bytes kEightBytes = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF};

// One builder call and the exact message it must produce; name becomes the test's suffix through
// the last argument of INSTANTIATE_TEST_SUITE_P.
struct BuildCase {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> build;
    Bytes expected;
};

class BuiltMessage : public testing::TestWithParam<BuildCase> {};

TEST_P(BuiltMessage, IsExactlyTheseBytes) {
    const auto& c = GetParam();
    // Sixteen spare sentinel bytes beyond the expected message catch an overrun of up to that many
    // bytes.
    Bytes out(c.expected.size() + 16, kSentinel);
    const std::int32_t length = c.build(out.data());
    // ASSERT stops the case on a wrong length, because the two slices below would then be cut at
    // the wrong place.
    ASSERT_EQ(length, static_cast<std::int32_t>(c.expected.size()));
    EXPECT_THAT(Bytes(out.begin(), out.begin() + length), ElementsAreArray(c.expected));
    EXPECT_THAT(Bytes(out.begin() + length, out.end()), testing::Each(kSentinel));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BuiltMessage,
    testing::Values(BuildCase{"WriteBlockOfEightBytes",
                              [](std::uint8_t* out) {
                                  return rx::BuildWriteBlock(out, 0x57, kEightBytes.data(), 0x1000,
                                                             8);
                              },
                              {0xF0, 0x52, 0x00, 0x57, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00,
                               0x08, 0x00, 0x40, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                               0x40, 0x7F, 0x14, 0x51, 0x21, 0x38, 0x09, 0xF7}},
                    BuildCase{"WriteBlockOfNoBytes",
                              [](std::uint8_t* out) {
                                  return rx::BuildWriteBlock(out, 0x57, kEightBytes.data(), 0x40000,
                                                             0);
                              },
                              {0xF0, 0x52, 0x00, 0x57, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                               0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F, 0xF7}},
                    BuildCase{"EraseRange",
                              [](std::uint8_t* out) {
                                  return rx::BuildEraseRange(out, 0x57, 0x000EF000, 0x1000);
                              },
                              {0xF0, 0x52, 0x00, 0x57, 0x0A, 0x00, 0x60, 0x3B, 0x00, 0x00, 0x00,
                               0x20, 0x00, 0x00, 0x00, 0xF7}},
                    BuildCase{"EraseRangeWithSignBitsSet",
                              [](std::uint8_t* out) {
                                  // Both values have the sign bit set, so the expected bytes pin
                                  // how negative std::int32_t inputs are encoded.
                                  return rx::BuildEraseRange(out, 0x58, -1,
                                                             static_cast<std::int32_t>(0x80000000));
                              },
                              {0xF0, 0x52, 0x00, 0x58, 0x0A, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x00,
                               0x00, 0x00, 0x00, 0x78, 0xF7}},
                    BuildCase{"StatusNotRecognisedForFamily58",
                              [](std::uint8_t* out) {
                                  return rx::BuildStatus(out, 0x58, rx::kStatusNotRecognised);
                              },
                              {0xF0, 0x52, 0x00, 0x58, 0x00, 0x01, 0xF7}},
                    BuildCase{"BeginUpdate",
                              [](std::uint8_t* out) { return rx::BuildBeginUpdate(out, 0x58); },
                              {0xF0, 0x52, 0x00, 0x58, 0x01, 0xF7}},
                    BuildCase{"EndUpdate",
                              [](std::uint8_t* out) { return rx::BuildEndUpdate(out, 0x57); },
                              {0xF0, 0x52, 0x00, 0x57, 0x04, 0xF7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the globals as they stand when the program starts, so it depends on nothing earlier having
// changed g_modelByte or g_identityReplyImage.
TEST(MessageState, StartsWithFamily57AndAnIdentityReplyOfFamily00) {
    EXPECT_EQ(rx::g_modelByte.load(), 0x57);
    EXPECT_THAT(rx::g_identityReplyImage,
                ElementsAreArray({0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x00, 0x00, 0x00, 0x00, 0x31,
                                  0x30, 0x30, 0x30, 0xF7}));
    EXPECT_THAT(rx::g_identityReplyImage, ElementsAreArray(rx::kIdentityReplyTemplate));

    std::uint8_t status[7];
    // The array has exactly seven bytes because a Status message is that long.
    rx::BuildStatus(status, rx::g_modelByte.load(), rx::kStatusAccepted);
    EXPECT_THAT(status, ElementsAreArray({0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7}));
}

TEST(MessageState, IdentityRequestIsTheUniversalSixBytes) {
    EXPECT_THAT(rx::kIdentityRequestImage, ElementsAreArray({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}));
}

// A Write Block taken apart again: header, length field, data, CRC over the unpacked data.
void ExpectWriteBlockCarries(const std::uint8_t* message, std::int32_t messageLength,
                             const Bytes& data, std::int32_t address) {
    // The fixed overhead is 18 bytes, as the offsets below take them: 5 of header, 5 of address, 2
    // of length, 5 of CRC and the closing F7.
    const auto length = static_cast<std::int32_t>(data.size());
    const std::int32_t packed = PackedLength(length);
    ASSERT_EQ(messageLength, 18 + packed);
    EXPECT_THAT(Bytes(message, message + 5), ElementsAreArray({0xF0, 0x52, 0x00, 0x57, 0x02}));
    EXPECT_EQ(static_cast<std::int32_t>(Decode5(message + 5)), address);
    // The length field holds 14 bits: the low seven in byte 10 and the next seven in byte 11.
    EXPECT_EQ(message[10], length & 0x7F);
    EXPECT_EQ(message[11], (length >> 7) & 0x7F);
    Bytes unpacked(length);
    EXPECT_EQ(UnpackSeptets(unpacked.data(), message + 12, packed), length);
    EXPECT_EQ(unpacked, data);
    // The CRC covers the unpacked data, not the septets that travel in the message.
    EXPECT_EQ(Decode5(message + 12 + packed), Crc32(data.data(), length));
    EXPECT_EQ(message[17 + packed], 0xF7);
    // Every byte between F0 and the final F7 must be below 0x80, as MIDI data bytes are.
    EXPECT_THAT(Bytes(message + 1, message + messageLength - 1), testing::Each(testing::Lt(0x80)));
}

Bytes Pattern(std::size_t count) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        // i * 37 alone repeats every 256 bytes, and adding i >> 8 shifts each later run of 256, so
        // a misplaced run still shows. For example, i = 256 gives 0x2501, kept as 0x01, where i =
        // 0 gave 0.
        data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
    }
    return data;
}

TEST(WriteBlock, BlockOf2048BytesIs2359BytesInTheMessageBuffer) {
    const Bytes data = Pattern(2048);
    const std::int32_t length =
        rx::BuildWriteBlock(rx::g_messageBuffer, 0x57, data.data(), 0x3FD000, 2048);
    EXPECT_EQ(length, 2359);
    // 2048 is 16 × 128, so byte 10 is 0 and byte 11 is 0x10; 2359 − 18 leaves 2341 bytes for the
    // packed data.
    EXPECT_EQ(rx::g_messageBuffer[10], 0x00);
    EXPECT_EQ(rx::g_messageBuffer[11], 0x10);
    ExpectWriteBlockCarries(rx::g_messageBuffer, length, data, 0x3FD000);
}

TEST(WriteBlock, LargestExpressibleLengthFitsTheMessageBuffer) {
    const Bytes data = Pattern(rx::kMaxBlockLength);
    const std::int32_t length =
        rx::BuildWriteBlock(rx::g_messageBuffer, 0x57, data.data(), 0, rx::kMaxBlockLength);
    EXPECT_EQ(length, 18742);
    EXPECT_LE(length, rx::kMessageBufferSize);
    // Both fields at 0x7F means kMaxBlockLength sets all 14 bits of the length field; 18742 − 18
    // leaves 18724 packed bytes.
    EXPECT_EQ(rx::g_messageBuffer[10], 0x7F);
    EXPECT_EQ(rx::g_messageBuffer[11], 0x7F);
    ExpectWriteBlockCarries(rx::g_messageBuffer, length, data, 0);
}

TEST(WriteBlock, LengthAboveTheFieldLosesHighBitsButPacksAllData) {
    const Bytes data = Pattern(16384 + 5);
    const std::int32_t length = rx::BuildWriteBlock(rx::g_messageBuffer, 0x57, data.data(), 0,
                                                    static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(length, 18 + PackedLength(16389));
    // 16389 is 16384 + 5, and 16384 is bit 14, which the 14-bit field cannot hold. So byte 10 is 5
    // and byte 11 is 0, while the packed data and CRC still cover all 16389 bytes.
    EXPECT_EQ(rx::g_messageBuffer[10], 0x05);
    EXPECT_EQ(rx::g_messageBuffer[11], 0x00);
    EXPECT_EQ(Decode5(rx::g_messageBuffer + 12 + PackedLength(16389)), Crc32(data.data(), 16389));
}

// The builder has no size beside its buffer: a length whose message would run past the message
// buffer, or a negative one, must build nothing rather than write past its end.
TEST(WriteBlock, LengthTheMessageBufferCannotHoldBuildsNothing) {
    // The most data whose packed form, in whole groups of eight bytes for seven, fits beside the
    // 18 fixed bytes. The vector has 8 bytes more, so the larger lengths below still read valid
    // memory.
    const std::int32_t largest = (rx::kMessageBufferSize - 18) / 8 * 7;
    const Bytes data = Pattern(largest + 8);
    EXPECT_LE(18 + PackedLength(largest), rx::kMessageBufferSize);
    EXPECT_EQ(rx::BuildWriteBlock(rx::g_messageBuffer, 0x57, data.data(), 0, largest),
              18 + PackedLength(largest));
    // largest + 7 and largest + 8 need one more packed group than fits, and the two negative
    // lengths must be refused as well.
    for (const std::int32_t length : {largest + 7, largest + 8, -1, -2048}) {
        // Clearing the first byte and checking it afterwards shows that a refused build writes not
        // even the opening F0.
        rx::g_messageBuffer[0] = 0x00;
        EXPECT_EQ(rx::BuildWriteBlock(rx::g_messageBuffer, 0x57, data.data(), 0, length), 0)
            << length;
        EXPECT_EQ(rx::g_messageBuffer[0], 0x00) << length;
    }
}

}  // namespace
