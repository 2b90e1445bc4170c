/*
 * Drives one simulated unit through host messages and checks what it sends back, what its flash
 * holds, and what its record and summary report. The SimUnitTest fixture builds the unit on a
 * recording link and a gated clock, so every message sent is kept and every delay the unit asks
 * for is held until the test releases it. Exchange passes one message, waits for the unit to go
 * idle, and returns only the messages sent since. Answer and Code narrow that down to a single
 * reply or a status byte. Fault strings parsed by ParseFaults choose faults by block or erase-row
 * index and by send count, and the tests trace each send's answers against the record's counters.
 * FullUpdateTest sends a whole update over kRegions, then checks region verdicts, summary text and
 * dumped files.
 */
#include "sim/sim_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "protocol/messages.h"
#include "protocol/offsets.h"
#include "protocol/septets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Generous: only a broken unit makes a test wait this long.
constexpr auto kDeadline = 20s;
// Size of every block written here. RunUpdate and the skipped-block test step through a region in
// strides of this size and copy a full block each time, so every region length must be a multiple
// of it.
constexpr std::int32_t kBlock = 2048;

// Keeps a copy of every message the unit sends, in order, one entry per SendToHost call. The lock
// is needed because the unit answers from another thread: the late-ack tests hand it messages and
// then wait while an answer is still pending.
class CRecordingLink : public sim::Link {
  public:
    void SendToHost(const std::uint8_t* data, std::size_t length) override {
        std::lock_guard held(m_lock);
        m_sent.emplace_back(data, data + length);
    }

    // Returns a copy taken under the lock, so callers can count or slice it while the unit goes on
    // sending.
    std::vector<Bytes> Sent() {
        std::lock_guard held(m_lock);
        return m_sent;
    }

  private:
    std::mutex m_lock;
    std::vector<Bytes> m_sent;
};

// Holds every delay until the test releases it, and tells the test what was asked for.
class CGatedClock : public sim::Clock {
  public:
    // Records the delay and wakes WaitForPauses before blocking. Each Release lets one Pause
    // through, and a release given while no pause is waiting is kept for the next one.
    void Pause(std::chrono::milliseconds delay, const sim::StopSignal& stop) override {
        std::unique_lock held(m_lock);
        m_requested.push_back(delay);
        m_changed.notify_all();
        // The stop does not notify this condition: look at it between short waits.
        while (m_released == 0 && !stop.Requested()) {
            m_changed.wait_for(held, std::chrono::milliseconds(5));
        }
        // A pause ended by the stop signal with no release pending consumes nothing.
        if (m_released > 0) --m_released;
    }

    // Compares against every pause ever requested, not the ones still held, so callers pass a
    // running total. It returns false if kDeadline passes first.
    bool WaitForPauses(std::size_t count) {
        std::unique_lock held(m_lock);
        return m_changed.wait_for(held, kDeadline, [&] { return m_requested.size() >= count; });
    }

    void Release() {
        std::lock_guard held(m_lock);
        ++m_released;
        m_changed.notify_all();
    }

    std::vector<std::chrono::milliseconds> Requested() {
        std::lock_guard held(m_lock);
        return m_requested;
    }

  private:
    // Guards both vectors and the release count. The condition variable is the `_any` kind but is
    // used here with a plain unique_lock.
    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::vector<std::chrono::milliseconds> m_requested;
    // Releases granted but not yet used by a Pause.
    int m_released = 0;
};

// Each builder helper allocates the size of the matching fixed message image and lets the builder
// fill in the model byte and fields.
Bytes Status(std::uint8_t model, std::uint8_t code) {
    Bytes m(sizeof(rx::kStatusImage));
    rx::BuildStatus(m.data(), model, code);
    return m;
}

Bytes BeginUpdate(std::uint8_t model) {
    Bytes m(sizeof(rx::kBeginUpdateImage));
    rx::BuildBeginUpdate(m.data(), model);
    return m;
}

Bytes EndUpdate(std::uint8_t model) {
    Bytes m(sizeof(rx::kEndUpdateImage));
    rx::BuildEndUpdate(m.data(), model);
    return m;
}

Bytes EraseRange(std::uint8_t model, std::int32_t address, std::int32_t size) {
    Bytes m(sizeof(rx::kEraseRangeImage));
    rx::BuildEraseRange(m.data(), model, address, size);
    return m;
}

// Write Block has no fixed size: a frame plus the packed length of the data. The buffer is
// allocated to that bound and trimmed to the count the builder returns; for 2,048 data bytes the
// result is 2,359 bytes, as the CRC test asserts.
Bytes WriteBlock(std::uint8_t model, std::int32_t address, const Bytes& data) {
    const auto length = static_cast<std::int32_t>(data.size());
    Bytes m(rx::kWriteBlockFrame + PackedLength(length));
    m.resize(rx::BuildWriteBlock(m.data(), model, data.data(), address, length));
    return m;
}

// Copies the fixed request bytes as they are; the request carries no model byte.
Bytes IdentityRequest() {
    return Bytes(std::begin(rx::kIdentityRequestImage), std::end(rx::kIdentityRequestImage));
}

// Bytes that show where they belong: a block put at the wrong place or left out is seen.
Bytes Pattern(std::int32_t address, std::int32_t length, std::uint8_t salt = 0) {
    // A length of zero gives an empty vector, which the zero-length write case relies on.
    Bytes data(length);
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(address + i);
        // Each byte is computed from its absolute address and the salt alone. The same call always
        // gives the same bytes, and a different salt changes every byte, because it is XORed into
        // all of them.
        data[i] = static_cast<std::uint8_t>((at * 2654435761u >> 13) ^ (at >> 11) ^ salt);
    }
    return data;
}

// Every test starts with a default unit from SetUp. A test that calls Start again replaces the
// unit but keeps the same link and clock, so the link still holds the earlier units' messages and
// Exchange counts from its current size.
class SimUnitTest : public ::testing::Test {
  protected:
    void Start(sim::Options options = {}) {
        // Any delay a unit asks for blocks until the test calls Release, unless the test supplied
        // its own clock.
        if (!options.clock) options.clock = &m_clock;
        // emplace destroys the running unit before building the next one on the same link.
        m_unit.emplace(m_link, std::move(options));
        // m_model follows the family the unit reports, which a family= fault can change.
        m_model = m_unit->Family();
    }

    // Builds options from a fault string alone, leaving the family at its default.
    void Start(const std::string& faults) {
        sim::Options options;
        std::string error;
        // A parse failure is fatal only to this helper: it returns without starting a new unit,
        // and the test continues with the previous one.
        ASSERT_TRUE(sim::ParseFaults(faults, &options.faults, &error)) << error;
        Start(std::move(options));
    }

    void SetUp() override { Start(); }

    // Hands one message to the unit and returns everything it sent in answer.
    std::vector<Bytes> Exchange(const Bytes& message) {
        const std::size_t before = m_link.Sent().size();
        m_unit->HandleFromHost(message.data(), message.size());
        // EXPECT rather than ASSERT: if the unit never goes idle, whatever has arrived so far is
        // still returned.
        EXPECT_TRUE(m_unit->WaitIdle(kDeadline));
        const std::vector<Bytes> sent = m_link.Sent();
        return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()};
    }

    // The single answer to `message`; nullopt when the unit sent nothing.
    std::optional<Bytes> Answer(const Bytes& message) {
        const std::vector<Bytes> sent = Exchange(message);
        // More than one answer fails the test, but the last one is still returned.
        EXPECT_LE(sent.size(), 1u);
        if (sent.empty()) return std::nullopt;
        return sent.back();
    }

    // The status code of the single Status answer; -1 when there was none.
    int Code(const Bytes& message) {
        const std::optional<Bytes> answer = Answer(message);
        if (!answer) return -1;
        // A Status message is seven bytes, with the model at index 3 and the status code at index
        // 5.
        EXPECT_EQ(answer->size(), 7u);
        EXPECT_EQ((*answer)[3], m_model);
        // -2 tells a reply of the wrong length apart from no reply at all (-1).
        return answer->size() == 7 ? (*answer)[5] : -2;
    }

    // Both messages must be answered 0. A failure ends only this helper, and the calling test goes
    // on.
    void BeginAndErase(std::int32_t address, std::int32_t size) {
        ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
        ASSERT_EQ(Code(EraseRange(m_model, address, size)), 0);
    }

    CRecordingLink m_link;
    CGatedClock m_clock;
    std::optional<sim::CSimUnit> m_unit;
    // Tests address their messages with this value rather than a fixed byte, because a family=
    // fault changes it.
    std::uint8_t m_model = 0;
};

