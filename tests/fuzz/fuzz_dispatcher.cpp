// Feeds the input, cut into messages, through an input port's queue to the reply dispatcher,
// with a reply book that owes a few answers and a sender whose port is closed. Traps when the
// book hands out more answers than were owed, or an answer of a kind its send cannot take.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/reply_book.h"
#include "engine/reply_dispatcher.h"
#include "engine/sysex_sender.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "tests/fuzz/message_split.h"

namespace {

struct Exchange {
    unsigned accepts;
    int sends;
};

// What an update owes at its start: an Identity Request, a Begin Update, a Write Block sent
// twice and an Erase Range.
constexpr Exchange kExchanges[] = {
    {CReplyBook::kAcceptIdentityReply, 1},
    {CReplyBook::kAcceptStatus, 1},
    {CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck, 2},
    {CReplyBook::kAcceptStatus, 1},
};

// Hands `length` bytes to the port as the platform hands back a filled receive buffer.
void Deliver(MidiInPort& port, const std::uint8_t* bytes, DWORD length) {
    static const std::unique_ptr<char[]> buffer(new char[MidiInPort::kReceiveBufferSize]);
    std::memcpy(buffer.get(), bytes, length);
    MIDIHDR header{};
    header.lpData = buffer.get();
    header.dwBufferLength = MidiInPort::kReceiveBufferSize;
    header.dwBytesRecorded = length;
    header.dwFlags = MHDR_DONE | MHDR_PREPARED;
    MidiInPort::OnMidiInput(nullptr, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(&port),
                            reinterpret_cast<DWORD_PTR>(&header), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MidiInPort in;
    MidiOutPort out;
    CSysExSender sender(out);
    CReplyBook book;
    book.Reset();

    std::uint32_t ids[std::size(kExchanges)];
    for (std::size_t i = 0; i < std::size(kExchanges); ++i) {
        ids[i] = book.BeginExchange();
        for (int send = 0; send < kExchanges[i].sends; ++send) {
            book.NoteSend(ids[i], kExchanges[i].accepts, 1000);
            book.NoteSent(ids[i], CReplyBook::Clock::now());
        }
    }

    int fed = 0;
    for (const auto message : rxfuzz::SplitMessages(data, size)) {
        // A message longer than the receive buffer arrives in buffer-sized pieces.
        for (std::size_t offset = 0; offset < message.size();
             offset += MidiInPort::kReceiveBufferSize) {
            const std::size_t piece =
                std::min<std::size_t>(MidiInPort::kReceiveBufferSize, message.size() - offset);
            Deliver(in, message.data() + offset, static_cast<DWORD>(piece));
            // Some entries are taken as they land, the rest in one go.
            if (++fed % 3 == 0) {
                rx::PollReplies(in, sender, book);
            }
        }
    }
    rx::PollReplies(in, sender, book);
    if (in.PeekSysEx() != nullptr) {
        __builtin_trap();  // the dispatcher drains the whole queue
    }

    for (std::size_t i = 0; i < std::size(kExchanges); ++i) {
        int answers = 0;
        for (;;) {
            const CReplyBook::Reply reply = book.WaitUntil(ids[i], CReplyBook::Clock::now());
            if (!reply.signalled) {
                break;
            }
            if ((CReplyBook::AcceptBit(reply.kind) & kExchanges[i].accepts) == 0 ||
                ++answers > kExchanges[i].sends) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
