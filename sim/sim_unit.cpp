/*
 * A simulated unit for a host's update protocol. It takes the host's messages on a worker thread,
 * answers them, keeps a flash image and applies the configured faults. HandleFromHost queues bytes
 * under m_inboxLock, and Serve takes them one at a time. A lost message is only recorded;
 * otherwise Handle runs Respond under m_stateLock, which dispatches to the universal or
 * manufacturer handlers. These update m_record and m_flash and fill an Outgoing. Handle then
 * sends, outside both locks, the injected messages, the possibly delayed and doubled answer and
 * the trailing messages. Tests block on WaitIdle or WaitFor and inspect the result through
 * GetRecord, ReadFlash, CheckRegion and DumpFlash.
 */
#include "sim/sim_unit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "protocol/crc32.h"
#include "protocol/messages.h"
#include "protocol/offsets.h"
#include "protocol/reply.h"
#include "protocol/septets.h"

namespace sim {

namespace {

// Command byte of the unknown-command injection; Bare sets it into an otherwise valid manufacturer
// frame.
constexpr std::uint8_t kUnknownCommandByte = 0x40;
// Longer than the 8,192-byte receive buffer of the host's input port.
constexpr std::size_t kOversizeLength = 9000;
// The byte an Erase Range leaves behind; HandleWriteBlock writes only where every target byte
// holds it.
constexpr std::uint8_t kErased = 0xFF;

// The default clock: it hands the wait to the stop signal, so Stop can cut a late-ack or slow
// pause short.
class CRealClock : public Clock {
  public:
    void Pause(std::chrono::milliseconds delay, const StopSignal& stop) override {
        stop.WaitFor(delay);
    }
};

// True when no byte in [begin, end) has its top bit set; an empty range counts as septets.
bool IsSeptets(const std::uint8_t* begin, const std::uint8_t* end) {
    return std::all_of(begin, end, [](std::uint8_t b) { return (b & 0x80) == 0; });
}

// The address or size encoded at `offset`.
std::int32_t Number(const std::vector<std::uint8_t>& message, std::size_t offset) {
    // No bounds check here: callers make sure the encoded bytes from `offset` on exist.
    return static_cast<std::int32_t>(Decode5(&message[offset]));
}

// Two septets, low first: bytes 0x10 and 0x01 give 16 + 128 = 144 data bytes.
std::int32_t DeclaredLength(const std::vector<std::uint8_t>& message) {
    return message[rx::kOffsetBlockLength] | (message[rx::kOffsetBlockLength + 1] << 7);
}

// Linear search returning the first entry for `index`; faults.h allows one per block or row and
// kind.
const RowFault* FindFault(const std::vector<RowFault>& list, std::int32_t index) {
    for (const RowFault& fault : list) {
        if (fault.index == index) return &fault;
    }
    return nullptr;
}

// Zero when the block or row has no such fault, so `sends <= 0` never selects it.
std::int32_t FaultCount(const std::vector<RowFault>& list, std::int32_t index) {
    const RowFault* fault = FindFault(list, index);
    return fault ? fault->value : 0;
}

}  // namespace

// One process-wide instance, used when Options carries no clock.
Clock& RealClock() {
    static CRealClock clock;
    return clock;
}

std::string_view KindName(Kind kind) {
    switch (kind) {
        case Kind::kIdentityRequest:
            return "identity-request";
        case Kind::kIdentityReply:
            return "identity-reply";
        case Kind::kStatus:
            return "status";
        case Kind::kBeginUpdate:
            return "begin-update";
        case Kind::kEraseRange:
            return "erase-range";
        case Kind::kWriteBlock:
            return "write-block";
        case Kind::kEndUpdate:
            return "end-update";
        case Kind::kUnknownCommand:
            return "unknown-command";
        case Kind::kOtherModel:
            return "other-model";
        case Kind::kOther:
            return "other";
        case Kind::kMalformed:
            return "malformed";
    }
    return "?";
}

// The family in the fault text overrides the one in Options. The flash starts filled with
// kUnwrittenFlashByte, and the worker starts only after every member is set.
CSimUnit::CSimUnit(Link& link, Options options)
    : m_link(link),
      m_clock(options.clock ? *options.clock : RealClock()),
      m_faults(std::move(options.faults)),
      m_family(m_faults.family.value_or(options.family)),
      m_onEndUpdate(std::move(options.onEndUpdate)),
      m_flash(kFlashSize, kUnwrittenFlashByte) {
    // Both loss streams come from lossSeed. The to-host state is its bitwise complement, so the
    // two directions draw different but repeatable sequences.
    m_lossToUnit = m_faults.lossSeed * 0x100000001B3ull;
    m_lossToHost = ~m_lossToUnit;
    m_worker = std::thread([this] { Serve(); });
}

CSimUnit::~CSimUnit() {
    Stop();
}

// Clearing the inbox under the lock drops queued messages, and m_stopped makes later
// HandleFromHost calls no-ops. The stop request wakes a paused Handle, and the worker is joined
// unless Stop runs on the worker itself.
void CSimUnit::Stop() {
    {
        std::lock_guard held(m_inboxLock);
        m_stopped = true;
        m_inbox.clear();
    }
    m_inboxReady.notify_all();
    m_stop.Request();
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
    // Clearing m_handling and notifying lets any WaitIdle or WaitFor caller see the stop and
    // return.
    std::lock_guard held(m_inboxLock);
    m_handling = false;
    m_progress.notify_all();
}

// Copies the bytes; the worker handles them in arrival order.
void CSimUnit::HandleFromHost(const std::uint8_t* data, std::size_t length) {
    std::lock_guard held(m_inboxLock);
    if (m_stopped) return;
    m_inbox.emplace_back(data, data + length);
    m_inboxReady.notify_one();
}

// True once the inbox is empty and no message is in hand, or once stopped; false when the deadline
// passes first.
bool CSimUnit::WaitIdle(std::chrono::milliseconds deadline) {
    std::unique_lock held(m_inboxLock);
    return m_progress.wait_for(held, deadline,
                               [this] { return m_stopped || (m_inbox.empty() && !m_handling); });
}

// `done` is checked against a fresh copy of the record at each progress notification. That copy
// takes m_stateLock while m_inboxLock is held, the same order Handle uses.
bool CSimUnit::WaitFor(const std::function<bool(const Record&)>& done,
                       std::chrono::milliseconds deadline) {
    std::unique_lock held(m_inboxLock);
    return m_progress.wait_for(held, deadline, [&] { return done(GetRecord()); });
}

namespace {

// One SplitMix64 step: the state advances by a fixed constant and the result is mixed, giving a
// repeatable sequence per seed.
std::uint64_t SplitMix(std::uint64_t* state) {
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The kind and flash address of one of the host's messages, read without handling it.
LostMessage Describe(const std::vector<std::uint8_t>& message, bool toUnit) {
    LostMessage lost;
    lost.toUnit = toUnit;
    // Too short to carry a command: only the direction is filled in.
    if (message.size() <= rx::kOffsetCommand + 1) return lost;
    const std::uint8_t family = message[rx::kOffsetFamily];
    const std::uint8_t command = message[rx::kOffsetCommand];
    // Mirrors the dispatch in Respond but ignores the model byte and all checks of length and
    // packing.
    if (family == rx::kUniversalNonRealTime &&
        message[rx::kOffsetSubId] == rx::kGeneralInformation) {
        lost.kind = command == rx::kIdentityRequestId ? Kind::kIdentityRequest : Kind::kOther;
    } else if (family == rx::kManufacturerId) {
        switch (command) {
            case rx::kCmdBeginUpdate:
                lost.kind = Kind::kBeginUpdate;
                break;
            case rx::kCmdEndUpdate:
                lost.kind = Kind::kEndUpdate;
                break;
            case rx::kCmdWriteBlock:
                lost.kind = Kind::kWriteBlock;
                break;
            case rx::kCmdEraseRange:
                lost.kind = Kind::kEraseRange;
                break;
            case rx::kCmdStatus:
                lost.kind = Kind::kStatus;
                break;
            default:
                break;
        }
        // The address is read only when all its septets are present.
        if ((lost.kind == Kind::kWriteBlock || lost.kind == Kind::kEraseRange) &&
            message.size() >= rx::kOffsetAddress + kNumberSeptets) {
            lost.address = Number(message, rx::kOffsetAddress);
        }
    }
    return lost;
}

}  // namespace

// Each draw is a number from 0 to 999,999. With lossPpm 250000 (P 0.25), draws below 250000 are
// lost. No draw is made when loss is off, so the streams advance only on a lossy link.
bool CSimUnit::Lose(bool toUnit) {
    if (m_faults.lossPpm == 0) return false;
    std::uint64_t* state = toUnit ? &m_lossToUnit : &m_lossToHost;
    return static_cast<std::int64_t>(SplitMix(state) % 1000000) < m_faults.lossPpm;
}

// Every outgoing message, injected ones included, draws from the to-host stream. A lost answer is
// recorded with the kind and address of the host message it answered; an injected message has none
// to describe.
void CSimUnit::SendOut(const Bytes& bytes, const Bytes* answered) {
    if (Lose(false)) {
        LostMessage lost;
        if (answered != nullptr) lost = Describe(*answered, false);
        lost.toUnit = false;
        // The record is shared with GetRecord callers on other threads, hence the state lock.
        std::lock_guard held(m_stateLock);
        m_record.lost.push_back(lost);
        return;
    }
    m_link.SendToHost(bytes.data(), bytes.size());
}

// m_handling stays true from taking a message until it is fully handled, so WaitIdle cannot return
// between the pop and the answer.
void CSimUnit::Serve() {
    for (;;) {
        Bytes message;
        {
            std::unique_lock held(m_inboxLock);
            m_inboxReady.wait(held, [this] { return m_stopped || !m_inbox.empty(); });
            if (m_stopped) return;
            message = std::move(m_inbox.front());
            m_inbox.pop_front();
            m_handling = true;
        }
        // A message lost on its way in is recorded only: it reaches no stage, counts nothing in
        // `received` and gets no answer.
        if (Lose(true)) {
            std::lock_guard held(m_stateLock);
            m_record.lost.push_back(Describe(message, true));
        } else {
            Handle(message);
        }
        std::lock_guard held(m_inboxLock);
        m_handling = false;
        m_progress.notify_all();
    }
}

// Respond decides everything under m_stateLock; sending and any pause happen after the lock is
// released.
void CSimUnit::Handle(const Bytes& message) {
    Outgoing out;
    {
        std::lock_guard held(m_stateLock);
        out = Respond(message);
    }
    // The record may already satisfy a waiter, long before a delayed answer goes out.
    { std::lock_guard held(m_inboxLock); }
    // The empty lock above orders this notify after any waiter's predicate check, so a waiter
    // cannot miss it.
    m_progress.notify_all();
    // Injections go out before the answer. A pause blocks the worker, so nothing else is handled
    // until the delayed answer is sent.
    for (const Bytes& extra : out.injected) SendOut(extra, nullptr);
    if (out.answer) {
        if (out.delay.count() > 0) {
            m_clock.Pause(out.delay, m_stop);
            // A stop during the pause drops the answer, any duplicate and the trailing messages.
            if (m_stop.Requested()) return;
        }
        SendOut(*out.answer, &message);
        // The copy draws its own loss, so one of the pair can be lost and the other arrive.
        if (out.duplicate) SendOut(*out.answer, &message);
    }
    for (const Bytes& extra : out.trailing) SendOut(extra, nullptr);
    // Called after every message has gone out and outside the locks, whenever an End Update answer
    // was produced, even if the link lost it.
    if (out.answer && out.endUpdate && m_onEndUpdate) m_onEndUpdate();
}

CSimUnit::Outgoing CSimUnit::Respond(const Bytes& message) {
    Outgoing out;
    // Framed means longer than the command offset, starting with F0 and ending with F7; anything
    // else is counted malformed and never answered.
    const bool framed = message.size() > rx::kOffsetCommand && message.front() == rx::kSysExStart &&
                        message.back() == rx::kSysExEnd;
    if (!framed) {
        ++m_record.received[static_cast<std::size_t>(Kind::kMalformed)];
        return out;
    }
    const std::uint8_t family = message[rx::kOffsetFamily];
    if (family == rx::kUniversalNonRealTime) {
        HandleUniversal(message, out);
    } else if (family == rx::kManufacturerId && message.size() > rx::kOffsetCommand + 1) {
        HandleManufacturer(message, out);
    } else {
        const Kind kind = family == rx::kManufacturerId ? Kind::kMalformed : Kind::kOther;
        ++m_record.received[static_cast<std::size_t>(kind)];
    }
    return out;
}

// Universal messages are accepted whatever the unit's family.
void CSimUnit::HandleUniversal(const Bytes& message, Outgoing& out) {
    const bool general = message[rx::kOffsetSubId] == rx::kGeneralInformation;
    const std::uint8_t subId = message[rx::kOffsetCommand];
    if (general && subId == rx::kIdentityRequestId) {
        // An Identity Request starts a new update before its stage is checked, so silent=identity
        // takes effect again in each update.
        StartUpdate();
        ++m_record.received[static_cast<std::size_t>(Kind::kIdentityRequest)];
        if (!Arrive({Stage::kIdentity}, out)) {
            ++m_record.unanswered;
            return;
        }
        out.answer = IdentityReply();
        return;
    }
    // The family byte is recorded only when something follows it, so F7 is never taken for it.
    if (general && subId == rx::kIdentityReplyId &&
        message.size() > rx::kOffsetIdentityFamily + 1) {
        ++m_record.received[static_cast<std::size_t>(Kind::kIdentityReply)];
        m_record.hostIdentityFamily = message[rx::kOffsetIdentityFamily];
        return;
    }
    ++m_record.received[static_cast<std::size_t>(Kind::kOther)];
}

void CSimUnit::HandleManufacturer(const Bytes& message, Outgoing& out) {
    const std::uint8_t model = message[rx::kOffsetModel];
    // Model bytes are tallied before the family filter, so messages for other models show up here
    // too.
    ++m_record.modelBytes[model];
    if (model != m_family) {
        ++m_record.received[static_cast<std::size_t>(Kind::kOtherModel)];
        return;
    }
    switch (message[rx::kOffsetCommand]) {
        // The host's own Status messages are recorded and never answered.
        case rx::kCmdStatus:
            if (message.size() < sizeof(rx::kStatusImage)) {
                ++m_record.received[static_cast<std::size_t>(Kind::kMalformed)];
                return;
            }
            ++m_record.received[static_cast<std::size_t>(Kind::kStatus)];
            m_record.hostStatusCodes.push_back(message[rx::kOffsetStatusCode]);
            return;
        case rx::kCmdBeginUpdate: {
            ++m_record.received[static_cast<std::size_t>(Kind::kBeginUpdate)];
            // Only the first Begin Update of an update reaches the begin stage and its injections;
            // later ones are answered the same way without them.
            const bool first = !m_begun;
            m_begun = true;
            if (m_silent || (first && !Arrive({Stage::kBegin}, out))) {
                ++m_record.unanswered;
                return;
            }
            // not-update-mode wins over begin-status. Only code 0 puts the unit in update mode;
            // with begin-status=5, later writes and erases get the not-in-update-mode status.
            const std::uint8_t code =
                m_faults.notUpdateMode
                    ? std::uint8_t{rx::kStatusNotInUpdateMode}
                    : m_faults.beginStatus.value_or(std::uint8_t{rx::kStatusAccepted});
            m_updating = code == rx::kStatusAccepted;
            out.answer = Status(code);
            return;
        }
        case rx::kCmdWriteBlock:
            ++m_record.received[static_cast<std::size_t>(Kind::kWriteBlock)];
            HandleWriteBlock(message, out);
            return;
        case rx::kCmdEndUpdate: {
            ++m_record.received[static_cast<std::size_t>(Kind::kEndUpdate)];
            ++m_record.endUpdates;
            const bool first = !m_ended;
            m_ended = true;
            // Update mode ends at any End Update, even when the unit is silent and does not
            // answer.
            m_updating = false;
            if (m_silent || (first && !Arrive({Stage::kEnd}, out))) {
                ++m_record.unanswered;
                return;
            }
            out.answer = Status(m_faults.endStatus.value_or(0));
            out.endUpdate = true;
            return;
        }
        case rx::kCmdEraseRange:
            ++m_record.received[static_cast<std::size_t>(Kind::kEraseRange)];
            HandleEraseRange(message, out);
            return;
        default:
            ++m_record.received[static_cast<std::size_t>(Kind::kUnknownCommand)];
            if (m_silent) {
                ++m_record.unanswered;
                return;
            }
            out.answer = Status(rx::kStatusNotRecognised);
            return;
    }
}

// Rejected frames return before the row is numbered, so they count as neither a send nor a retry.
void CSimUnit::HandleEraseRange(const Bytes& message, Outgoing& out) {
    if (m_silent) {
        ++m_record.unanswered;
        return;
    }
    // The size must match exactly, and every byte from the address up to, but not including, F7
    // must be a septet.
    if (message.size() != sizeof(rx::kEraseRangeImage) ||
        !IsSeptets(&message[rx::kOffsetAddress], &message.back())) {
        out.answer = Status(rx::kStatusNotRecognised);
        return;
    }
    if (!m_updating) {
        out.answer = Status(rx::kStatusNotInUpdateMode);
        return;
    }
    const std::int32_t address = Number(message, rx::kOffsetAddress);
    const std::int32_t size = Number(message, rx::kOffsetEraseSize);

    // Rows are numbered by address in order of first arrival. Erases at 0x1000, 0x2000 and 0x1000
    // are rows 0, 1 and 0, and the third is a retry with sends 2.
    const auto [entry, isNew] =
        m_rowNumbers.try_emplace(address, static_cast<std::int32_t>(m_record.eraseRows.size()));
    const std::int32_t row = entry->second;
    if (isNew) m_record.eraseRows.push_back({address, size, 0});
    const int sends = ++m_record.eraseRows[row].sends;
    if (sends > 1) ++m_record.eraseRetries;
    if (sends == 1 && !Arrive({Stage::kErase, row}, out)) {
        ++m_record.unanswered;
        return;
    }

    // The duplicate flag is set before the refusal check, so refused answers are doubled as well.
    out.duplicate = sends <= FaultCount(m_faults.eraseDuplicates, row);
    if (sends <= FaultCount(m_faults.eraseRefusals, row)) {
        out.answer = Status(rx::kStatusFlashWriteError);
        return;
    }
    // Comparing size with kFlashSize - address keeps address + size from overflowing. Size 0 is
    // accepted and erases nothing.
    if (address < 0 || size < 0 || size > kFlashSize - address) {
        out.answer = Status(rx::kStatusFlashWriteError);
        return;
    }
    std::fill_n(m_flash.begin() + address, size, kErased);
    out.answer = Status(rx::kStatusAccepted);
}

// The status a well-formed block earns: 8 when the length field, the packing or the CRC does not
// match what the message carries. Fills `unpacked` with the data when it returns 0.
std::uint8_t CSimUnit::CheckWriteBlock(const Bytes& message, Bytes& unpacked) const {
    // Every byte from the address up to, but not including, F7 must be a septet, the CRC included.
    if (message.size() < rx::kWriteBlockFrame ||
        !IsSeptets(&message[rx::kOffsetAddress], &message.back())) {
        return rx::kStatusCrcError;
    }
    const std::int32_t length = DeclaredLength(message);
    const auto packed = static_cast<std::int32_t>(message.size() - rx::kWriteBlockFrame);
    if (packed != PackedLength(length)) return rx::kStatusCrcError;
    const std::uint8_t* data = &message[rx::kOffsetBlockData];
    // A short last group uses the high bits of its first byte only.
    const std::int32_t tail = length % 7;
    // For length 10 the tail is 3. The byte at PackedLength(7) may use only its top three data
    // bits, so its mask is 0x0F and those low bits must be clear.
    if (tail != 0 && (data[PackedLength(length - tail)] & ((1 << (7 - tail)) - 1)) != 0) {
        return rx::kStatusCrcError;
    }
    const std::uint8_t* crc = data + packed;
    // The fifth septet of a 32-bit value carries bits 28 to 31 only.
    if (crc[kNumberSeptets - 1] > 0x0F) return rx::kStatusCrcError;
    // `unpacked` is resized before the last checks, so a failing call can leave it partly filled.
    unpacked.assign(length, 0);
    if (UnpackSeptets(unpacked.data(), data, packed) != length) return rx::kStatusCrcError;
    if (Crc32(unpacked.data(), static_cast<std::uint32_t>(length)) != Decode5(crc)) {
        return rx::kStatusCrcError;
    }
    return rx::kStatusAccepted;
}

// A rejected header is counted as a CRC error, but it returns before block numbering, so it is no
// send.
void CSimUnit::HandleWriteBlock(const Bytes& message, Outgoing& out) {
    if (m_silent) {
        ++m_record.unanswered;
        return;
    }
    if (!m_updating) {
        out.answer = Status(rx::kStatusNotInUpdateMode);
        return;
    }
    if (message.size() < rx::kOffsetBlockData ||
        !IsSeptets(message.data() + rx::kOffsetAddress, message.data() + rx::kOffsetBlockData)) {
        ++m_record.crcErrors;
        out.answer = Status(rx::kStatusCrcError);
        return;
    }
    const std::int32_t address = Number(message, rx::kOffsetAddress);
    const std::int32_t declared = DeclaredLength(message);

    // Blocks are numbered by address in order of first arrival, like erase rows. The declared
    // length kept is the one from the first send.
    const auto [entry, isNew] =
        m_blockNumbers.try_emplace(address, static_cast<std::int32_t>(m_record.blocks.size()));
    const std::int32_t block = entry->second;
    if (isNew) m_record.blocks.push_back({address, declared, 0});
    const int sends = ++m_record.blocks[block].sends;
    if (sends > 1) ++m_record.blockRetries;
    if (sends == 1 && !Arrive({Stage::kWrite, block}, out)) {
        ++m_record.unanswered;
        return;
    }

    // For one block the faults take its sends in this order: dropped, then CRC, then flash
    // errors, then lost answers.
    const std::int32_t dropped = FaultCount(m_faults.drops, block);
    const std::int32_t crcFailed = dropped + FaultCount(m_faults.crcErrors, block);
    const std::int32_t flashFailed = crcFailed + FaultCount(m_faults.flashErrors, block);
    const std::int32_t answerLost = flashFailed + FaultCount(m_faults.losses, block);
    // A dropped send returns before any delay or duplicate is set, so nothing goes out for it.
    if (sends <= dropped) {
        ++m_record.unanswered;
        return;
    }
    // late-ack applies only to send 1, so a dropped first send leaves no delay for later sends.
    // slow delays add to it and apply to every send.
    if (sends == 1) {
        if (const RowFault* late = FindFault(m_faults.lateAcks, block)) {
            out.delay = std::chrono::milliseconds(late->value);
        }
    }
    for (const RangeFault& slow : m_faults.slowBlocks) {
        if (block >= slow.first && block <= slow.last) {
            out.delay += std::chrono::milliseconds(slow.value);
        }
    }
    out.duplicate = sends <= FaultCount(m_faults.duplicates, block);
    std::uint8_t code = sends <= crcFailed     ? rx::kStatusCrcError
                        : sends <= flashFailed ? rx::kStatusFlashWriteError
                                               : rx::kStatusAccepted;
    Bytes data;
    // A forced 8 or 3 skips the real checks, so such a send writes nothing.
    if (code == rx::kStatusAccepted) code = CheckWriteBlock(message, data);
    if (code == rx::kStatusAccepted) {
        const auto length = static_cast<std::int32_t>(data.size());
        // A negative address or an overrun of the flash end earns 3; a zero-length block is
        // accepted and writes nothing.
        if (address < 0 || length > kFlashSize - address) {
            code = rx::kStatusFlashWriteError;
        } else {
            const auto target = m_flash.begin() + address;
            const bool erased =
                std::all_of(target, target + length, [](std::uint8_t b) { return b == kErased; });
            // A block sent again after a lost or late answer finds itself already written.
            const bool rewritten = sends > 1 && std::equal(data.begin(), data.end(), target);
            // Writing needs fully erased bytes. Any other content earns 3 unless the send is a
            // retry carrying identical data, which is accepted without writing.
            if (erased) {
                std::copy(data.begin(), data.end(), target);
            } else if (!rewritten) {
                code = rx::kStatusFlashWriteError;
            }
        }
    }
    // Counted even for sends whose answer the lose fault then suppresses.
    if (code == rx::kStatusCrcError) ++m_record.crcErrors;
    if (code == rx::kStatusFlashWriteError) ++m_record.flashErrors;
    if (sends > flashFailed && sends <= answerLost) {
        ++m_record.unanswered;
        return;
    }
    out.answer = Status(code);
}

// silentFrom switches the unit silent when its moment comes, and it stays silent until the next
// Identity Request. A false return tells the caller to count the message unanswered.
bool CSimUnit::Arrive(const Moment& moment, Outgoing& out) {
    if (m_faults.silentFrom && *m_faults.silentFrom == moment) m_silent = true;
    if (m_silent) return false;
    // Every matching injection is queued in the order given; none is queued once the unit is
    // silent.
    for (const Inject& inject : m_faults.injections) {
        if (inject.moment == moment) out.injected.push_back(Injected(inject.message));
    }
    for (const Inject& inject : m_faults.injectionsAfter) {
        if (inject.moment == moment) out.trailing.push_back(Injected(inject.message));
    }
    return true;
}

// Resets only per-update state. Totals such as `received`, `updates`, retries and error counts
// carry over, the flash keeps its content, and blocks and rows are numbered from 0 again.
void CSimUnit::StartUpdate() {
    ++m_record.updates;
    m_silent = false;
    m_updating = false;
    m_begun = false;
    m_ended = false;
    m_blockNumbers.clear();
    m_rowNumbers.clear();
    m_record.blocks.clear();
    m_record.eraseRows.clear();
}

// The model byte is always the unit's own family.
CSimUnit::Bytes CSimUnit::Status(std::uint8_t code) const {
    Bytes message(sizeof(rx::kStatusImage));
    rx::BuildStatus(message.data(), m_family, code);
    return message;
}

CSimUnit::Bytes CSimUnit::IdentityReply() const {
    Bytes reply(std::begin(rx::kIdentityReplyTemplate), std::end(rx::kIdentityReplyTemplate));
    reply[rx::kOffsetIdentityFamily] = m_family;
    return reply;
}

// A Begin Update frame for the unit's family with its command byte replaced.
CSimUnit::Bytes CSimUnit::Bare(std::uint8_t command) const {
    Bytes bytes(sizeof(rx::kBeginUpdateImage));
    rx::BuildBeginUpdate(bytes.data(), m_family);
    bytes[rx::kOffsetCommand] = command;
    return bytes;
}

CSimUnit::Bytes CSimUnit::Injected(Injection message) const {
    // A scratch buffer that each builder case trims to the length the builder returns.
    Bytes bytes(64);
    switch (message) {
        case Injection::kIdentityRequest:
            return Bytes(std::begin(rx::kIdentityRequestImage),
                         std::end(rx::kIdentityRequestImage));
        case Injection::kBeginUpdate:
            bytes.resize(rx::BuildBeginUpdate(bytes.data(), m_family));
            return bytes;
        case Injection::kEndUpdate:
            bytes.resize(rx::BuildEndUpdate(bytes.data(), m_family));
            return bytes;
        case Injection::kUnknownCommand:
            return Bare(kUnknownCommandByte);
        case Injection::kWrongModel: {
            // An acknowledgement for the other accepted family: only a host that checks the
            // model byte leaves it alone.
            const std::uint8_t other =
                *std::find_if(std::begin(rx::kAcceptedFamilies), std::end(rx::kAcceptedFamilies),
                              [this](std::uint8_t family) { return family != m_family; });
            bytes.resize(rx::BuildStatus(bytes.data(), other, rx::kStatusAccepted));
            return bytes;
        }
        case Injection::kTruncated:
            // A Status cut off after its command byte: no code, no F7.
            rx::BuildStatus(bytes.data(), m_family, rx::kStatusAccepted);
            bytes.resize(rx::kOffsetCommand + 1);
            return bytes;
        case Injection::kOversize: {
            // A command which the host neither answers nor takes for a reply.
            Bytes big = Bare(rx::kCmdSilent);
            // The old F7 becomes padding, the message is zero-filled to 9,000 bytes and F7 goes
            // back at the very end.
            big.back() = 0x00;
            big.resize(kOversizeLength, 0x00);
            big.back() = rx::kSysExEnd;
            return big;
        }
        case Injection::kNoF0:
            // An acknowledgement whose F0 is missing, as the tail of a split message arrives.
            bytes.resize(rx::BuildStatus(bytes.data(), m_family, rx::kStatusAccepted));
            // Replacing F0 with 0x00 leaves a valid Status body that lacks its start byte.
            bytes[0] = 0x00;
            return bytes;
        case Injection::kStatus0:
            return Status(rx::kStatusAccepted);
        case Injection::kStatus1:
            return Status(rx::kStatusNotRecognised);
        case Injection::kStatus8:
            return Status(rx::kStatusCrcError);
        case Injection::kIdentityReply:
            return IdentityReply();
        case Injection::kNote:
            // Note On, middle C: a unit's keys or a merging interface put such messages between
            // the SysEx messages.
            return {0x90, 0x3C, 0x40};
        case Injection::kClock:
            return {0xF8};
    }
    return {};
}

// A copy, so the caller can read it while the worker goes on.
Record CSimUnit::GetRecord() const {
    std::lock_guard held(m_stateLock);
    return m_record;
}

std::vector<std::uint8_t> CSimUnit::ReadFlash(std::int32_t address, std::int32_t length) const {
    // An out-of-range request returns an empty vector; the check avoids overflow the same way as
    // the erase check.
    if (address < 0 || length < 0 || length > kFlashSize - address) return {};
    std::lock_guard held(m_stateLock);
    return {m_flash.begin() + address, m_flash.begin() + address + length};
}

RegionVerdict CSimUnit::CheckRegion(const Region& region,
                                    std::span<const std::uint8_t> expected) const {
    RegionVerdict verdict;
    verdict.region = region;
    // An out-of-range region returns a verdict with only its region set.
    if (region.address < 0 || region.length < 0 || region.length > kFlashSize - region.address) {
        return verdict;
    }
    // Only the overlap is compared. Flash identical to a 4,000-byte image over a 4,096-byte region
    // gives sizeMismatch true, no difference and equal false.
    verdict.sizeMismatch = expected.size() != static_cast<std::size_t>(region.length);
    const std::size_t count = std::min(expected.size(), static_cast<std::size_t>(region.length));
    std::lock_guard held(m_stateLock);
    const auto start = m_flash.begin() + region.address;
    const auto [flashAt, imageAt] = std::mismatch(start, start + count, expected.begin());
    if (flashAt != start + count) {
        // firstDifference is an absolute flash address, not an offset into the region.
        verdict.firstDifference = region.address + static_cast<std::int32_t>(flashAt - start);
    }
    verdict.equal = !verdict.sizeMismatch && verdict.firstDifference < 0;
    return verdict;
}

bool CSimUnit::DumpFlash(const std::string& folder, std::string* error) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing folder is fine; existing files are truncated and rewritten.
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    auto write = [&](const std::string& name, std::int32_t address, std::int32_t length) {
        const fs::path path = fs::path(folder) / name;
        const std::vector<std::uint8_t> bytes = ReadFlash(address, length);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) *error = "cannot write " + path.string();
        return static_cast<bool>(file);
    };
    // The whole flash goes to flash.bin, then each region to <imageId>.bin. The first failure
    // stops the dump and leaves its path in `error`.
    if (!write("flash.bin", 0, kFlashSize)) return false;
    for (const Region& region : kRegions) {
        if (!write(std::to_string(region.imageId) + ".bin", region.address, region.length)) {
            return false;
        }
    }
    return true;
}

}  // namespace sim