TEST_F(SimUnitTest, AnswersIdentityRequestWithItsFamily) {
    struct Case {
        std::uint8_t family;
        const char* faults;
        std::uint8_t expected;
    };
    // options.family sets the unit's family, and a family= fault overrides it: in the last two
    // cases the reply carries the fault's value, not the option.
    const Case cases[] = {
        {0x57, "", 0x57},
        {0x58, "", 0x58},
        {0x57, "family=0x41", 0x41},
        {0x58, "family=0x57", 0x57},
    };
    for (const Case& c : cases) {
        sim::Options options;
        options.family = c.family;
        std::string error;
        ASSERT_TRUE(sim::ParseFaults(c.faults, &options.faults, &error));
        Start(std::move(options));
        // The reply is the template with the family at index 6.
        Bytes expected(std::begin(rx::kIdentityReplyTemplate),
                       std::end(rx::kIdentityReplyTemplate));
        expected[6] = c.expected;
        EXPECT_EQ(Answer(IdentityRequest()), expected) << c.faults;
        // The all-call device ID is answered the same way.
        EXPECT_EQ(Answer({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), expected) << c.faults;
        // The override also shows through Family(), which Start copies into m_model.
        EXPECT_EQ(m_unit->Family(), c.expected);
    }
}

TEST_F(SimUnitTest, ErasesWritesAndKeepsTheRestOfTheFlash) {
    // The range erased here is the one the full-update summary shows as region 133, 0x3FD000 plus
    // 0x3000.
    const std::int32_t address = 0x3FD000;
    BeginAndErase(address, 0x3000);
    const Bytes erased = m_unit->ReadFlash(address, 0x3000);
    // Erased bytes read 0xFF.
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](auto b) { return b == 0xFF; }));

    const Bytes first = Pattern(address, kBlock);
    const Bytes second = Pattern(address + kBlock, kBlock);
    EXPECT_EQ(Code(WriteBlock(m_model, address, first)), 0);
    EXPECT_EQ(Code(WriteBlock(m_model, address + kBlock, second)), 0);
    EXPECT_EQ(Code(EndUpdate(m_model)), 0);

    // Two adjacent blocks land at their own addresses, and the rest of the erased range stays
    // 0xFF.
    EXPECT_EQ(m_unit->ReadFlash(address, kBlock), first);
    EXPECT_EQ(m_unit->ReadFlash(address + kBlock, kBlock), second);
    const Bytes rest = m_unit->ReadFlash(address + 2 * kBlock, 0x3000 - 2 * kBlock);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](auto b) { return b == 0xFF; }));
    // Bytes just below the erased range still hold kUnwrittenFlashByte, so the erase touched only
    // its own range.
    const Bytes below = m_unit->ReadFlash(address - 16, 16);
    EXPECT_TRUE(std::all_of(below.begin(), below.end(),
                            [](auto b) { return b == sim::kUnwrittenFlashByte; }));

    const sim::Record record = m_unit->GetRecord();
    EXPECT_EQ(record.Received(sim::Kind::kBeginUpdate), 1);
    EXPECT_EQ(record.Received(sim::Kind::kEraseRange), 1);
    EXPECT_EQ(record.Received(sim::Kind::kWriteBlock), 2);
    EXPECT_EQ(record.Received(sim::Kind::kEndUpdate), 1);
    EXPECT_EQ(record.Retries(), 0);
    // Each manufacturer message counts once under its model byte: begin, erase, two writes and end
    // make 5.
    EXPECT_EQ(record.modelBytes, (std::map<std::uint8_t, std::int64_t>{{0x57, 5}}));
    ASSERT_EQ(record.blocks.size(), 2u);
    // record.blocks keeps one entry per block address, with its size.
    EXPECT_EQ(record.blocks[1].address, address + kBlock);
    EXPECT_EQ(record.blocks[1].size, kBlock);
}

TEST_F(SimUnitTest, WritesBlocksOfAnyLengthUpToTheFieldLimit) {
    struct Case {
        std::int32_t length;
        std::int32_t address;
    };
    // Lengths around multiples of seven, up to 16,383, the largest count a two-septet length field
    // holds.
    const Case cases[] = {{0, 0x1000},  {1, 0x1100},  {6, 0x1200},    {7, 0x1300},    {8, 0x1400},
                          {13, 0x1500}, {14, 0x1600}, {2047, 0x2000}, {16383, 0x8000}};
    // One erase from 0x1000 to 0xD000 covers every case; the last one ends at 0x8000 + 16,383 =
    // 0xBFFF.
    BeginAndErase(0x1000, 0xC000);
    // Each case has its own address, because writing again over written bytes is a flash error.
    for (const auto [length, address] : cases) {
        const Bytes data = Pattern(address, length, 0x5A);
        EXPECT_EQ(Code(WriteBlock(m_model, address, data)), 0) << length;
        EXPECT_EQ(m_unit->ReadFlash(address, length), data) << length;
    }
}

TEST_F(SimUnitTest, BlockThatDoesNotMatchWhatItCarriesIsAnsweredCrcError) {
    struct Case {
        const char* what;
        void (*spoil)(Bytes& m);
    };
    // A 2,048-byte block: 292 full groups and a last group of 4 bytes at offset 12 + 2336.
    const Case cases[] = {
        {"length field one short",
         [](Bytes& m) {
             // The length field is two septets, low first: 0x7F and 0x0F read as 127 + 15 × 128 =
             // 2,047, one short of 2,048 (0x00, 0x10). The next case sets the low septet to 1,
             // giving 2,049.
             m[10] = 0x7F;
             m[11] = 0x0F;
         }},
        {"length field one long", [](Bytes& m) { m[10] = 0x01; }},
        {"a data byte with bit 7 set", [](Bytes& m) { m[12 + 100] |= 0x80; }},
        {"a high-bit byte with bit 7 set", [](Bytes& m) { m[12 + 8] |= 0x80; }},
        {"unused bit of the last group", [](Bytes& m) { m[12 + 2336] |= 0x01; }},
        {"one data bit flipped", [](Bytes& m) { m[12 + 1001] ^= 0x01; }},
        {"one high bit flipped", [](Bytes& m) { m[12 + 16] ^= 0x40; }},
        {"CRC off by one", [](Bytes& m) { m[12 + 2341] ^= 0x01; }},
        {"CRC with bits above 31", [](Bytes& m) { m[12 + 2341 + 4] |= 0x10; }},
        {"a packed byte missing", [](Bytes& m) { m.erase(m.begin() + 500); }},
        {"a packed byte too many", [](Bytes& m) { m.insert(m.begin() + 500, 0x00); }},
        {"cut to its header", [](Bytes& m) { m.erase(m.begin() + 12, m.end() - 1); }},
    };
    // Packed data starts at offset 12 in groups of eight: a high-bits byte and seven data bytes.
    // That makes 292 × 8 + 5 = 2,341 bytes, then five CRC septets and F7, for 12 + 2,341 + 5 + 1 =
    // 2,359.
    const std::int32_t address = 0x40000;
    BeginAndErase(address, 0x1000);
    int errors = 0;
    for (const Case& c : cases) {
        // Every case spoils a fresh copy of a correct message, so only one thing is wrong at a
        // time.
        Bytes message = WriteBlock(m_model, address, Pattern(address, kBlock));
        ASSERT_EQ(message.size(), 2359u);
        c.spoil(message);
        // Length mismatches, stray high bits and truncation are all answered as CRC errors, not as
        // unrecognised messages.
        EXPECT_EQ(Code(message), rx::kStatusCrcError) << c.what;
        ++errors;
        const Bytes flash = m_unit->ReadFlash(address, kBlock);
        // A refused block must leave the erased bytes untouched.
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](auto b) { return b == 0xFF; }))
            << c.what << " was written";
    }
    // Each refused block adds one to crcErrors.
    EXPECT_EQ(m_unit->GetRecord().crcErrors, errors);
    // After all the refusals the same block still writes cleanly, so a CRC error leaves no state
    // behind.
    EXPECT_EQ(Code(WriteBlock(m_model, address, Pattern(address, kBlock))), 0);
}

TEST_F(SimUnitTest, WriteOnBytesNotErasedIsAnsweredFlashErrorAndNotWritten) {
    const std::int32_t address = 0x80000;
    // Update mode is entered, but nothing is erased.
    ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
    // Never erased: the flash still holds what was there before.
    EXPECT_EQ(Code(WriteBlock(m_model, address, Pattern(address, kBlock))), 3);
    EXPECT_EQ(m_unit->ReadFlash(address, kBlock), Bytes(kBlock, sim::kUnwrittenFlashByte));

    // Erased but for its last byte.
    ASSERT_EQ(Code(EraseRange(m_model, 0x90000, kBlock - 1)), 0);
    // One byte left unerased is enough to refuse the whole block.
    EXPECT_EQ(Code(WriteBlock(m_model, 0x90000, Pattern(0x90000, kBlock))), 3);

    // Written once, then other bytes over it.
    ASSERT_EQ(Code(EraseRange(m_model, 0xA0000, kBlock)), 0);
    const Bytes first = Pattern(0xA0000, kBlock);
    ASSERT_EQ(Code(WriteBlock(m_model, 0xA0000, first)), 0);
    // Different bytes over a written block are refused, while the same bytes are acknowledged as a
    // retry (see the next test).
    EXPECT_EQ(Code(WriteBlock(m_model, 0xA0000, Pattern(0xA0000, kBlock, 1))), 3);
    EXPECT_EQ(m_unit->ReadFlash(0xA0000, kBlock), first);

    // Out of the flash altogether.
    EXPECT_EQ(Code(WriteBlock(m_model, sim::kFlashSize - 1024, Pattern(0, kBlock))), 3);
    // A negative address is refused the same way.
    EXPECT_EQ(Code(WriteBlock(m_model, -kBlock, Pattern(0, kBlock))), 3);
    EXPECT_EQ(m_unit->GetRecord().flashErrors, 5);
}

TEST_F(SimUnitTest, BlockSentAgainWithTheSameBytesIsAcknowledgedAsARetry) {
    // Sending the same block or erase row again is answered 0 and counted as a retry, not as a
    // second write or a flash error.
    const std::int32_t address = 0x0;
    BeginAndErase(address, 0x1000);
    const Bytes data = Pattern(address, kBlock);
    ASSERT_EQ(Code(WriteBlock(m_model, address, data)), 0);
    EXPECT_EQ(Code(WriteBlock(m_model, address, data)), 0);
    EXPECT_EQ(Code(EraseRange(m_model, address, 0x1000)), 0);

    const sim::Record record = m_unit->GetRecord();
    EXPECT_EQ(record.blockRetries, 1);
    EXPECT_EQ(record.eraseRetries, 1);
    ASSERT_EQ(record.blocks.size(), 1u);
    // A resend adds to the existing entry's send count instead of adding a second entry.
    EXPECT_EQ(record.blocks[0].sends, 2);
    ASSERT_EQ(record.eraseRows.size(), 1u);
    EXPECT_EQ(record.eraseRows[0].sends, 2);
}

TEST_F(SimUnitTest, EraseAndWriteBeforeBeginUpdateAreRefusedNotInUpdateMode) {
    // Both before Begin Update and after End Update, erases and writes are refused.
    EXPECT_EQ(Code(EraseRange(m_model, 0, 0x1000)), rx::kStatusNotInUpdateMode);
    EXPECT_EQ(Code(WriteBlock(m_model, 0, Pattern(0, kBlock))), rx::kStatusNotInUpdateMode);
    BeginAndErase(0, 0x1000);
    ASSERT_EQ(Code(EndUpdate(m_model)), 0);
    EXPECT_EQ(Code(WriteBlock(m_model, 0, Pattern(0, kBlock))), rx::kStatusNotInUpdateMode);
    // The refused write after End Update left the erased bytes as they were.
    EXPECT_EQ(m_unit->ReadFlash(0, kBlock), Bytes(kBlock, 0xFF));
}

TEST_F(SimUnitTest, IgnoresManufacturerMessagesOfAnotherFamily) {
    // Messages addressed to another model get no answer at all, but are counted under kOtherModel
    // and in modelBytes.
    EXPECT_FALSE(Answer(BeginUpdate(0x58)));
    EXPECT_FALSE(Answer(EraseRange(0x41, 0, 0x1000)));
    EXPECT_FALSE(Answer(EndUpdate(0x00)));
    EXPECT_EQ(Code(BeginUpdate(0x57)), 0);

    const sim::Record record = m_unit->GetRecord();
    EXPECT_EQ(record.Received(sim::Kind::kOtherModel), 3);
    EXPECT_EQ(record.Received(sim::Kind::kBeginUpdate), 1);
    EXPECT_EQ(record.modelBytes,
              (std::map<std::uint8_t, std::int64_t>{{0x00, 1}, {0x41, 1}, {0x57, 1}, {0x58, 1}}));
}

TEST_F(SimUnitTest, AnswersUnknownCommandsNotRecognisedAndLeavesTheRestUnanswered) {
    // Well-formed messages for this model with a command byte the unit does not handle get a
    // NotRecognised status.
    for (std::uint8_t command : {0x03, 0x05, 0x06, 0x0B, 0x7F}) {
        EXPECT_EQ(Code({0xF0, 0x52, 0x00, 0x57, command, 0xF7}), rx::kStatusNotRecognised)
            << int(command);
    }
    // Three malformed messages, two from other senders and one host Status: none of them is
    // answered, and each lands in its own kind as counted below.
    const Bytes silent[] = {
        {0x52, 0x00, 0x57, 0x01, 0xF7},        // no F0
        {0xF0, 0x52, 0x00, 0x57, 0x01},        // no F7
        {0xF0, 0x52, 0xF7},                    // too short
        {0xF0, 0x43, 0x00, 0x57, 0x01, 0xF7},  // another manufacturer
        {0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7},  // another universal message
        Status(0x57, 0),                       // the host acknowledging
    };
    for (const Bytes& message : silent) EXPECT_FALSE(Answer(message));

    const sim::Record record = m_unit->GetRecord();
    EXPECT_EQ(record.Received(sim::Kind::kUnknownCommand), 5);
    EXPECT_EQ(record.Received(sim::Kind::kMalformed), 3);
    EXPECT_EQ(record.Received(sim::Kind::kOther), 2);
    EXPECT_EQ(record.Received(sim::Kind::kStatus), 1);
}

TEST_F(SimUnitTest, RecordsWhatTheHostAnswers) {
    // Statuses and identity replies sent by the host are recorded, never answered.
    EXPECT_FALSE(Answer(Status(0x57, 0)));
    EXPECT_FALSE(Answer(Status(0x57, 1)));
    Bytes reply(std::begin(rx::kIdentityReplyTemplate), std::end(rx::kIdentityReplyTemplate));
    reply[6] = 0x58;
    EXPECT_FALSE(Answer(reply));

    const sim::Record record = m_unit->GetRecord();
    // Codes are kept in arrival order, duplicates included.
    EXPECT_EQ(record.hostStatusCodes, (Bytes{0, 1}));
    EXPECT_EQ(record.hostIdentityFamily, 0x58);
    EXPECT_EQ(record.Received(sim::Kind::kIdentityReply), 1);
}

TEST_F(SimUnitTest, ReportWithHostAnswersTellsThemRightAfterWhatItReceived) {
    // rfind with position 0 checks that the summary starts with these lines.
    EXPECT_EQ(m_unit->Summary({}, sim::ReportDetail::kWithHostAnswers)
                  .rfind("received: nothing\n"
                         "host status answers: none\n"
                         "host identity reply: none\n"
                         "model bytes: none\n",
                         0),
              0u);

    EXPECT_FALSE(Answer(Status(0x57, 0)));
    EXPECT_FALSE(Answer(Status(0x57, 8)));
    Bytes reply(std::begin(rx::kIdentityReplyTemplate), std::end(rx::kIdentityReplyTemplate));
    reply[6] = 0x58;
    EXPECT_FALSE(Answer(reply));
    // The host's answers appear right after the received counts; the host Status messages also
    // count under model 0x57.
    const std::string text = m_unit->Summary({}, sim::ReportDetail::kWithHostAnswers);
    EXPECT_EQ(text.rfind("received: identity-reply 1, status 2\n"
                         "host status answers: 0, 8\n"
                         "host identity reply: 0x58\n"
                         "model bytes: 0x57 (2)\n",
                         0),
              0u)
        << text;
    // The unit's own report leaves them out.
    const std::string plain = m_unit->Summary();
    // Without kWithHostAnswers the "host " lines are absent entirely.
    EXPECT_EQ(plain.find("host "), std::string::npos) << plain;
    EXPECT_EQ(plain.rfind("received: identity-reply 1, status 2\nmodel bytes: 0x57 (2)\n", 0), 0u)
        << plain;
}

TEST_F(SimUnitTest, BeginAndEndUpdateAnswerTheConfiguredStatus) {
    struct Case {
        const char* faults;
        int begin;
        int end;
    };
    // A begin-status or end-status fault changes only that message's answer. not-update-mode
    // refuses Begin Update, and the erase after it is refused too.
    const Case cases[] = {
        {"", 0, 0},
        {"not-update-mode", rx::kStatusNotInUpdateMode, 0},
        {"begin-status=1", 1, 0},
        {"end-status=9", 0, 9},
    };
    for (const Case& c : cases) {
        Start(c.faults);
        EXPECT_EQ(Code(BeginUpdate(m_model)), c.begin) << c.faults;
        // A unit that refused Begin Update does not erase either.
        EXPECT_EQ(Code(EraseRange(m_model, 0, 0x1000)),
                  c.begin == 0 ? 0 : rx::kStatusNotInUpdateMode)
            << c.faults;
        EXPECT_EQ(Code(EndUpdate(m_model)), c.end) << c.faults;
    }
}

// The messages of a short update, with the stage at which each one arrives.
struct Step {
    const char* stage;
    Bytes message;
};

// The two erase rows cover all three blocks: 0x0 to 0x2000 for writes 0 and 1, 0x10000 to 0x11000
// for write 2.
std::vector<Step> ShortUpdate(std::uint8_t model) {
    return {
        {"identity", IdentityRequest()},
        {"begin", BeginUpdate(model)},
        {"erase:0", EraseRange(model, 0x0, 0x2000)},
        {"erase:1", EraseRange(model, 0x10000, 0x1000)},
        {"write:0", WriteBlock(model, 0x0, Pattern(0x0, kBlock))},
        {"write:1", WriteBlock(model, kBlock, Pattern(kBlock, kBlock))},
        {"write:2", WriteBlock(model, 0x10000, Pattern(0x10000, kBlock))},
        {"end", EndUpdate(model)},
    };
}

TEST_F(SimUnitTest, SilentUnitAnswersNothingFromItsStageOn) {
    for (const char* stage : {"identity", "begin", "erase:1", "write:0", "write:2", "end"}) {
        // Silence begins at the stage's own message: that message and everything after it get no
        // answer.
        Start(std::string("silent=") + stage);
        bool silent = false;
        for (const Step& step : ShortUpdate(m_model)) {
            // Once set, silent stays set for the rest of the update.
            silent = silent || std::string(stage) == step.stage;
            EXPECT_EQ(Exchange(step.message).size(), silent ? 0u : 1u)
                << "silent=" << stage << " at " << step.stage;
        }
        // Not even an unknown command gets an answer now.
        EXPECT_TRUE(Exchange({0xF0, 0x52, 0x00, m_model, 0x30, 0xF7}).empty()) << stage;
        // The record counts the messages that went unanswered.
        EXPECT_GT(m_unit->GetRecord().unanswered, 0) << stage;
    }
}

TEST_F(SimUnitTest, BlockFaultsTakeTheirSendsInTurn) {
    struct Case {
        const char* faults;
        int block0;
        // Answers to the sends of block 1 in a row: -1 for none.
        std::vector<int> answers;
    };
    // In each case, a fault's number after the colon is how many sends of that block it takes.
    // Several faults on one block take the sends in the order they are listed.
    const Case cases[] = {
        {"", 0, {0}},
        {"drop=1:2", 0, {-1, -1, 0}},
        {"crc=1:2", 0, {8, 8, 0}},
        {"flash-error=1:3", 0, {3, 3, 3, 0}},
        {"drop=1:1,crc=1:1,flash-error=1:1", 0, {-1, 8, 3, 0}},
        {"crc=0:1,flash-error=2:6", 8, {0}},
    };
    for (const Case& c : cases) {
        Start(c.faults);
        BeginAndErase(0, 0x4000);
        // In the last case, block 0 fails once with CRC and is not resent; the flash-error fault
        // on block 2 never touches block 1.
        EXPECT_EQ(Code(WriteBlock(m_model, 0, Pattern(0, kBlock))), c.block0) << c.faults;
        const Bytes block = Pattern(kBlock, kBlock);
        for (std::size_t send = 0; send < c.answers.size(); ++send) {
            // Block 1 is written only by the send answered 0, so before each send it must still be
            // missing.
            EXPECT_NE(m_unit->ReadFlash(kBlock, kBlock), block)
                << c.faults << ": written before its acknowledged send";
            EXPECT_EQ(Code(WriteBlock(m_model, kBlock, block)), c.answers[send])
                << c.faults << " send " << send;
        }
        EXPECT_EQ(m_unit->ReadFlash(kBlock, kBlock), block) << c.faults;

        const sim::Record record = m_unit->GetRecord();
        const auto count = [&](int code) {
            return std::count(c.answers.begin(), c.answers.end(), code);
        };
        // Dropped sends are the unanswered ones; each CRC or flash-error answer adds to its
        // counter.
        EXPECT_EQ(record.unanswered, count(-1)) << c.faults;
        // block0 == 8 adds the single CRC failure of block 0 in the last case.
        EXPECT_EQ(record.crcErrors, count(8) + (c.block0 == 8)) << c.faults;
        EXPECT_EQ(record.flashErrors, count(3)) << c.faults;
        // Every send of block 1 after the first counts as a block retry.
        EXPECT_EQ(record.blockRetries, static_cast<std::int64_t>(c.answers.size()) - 1);
        ASSERT_EQ(record.blocks.size(), 2u);
        EXPECT_EQ(record.blocks[1].sends, static_cast<int>(c.answers.size()));
    }
}

TEST_F(SimUnitTest, RefusedEraseRowLeavesTheFlashAsItWas) {
    // Erase row 1 is the second erase of the update; its first two sends are refused.
    Start("erase-refuse=1:2");
    ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
    EXPECT_EQ(Code(EraseRange(m_model, 0x0, 0x1000)), 0);
    EXPECT_EQ(Code(EraseRange(m_model, 0x3FD000, 0x3000)), 3);
    // A refused row leaves its bytes unerased, and the write over them is a flash error.
    EXPECT_EQ(m_unit->ReadFlash(0x3FD000, 0x3000), Bytes(0x3000, sim::kUnwrittenFlashByte));
    EXPECT_EQ(Code(WriteBlock(m_model, 0x3FD000, Pattern(0x3FD000, kBlock))), 3);
    EXPECT_EQ(Code(EraseRange(m_model, 0x3FD000, 0x3000)), 3);
    EXPECT_EQ(Code(EraseRange(m_model, 0x3FD000, 0x3000)), 0);
    EXPECT_EQ(m_unit->ReadFlash(0x3FD000, 0x3000), Bytes(0x3000, 0xFF));
    // Row 1's second and third sends are both resends of the same row, hence 2.
    EXPECT_EQ(m_unit->GetRecord().eraseRetries, 2);
}

TEST_F(SimUnitTest, EraseOutsideTheFlashOrMalformedIsRefused) {
    ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
    EXPECT_EQ(Code(EraseRange(m_model, sim::kFlashSize - 0x1000, 0x2000)), 3);
    EXPECT_EQ(Code(EraseRange(m_model, -0x1000, 0x1000)), 3);
    EXPECT_EQ(Code(EraseRange(m_model, 0, -1)), 3);
    Bytes longer = EraseRange(m_model, 0, 0x1000);
    longer.insert(longer.begin() + 10, 0x00);
    EXPECT_EQ(Code(longer), rx::kStatusNotRecognised);
    EXPECT_EQ(m_unit->ReadFlash(sim::kFlashSize - 0x1000, 0x1000),
              Bytes(0x1000, sim::kUnwrittenFlashByte));
}

TEST_F(SimUnitTest, LateAckHoldsTheFirstAnswerAndThenAnswersTheResend) {
    // The answer to block 1's first send is delayed 1,200 ms.
    Start("late-ack=1:1200");
    BeginAndErase(0, 0x4000);
    const std::size_t before = m_link.Sent().size();
    const Bytes block0 = WriteBlock(m_model, 0, Pattern(0, kBlock));
    const Bytes block1 = WriteBlock(m_model, kBlock, Pattern(kBlock, kBlock));
    const Bytes block2 = WriteBlock(m_model, 2 * kBlock, Pattern(2 * kBlock, kBlock));
    // Block 1 is queued twice before any answer, as a host that resends while waiting would.
    for (const Bytes* message : {&block0, &block1, &block1, &block2}) {
        m_unit->HandleFromHost(message->data(), message->size());
    }
    // Block 0's answer has gone out, and the unit is now waiting on the 1,200 ms delay.
    ASSERT_TRUE(m_clock.WaitForPauses(1));
    // Block 1 is written, but its answer and everything behind it wait.
    EXPECT_EQ(m_clock.Requested(), (std::vector<std::chrono::milliseconds>{1200ms}));
    // The delay comes between writing block 1 and answering it, and it holds back the resend and
    // block 2.
    EXPECT_EQ(m_link.Sent().size(), before + 1);
    EXPECT_EQ(m_unit->ReadFlash(kBlock, kBlock), Pattern(kBlock, kBlock));

    m_clock.Release();
    ASSERT_TRUE(m_unit->WaitIdle(kDeadline));
    const std::vector<Bytes> sent = m_link.Sent();
    ASSERT_EQ(sent.size(), before + 4);
    // Block 0, block 1, block 1's resend and block 2 are each answered 0, in order.
    for (std::size_t i = before; i < sent.size(); ++i) EXPECT_EQ(sent[i], Status(m_model, 0));
    // The resend of the delayed block is answered without a second delay.
    EXPECT_EQ(m_clock.Requested().size(), 1u);
    EXPECT_EQ(m_unit->GetRecord().blockRetries, 1);
}

// Enters a real delay and says so, so the test knows the unit is inside it.
class CSignallingClock : public sim::Clock {
  public:
    // Unlike the gated clock, this clock really waits. Only the stop signal can end a long delay
    // early.
    void Pause(std::chrono::milliseconds delay, const sim::StopSignal& stop) override {
        {
            std::lock_guard held(m_lock);
            m_entered = true;
        }
        // The flag is set before notifying, so WaitEntered cannot miss an entry that happens
        // before it starts waiting.
        m_changed.notify_all();
        sim::RealClock().Pause(delay, stop);
    }

    bool WaitEntered() {
        std::unique_lock held(m_lock);
        return m_changed.wait_for(held, kDeadline, [this] { return m_entered; });
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
};

class SimUnitShutdownTest : public SimUnitTest {
  protected:
    // The unit is reset before the fixture's members go away. m_signalling belongs to this derived
    // class and is destroyed before the base class's m_unit, yet the unit may hold a pointer to it
    // as its clock.
    ~SimUnitShutdownTest() override { m_unit.reset(); }
    CSignallingClock m_signalling;
};

TEST_F(SimUnitShutdownTest, DestroyingTheUnitCutsALongDelayShort) {
    // The fixture's SetUp has already started a default unit; Start below replaces it with one
    // that uses the signalling clock.
    CSignallingClock& clock = m_signalling;
    sim::Options options;
    options.clock = &clock;
    // Set without a fault string: block 0's answer waits 600,000 ms, ten minutes. The test only
    // ends promptly if destroying the unit stops that wait.
    options.faults.lateAcks = {{0, 600000}};
    Start(std::move(options));
    BeginAndErase(0, 0x1000);
    const std::size_t before = m_link.Sent().size();
    const Bytes block = WriteBlock(m_model, 0, Pattern(0, kBlock));
    m_unit->HandleFromHost(block.data(), block.size());
    ASSERT_TRUE(clock.WaitEntered());
    // The unit is destroyed while it is inside the delay.
    m_unit.reset();
    // The delayed answer is never sent.
    EXPECT_EQ(m_link.Sent().size(), before);
}

TEST_F(SimUnitTest, StoppedUnitDropsWhatComesLater) {
    // After Stop, incoming messages are neither answered nor recorded.
    m_unit->Stop();
    const Bytes request = IdentityRequest();
    m_unit->HandleFromHost(request.data(), request.size());
    EXPECT_TRUE(m_unit->WaitIdle(kDeadline));
    EXPECT_TRUE(m_link.Sent().empty());
    EXPECT_EQ(m_unit->GetRecord().Received(sim::Kind::kIdentityRequest), 0);
}

struct InjectCase {
    const char* faults;
    const char* stage;
    Bytes expected;
};

TEST_F(SimUnitTest, InjectsItsMessageOnceJustBeforeTheStagesAnswer) {
    // No F7 at the end.
    const Bytes truncated = {0xF0, 0x52, 0x00, 0x57, 0x00};
    // The stage write:3 is no step of ShortUpdate, so in that case every step is expected to get
    // only its own single answer.
    const InjectCase cases[] = {
        {"inject=identity-request@write:1", "write:1", IdentityRequest()},
        {"inject=begin-update@erase:1", "erase:1", BeginUpdate(0x57)},
        {"inject=end-update@begin", "begin", EndUpdate(0x57)},
        {"inject=unknown-command@identity", "identity", {0xF0, 0x52, 0x00, 0x57, 0x40, 0xF7}},
        {"inject=wrong-model@write:2", "write:2", Status(0x58, 0)},
        {"inject=truncated@end", "end", truncated},
        {"inject=no-f0@write:0", "write:0", {0x00, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7}},
        {"inject=note@identity", "identity", {0x90, 0x3C, 0x40}},
        {"inject=clock@write:3", "write:3", {0xF8}},
    };
    for (const InjectCase& c : cases) {
        Start(c.faults);
        for (const Step& step : ShortUpdate(m_model)) {
            const std::vector<Bytes> sent = Exchange(step.message);
            if (std::string(c.stage) != step.stage) {
                EXPECT_EQ(sent.size(), 1u) << c.faults << " at " << step.stage;
                continue;
            }
            // The injected message goes out just before the stage's answer, and in the same
            // exchange.
            ASSERT_EQ(sent.size(), 2u) << c.faults;
            EXPECT_EQ(sent[0], c.expected) << c.faults;
            // The stage's own answer follows.
            EXPECT_EQ(sent[1].size(), step.stage == std::string("identity") ? 15u : 7u);
            // Sent again, the stage's message brings no second injection.
            if (step.stage != std::string("identity")) {
                EXPECT_EQ(Exchange(step.message).size(), 1u) << c.faults;
            }
        }
    }
}

TEST_F(SimUnitTest, OversizeMessageIsOneLongSysExForAnIgnoredCommand) {
    // Two injections at the same stage go out in the order listed, before the stage's answer.
    Start("inject=oversize@begin,inject=wrong-model@begin");
    ASSERT_EQ(Exchange(IdentityRequest()).size(), 1u);
    const std::vector<Bytes> sent = Exchange(BeginUpdate(m_model));
    ASSERT_EQ(sent.size(), 3u);
    const Bytes& big = sent[0];
    // Only bytes below 0x80 between F0 and F7, so it is one message longer than 8,192 bytes.
    EXPECT_GT(big.size(), 8192u);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 5), (Bytes{0xF0, 0x52, 0x00, 0x57, 0x03}));
    EXPECT_EQ(big.back(), 0xF7);
    EXPECT_TRUE(std::all_of(big.begin() + 1, big.end() - 1, [](auto b) { return b < 0x80; }));
    EXPECT_EQ(sent[1], Status(0x58, 0));
    EXPECT_EQ(sent[2], Status(0x57, 0));
}

TEST_F(SimUnitTest, WrongModelAcknowledgementCarriesTheOtherAcceptedFamily) {
    sim::Options options;
    options.family = 0x58;
    std::string error;
    ASSERT_TRUE(sim::ParseFaults("inject=wrong-model@begin", &options.faults, &error));
    Start(std::move(options));
    const std::vector<Bytes> sent = Exchange(BeginUpdate(0x58));
    ASSERT_EQ(sent.size(), 2u);
    // A unit of family 0x58 uses 0x57 as its other model, just as the 0x57 unit uses 0x58 in the
    // test above.
    EXPECT_EQ(sent[0], Status(0x57, 0));
}

TEST_F(SimUnitTest, EachIdentityRequestStartsAnUpdateWithFreshCounts) {
    // Each update's first send of block 0 gets the injected message plus a CRC error, and End
    // Update is silent.
    Start("crc=0:1,silent=end,inject=unknown-command@write:0");
    for (int update = 0; update < 2; ++update) {
        // The second identity request is answered, so a new update ends the silence that
        // silent=end started.
        ASSERT_EQ(Exchange(IdentityRequest()).size(), 1u);
        BeginAndErase(0x40000, 0x1000);
        const Bytes block = WriteBlock(m_model, 0x40000, Pattern(0x40000, kBlock));
        const std::vector<Bytes> first = Exchange(block);
        ASSERT_EQ(first.size(), 2u) << update;
        EXPECT_EQ(first[1], Status(m_model, 8)) << update;
        EXPECT_EQ(Code(block), 0) << update;
        EXPECT_TRUE(Exchange(EndUpdate(m_model)).empty()) << update;
        const sim::Record record = m_unit->GetRecord();
        EXPECT_EQ(record.updates, update + 1);
        // blocks starts over with each update, while crcErrors keeps counting across both.
        EXPECT_EQ(record.blocks.size(), 1u);
        EXPECT_EQ(record.crcErrors, update + 1);
    }
}

// Status codes of what the unit sent, in order; -2 for a message that is not a Status.
std::vector<int> Codes(const std::vector<Bytes>& sent) {
    std::vector<int> codes;
    // A seven-byte message with a zero command byte counts as a Status.
    for (const Bytes& m : sent) codes.push_back(m.size() == 7 && m[4] == 0x00 ? m[5] : -2);
    return codes;
}

TEST_F(SimUnitTest, LostAndDoubledAnswersFollowTheBlocksSends) {
    struct Case {
        const char* faults;
        // What goes back for each send of block 1, in a row: nothing, one answer or two.
        std::vector<std::vector<int>> answers;
        // The send (from 1) that writes the block.
        std::size_t writtenBy;
        int unanswered;
    };
    // lose writes the block but sends no answer; drop neither writes nor answers. dup doubles
    // whatever answer the send gets, and its count runs over sends that got no answer at all.
    const Case cases[] = {
        {"lose=1:1", {{}, {0}}, 1, 1},
        {"lose=1:3", {{}, {}, {}, {0}}, 1, 3},
        {"crc=1:1,lose=1:1", {{8}, {}, {0}}, 2, 1},
        {"dup=1:1", {{0, 0}, {0}}, 1, 0},
        {"dup=1:2,crc=1:1", {{8, 8}, {0, 0}, {0}}, 2, 0},
        {"dup=1:3,drop=1:1,lose=1:1", {{}, {}, {0, 0}, {0}}, 2, 2},
        {"drop=1:1,crc=1:1,flash-error=1:1,lose=1:1,dup=1:9",
         {{}, {8, 8}, {3, 3}, {}, {0, 0}, {0, 0}},
         4,
         2},
        // Faults of other blocks leave block 1 alone.
        {"lose=0:1,dup=2:1", {{0}}, 1, 1},
    };
    for (const Case& c : cases) {
        Start(c.faults);
        BeginAndErase(0, 0x4000);
        // Only the last case loses block 0's answer.
        const bool firstLost = std::string(c.faults).find("lose=0") != std::string::npos;
        EXPECT_EQ(Exchange(WriteBlock(m_model, 0, Pattern(0, kBlock))).size(), firstLost ? 0u : 1u)
            << c.faults;
        const Bytes block = Pattern(kBlock, kBlock);
        for (std::size_t send = 0; send < c.answers.size(); ++send) {
            // writtenBy counts sends from 1 while send counts from 0. With lose=1:1 and writtenBy
            // 1, the block is missing before send index 0 and present before index 1.
            EXPECT_EQ(m_unit->ReadFlash(kBlock, kBlock) == block, send >= c.writtenBy)
                << c.faults << " before send " << send + 1;
            EXPECT_EQ(Codes(Exchange(WriteBlock(m_model, kBlock, block))), c.answers[send])
                << c.faults << " send " << send + 1;
        }
        EXPECT_EQ(m_unit->ReadFlash(kBlock, kBlock), block) << c.faults;
        const sim::Record record = m_unit->GetRecord();
        // Both dropped and lost sends count as unanswered.
        EXPECT_EQ(record.unanswered, c.unanswered) << c.faults;
        ASSERT_EQ(record.blocks.size(), 2u) << c.faults;
        EXPECT_EQ(record.blocks[1].sends, static_cast<int>(c.answers.size())) << c.faults;
    }
}

TEST_F(SimUnitTest, DoubledEraseAnswersFollowTheRowsSends) {
    struct Case {
        const char* faults;
        // What goes back for each send of erase row 1.
        std::vector<std::vector<int>> answers;
    };
    const Case cases[] = {
        {"dup-erase=1:1", {{0, 0}, {0}}},
        {"dup-erase=1:2,erase-refuse=1:1", {{3, 3}, {0, 0}, {0}}},
        {"dup-erase=0:1", {{0}}},
    };
    for (const Case& c : cases) {
        Start(c.faults);
        ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
        // dup-erase counts the sends of an erase row as dup counts those of a block; only the last
        // case doubles row 0.
        const bool rowZeroDoubled = std::string(c.faults).find("dup-erase=0") != std::string::npos;
        const std::vector<int> rowZero =
            rowZeroDoubled ? std::vector<int>{0, 0} : std::vector<int>{0};
        EXPECT_EQ(Codes(Exchange(EraseRange(m_model, 0x0, 0x1000))), rowZero) << c.faults;
        for (std::size_t send = 0; send < c.answers.size(); ++send) {
            EXPECT_EQ(Codes(Exchange(EraseRange(m_model, 0x3FD000, 0x3000))), c.answers[send])
                << c.faults << " send " << send + 1;
        }
        // Whatever was refused or doubled along the way, the range ends up erased.
        EXPECT_EQ(m_unit->ReadFlash(0x3FD000, 0x3000), Bytes(0x3000, 0xFF)) << c.faults;
    }
}

TEST_F(SimUnitTest, InjectsUnsolicitedAnswersBeforeOrAfterTheStagesAnswer) {
    Bytes identityReply(std::begin(rx::kIdentityReplyTemplate),
                        std::end(rx::kIdentityReplyTemplate));
    identityReply[6] = 0x57;
    struct Case {
        const char* faults;
        const char* stage;
        Bytes expected;
        bool after;
    };
    // inject= puts the message before the stage's answer, and inject-after= puts it after.
    const Case cases[] = {
        {"inject=status0@write:1", "write:1", Status(0x57, 0), false},
        {"inject=status1@begin", "begin", Status(0x57, 1), false},
        {"inject=status8@erase:1", "erase:1", Status(0x57, 8), false},
        {"inject=identity-reply@identity", "identity", identityReply, false},
        {"inject=identity-reply@end", "end", identityReply, false},
        {"inject-after=status8@write:2", "write:2", Status(0x57, 8), true},
        {"inject-after=status0@identity", "identity", Status(0x57, 0), true},
        {"inject-after=identity-reply@erase:0", "erase:0", identityReply, true},
        {"inject-after=wrong-model@end", "end", Status(0x58, 0), true},
    };
    for (const Case& c : cases) {
        Start(c.faults);
        for (const Step& step : ShortUpdate(m_model)) {
            const std::vector<Bytes> sent = Exchange(step.message);
            if (std::string(c.stage) != step.stage) {
                EXPECT_EQ(sent.size(), 1u) << c.faults << " at " << step.stage;
                continue;
            }
            ASSERT_EQ(sent.size(), 2u) << c.faults;
            // c.after decides which of the two messages is the injected one.
            const Bytes& injected = sent[c.after ? 1 : 0];
            const Bytes& answer = sent[c.after ? 0 : 1];
            EXPECT_EQ(injected, c.expected) << c.faults;
            if (step.stage == std::string("identity")) {
                EXPECT_EQ(answer, identityReply) << c.faults;
            } else {
                EXPECT_EQ(answer, Status(0x57, 0)) << c.faults;
            }
            // The injection fires only once: a second send of the same message brings a single
            // answer.
            if (step.stage != std::string("identity")) {
                EXPECT_EQ(Exchange(step.message).size(), 1u) << c.faults;
            }
        }
    }
}

TEST_F(SimUnitTest, OneSendBringsItsInjectionsAnswerCopyAndTrailersInThatOrder) {
    Start(
        "inject=status1@write:0,inject-after=identity-reply@write:0,"
        "inject-after=status8@write:0,dup=0:1");
    BeginAndErase(0, 0x1000);
    const std::vector<Bytes> sent = Exchange(WriteBlock(m_model, 0, Pattern(0, kBlock)));
    // Order for one send: the inject= message, the answer and its dup copy, then the inject-after
    // messages in the order listed.
    EXPECT_EQ(Codes(sent), (std::vector<int>{1, 0, 0, -2, 8}));
    ASSERT_EQ(sent.size(), 5u);
    // The -2 entry is the injected identity reply.
    EXPECT_EQ(sent[3].size(), sizeof(rx::kIdentityReplyTemplate));

    // A lost answer still brings what trails it.
    Start("lose=0:1,inject-after=status8@write:0");
    BeginAndErase(0, 0x1000);
    EXPECT_EQ(Codes(Exchange(WriteBlock(m_model, 0, Pattern(0, kBlock)))), (std::vector<int>{8}));
    EXPECT_EQ(m_unit->ReadFlash(0, kBlock), Pattern(0, kBlock));
}

TEST_F(SimUnitTest, SlowBlocksAnswerEverySendLateAndHoldWhatFollows) {
    // Blocks 1 and 2 each take 300 ms on every send. Block 1's first send also waits 1,000 ms, and
    // block 2's first answer is doubled.
    Start("slow=1-2:300,late-ack=1:1000,dup=2:1");
    BeginAndErase(0, 0x4000);
    const std::size_t before = m_link.Sent().size();
    std::vector<Bytes> blocks;
    for (std::int32_t n = 0; n < 4; ++n) {
        blocks.push_back(WriteBlock(m_model, n * kBlock, Pattern(n * kBlock, kBlock)));
    }
    // Block 1 twice (first send and a resend), block 2, block 3.
    for (const Bytes* m : {&blocks[0], &blocks[1], &blocks[1], &blocks[2], &blocks[3]}) {
        m_unit->HandleFromHost(m->data(), m->size());
    }
    // Messages that must be out before each held pause. Only the first three entries are checked
    // here.
    const std::size_t expectedSent[] = {1, 2, 3, 5};
    for (std::size_t pause = 0; pause < 3; ++pause) {
        // WaitForPauses counts every pause so far, so each release lets the next pause start.
        ASSERT_TRUE(m_clock.WaitForPauses(pause + 1));
        // Held: only what came before the delayed answer has gone out.
        EXPECT_EQ(m_link.Sent().size(), before + expectedSent[pause]) << pause;
        m_clock.Release();
    }
    ASSERT_TRUE(m_unit->WaitIdle(kDeadline));
    // Block 1's first send takes one combined 1,300 ms pause, its resend 300 ms and block 2 300
    // ms. Block 3 needs none.
    EXPECT_EQ(m_clock.Requested(), (std::vector<std::chrono::milliseconds>{1300ms, 300ms, 300ms}));
    const std::vector<Bytes> sent = m_link.Sent();
    EXPECT_EQ(Codes({sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()}),
              (std::vector<int>{0, 0, 0, 0, 0, 0}));
    for (std::int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(m_unit->ReadFlash(n * kBlock, kBlock), Pattern(n * kBlock, kBlock)) << n;
    }
}

// A whole update as the host sends it: the seven rows of the plan over three images.
class FullUpdateTest : public SimUnitTest {
  protected:
    void SetUp() override {
        SimUnitTest::SetUp();
        for (std::size_t i = 0; i < 3; ++i) {
            // Each image is salted with its region's id, so an image checked against another
            // region will not match.
            m_images[i] = Pattern(sim::kRegions[i].address, sim::kRegions[i].length,
                                  static_cast<std::uint8_t>(sim::kRegions[i].imageId));
        }
    }

    void RunUpdate() {
        // The identity reply carries the family at index 6.
        ASSERT_EQ(Answer(IdentityRequest())->at(6), m_model);
        ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
        // This row is erased but nothing is written to it; it is the fourth erase in the counts
        // below.
        ASSERT_EQ(Code(EraseRange(m_model, 0xEF000, 0x1000)), 0);
        for (std::size_t i = 0; i < 3; ++i) {
            const sim::Region& region = sim::kRegions[i];
            ASSERT_EQ(Code(EraseRange(m_model, region.address, region.length)), 0);
            // Region lengths must be multiples of kBlock, or the last copy would read past the
            // image.
            for (std::int32_t offset = 0; offset < region.length; offset += kBlock) {
                const Bytes data(m_images[i].begin() + offset,
                                 m_images[i].begin() + offset + kBlock);
                ASSERT_EQ(Code(WriteBlock(m_model, region.address + offset, data)), 0);
            }
        }
        ASSERT_EQ(Code(EndUpdate(m_model)), 0);
    }

    std::vector<std::span<const std::uint8_t>> Images() const {
        // The spans view m_images, so they are valid only while the fixture lives.
        return {m_images[0], m_images[1], m_images[2]};
    }

    Bytes m_images[3];
};

TEST_F(FullUpdateTest, VerifiesEachRegionAgainstItsImage) {
    RunUpdate();
    for (std::size_t i = 0; i < 3; ++i) {
        const sim::RegionVerdict verdict = m_unit->CheckRegion(sim::kRegions[i], m_images[i]);
        EXPECT_TRUE(verdict.equal) << i;
        EXPECT_EQ(verdict.firstDifference, -1) << i;
    }
    // Images swapped between regions of which one is shorter, and an image with one byte off.
    const sim::RegionVerdict swapped = m_unit->CheckRegion(sim::kRegions[1], m_images[0]);
    EXPECT_FALSE(swapped.equal);
    EXPECT_TRUE(swapped.sizeMismatch);
    Bytes altered = m_images[2];
    altered[0x12345] ^= 0x20;
    const sim::RegionVerdict off = m_unit->CheckRegion(sim::kRegions[2], altered);
    EXPECT_FALSE(off.equal);
    EXPECT_FALSE(off.sizeMismatch);
    // firstDifference is an absolute flash address: the region start plus the altered offset.
    EXPECT_EQ(off.firstDifference, 0x40000 + 0x12345);

    const sim::Record record = m_unit->GetRecord();
    // 486 blocks over the three regions. modelBytes counts 1 begin + 4 erases + 486 writes + 1 end
    // = 492; the identity request carries no model byte.
    EXPECT_EQ(record.Received(sim::Kind::kWriteBlock), 486);
    EXPECT_EQ(record.Received(sim::Kind::kEraseRange), 4);
    EXPECT_EQ(record.modelBytes, (std::map<std::uint8_t, std::int64_t>{{0x57, 492}}));
    EXPECT_EQ(record.endUpdates, 1);
}

TEST_F(FullUpdateTest, SummaryTellsTheCountsAndTheVerdict) {
    RunUpdate();
    const std::string good = m_unit->Summary(Images());
    EXPECT_NE(good.find("received: identity-request 1, begin-update 1, erase-range 4, "
                        "write-block 486, end-update 1\n"),
              std::string::npos)
        << good;
    EXPECT_NE(good.find("model bytes: 0x57 (492)\n"), std::string::npos) << good;
    EXPECT_NE(good.find("retries: 0 (write blocks 0, erase rows 0)\n"), std::string::npos);
    EXPECT_NE(good.find("crc errors: 0\n"), std::string::npos);
    // The region line shows the address, the length padded to six hex digits, and the image id in
    // parentheses.
    EXPECT_NE(good.find("region 0x3FD000 +0x003000 (133): equal\n"), std::string::npos) << good;
    EXPECT_NE(good.find("\nflash: verified\n"), std::string::npos) << good;

    Bytes altered = m_images[1];
    // Offset 0x2001 in region 133 is address 0x3FD000 + 0x2001 = 0x3FF001, which the summary
    // reports below.
    altered[0x2001] ^= 1;
    const std::vector<std::span<const std::uint8_t>> images = {m_images[0], altered, m_images[2]};
    const std::string bad = m_unit->Summary(images);
    EXPECT_NE(bad.find("region 0x3FD000 +0x003000 (133): differs from 0x3FF001\n"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find("\nflash: differs\n"), std::string::npos) << bad;

    const std::string unchecked = m_unit->Summary();
    // Summary() without images marks each region and the whole flash as not checked.
    EXPECT_NE(unchecked.find("(136): not checked\n"), std::string::npos) << unchecked;
    EXPECT_NE(unchecked.find("\nflash: not checked\n"), std::string::npos) << unchecked;
}

TEST_F(FullUpdateTest, FlashVerdictNeedsEveryRegionEqual) {
    RunUpdate();
    Bytes altered = m_images[1];
    altered[0x2001] ^= 1;
    struct Case {
        const char* name;
        std::vector<std::span<const std::uint8_t>> images;
        sim::FlashVerdict verdict;
        const char* lastLine;
    };
    // A missing image makes the flash not checked, unless an image that was given differs; then
    // the verdict is differs.
    const Case cases[] = {
        {"all three equal", Images(), sim::FlashVerdict::kVerified, "flash: verified"},
        {"one byte off",
         {m_images[0], altered, m_images[2]},
         sim::FlashVerdict::kDiffers,
         "flash: differs"},
        {"no images", {}, sim::FlashVerdict::kNotChecked, "flash: not checked"},
        {"one image missing",
         {m_images[0], m_images[1]},
         sim::FlashVerdict::kNotChecked,
         "flash: not checked"},
        {"one missing, one off",
         {m_images[0], altered},
         sim::FlashVerdict::kDiffers,
         "flash: differs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_unit->CheckFlash(c.images), c.verdict) << c.name;
        const std::string text = m_unit->Summary(c.images);
        // The verdict is always the summary's last line.
        EXPECT_TRUE(text.ends_with("\n" + std::string(c.lastLine) + "\n")) << c.name << "\n"
                                                                           << text;
    }
}

TEST_F(FullUpdateTest, UpdateThatSkippedABlockDoesNotVerify) {
    ASSERT_EQ(Code(BeginUpdate(m_model)), 0);
    const sim::Region& region = sim::kRegions[1];
    ASSERT_EQ(Code(EraseRange(m_model, region.address, region.length)), 0);
    for (std::int32_t offset = 0; offset < region.length; offset += kBlock) {
        // Leaves out the fourth block, so the first difference is the region start plus 3 × 2,048
        // = 0x1800.
        if (offset == 3 * kBlock) continue;
        const Bytes data(m_images[1].begin() + offset, m_images[1].begin() + offset + kBlock);
        ASSERT_EQ(Code(WriteBlock(m_model, region.address + offset, data)), 0);
    }
    const sim::RegionVerdict verdict = m_unit->CheckRegion(region, m_images[1]);
    EXPECT_FALSE(verdict.equal);
    EXPECT_EQ(verdict.firstDifference, region.address + 3 * kBlock);
}

TEST_F(FullUpdateTest, DumpsTheFlashAndEachRegion) {
    RunUpdate();
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "rx300-sim-dump" / "nested";
    std::filesystem::remove_all(folder);
    std::string error;
    ASSERT_TRUE(m_unit->DumpFlash(folder.string(), &error)) << error;
    auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        // Reads the whole file in binary; a missing file gives an empty vector, which then fails
        // the comparison.
        return Bytes(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_EQ(read(folder / "flash.bin"), m_unit->ReadFlash(0, sim::kFlashSize));
    // Each region is dumped to a file named after its image id.
    EXPECT_EQ(read(folder / "136.bin"), m_images[0]);
    EXPECT_EQ(read(folder / "133.bin"), m_images[1]);
    EXPECT_EQ(read(folder / "129.bin"), m_images[2]);

    // A file where the folder should be.
    const std::filesystem::path blocked = folder / "flash.bin" / "x";
    EXPECT_FALSE(m_unit->DumpFlash(blocked.string(), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    // Removes the dump folder and its parent, so later runs start clean.
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
