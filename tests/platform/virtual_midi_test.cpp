// The multimedia MIDI calls over in-process virtual devices, with no MIDI system at all.
#include "platform/midi/virtual/virtual_midi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "midi_receiver.h"
#include "platform/midi_in_device.h"
#include "platform/midi_system.h"
#include "platform/mmsystem.h"
#include "tests/platform/device_lists.h"

namespace {

// Before the first MIDI call of the process: only virtual devices, whatever this machine has.
const bool g_virtualOnly = [] {
    // Runs during this file's static initialisation, before main and so before any test can make a
    // MIDI call.
    platform::SetMidiSystemChoice(platform::MidiSystemChoice::None);
    return true;
}();

using Bytes = std::vector<std::uint8_t>;

// A virtual device that records what the host sends and can echo it back.
class FarEnd {
  public:
    // RegisterDevicePair adds an input and output device under `name`; the handler receives what
    // the host sends to the output, and with `echo` sends it back to the host through the input.
    // The handler uses `this`, so the FarEnd must outlive the registration.
    explicit FarEnd(const std::string& name, bool echo = false) {
        m_endpoint = vmidi::RegisterDevicePair(
            name, [this, echo](const std::uint8_t* data, std::size_t length) {
                {
                    std::lock_guard lock(m_mutex);
                    m_received.emplace_back(data, data + length);
                }
                if (echo) {
                    m_endpoint->SendToHost(data, length);
                }
            });
    }

    vmidi::Endpoint& Endpoint() { return *m_endpoint; }
    // Releases this object's endpoint; SendsToAnUnregisteredPairFail shows the device then leaves
    // the list and sends to it fail.
    void Unregister() { m_endpoint.reset(); }
    // Returns a copy taken under the lock, so a test reads a snapshot while the handler may still
    // be adding.
    std::vector<Bytes> Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

  private:
    std::mutex m_mutex;
    std::vector<Bytes> m_received;
    std::shared_ptr<vmidi::Endpoint> m_endpoint;
};

// Device number of the first device named `name`, after a fresh count.
UINT InputNumber(const std::string& name) {
    // A device's position in the fresh list is its device number. On a miss it returns
    // MIDI_MAPPER, which opens no device here, so a later open fails instead of reaching another
    // device.
    const auto names = InputNames();
    for (UINT i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no input device " << name;
    return MIDI_MAPPER;
}

UINT OutputNumber(const std::string& name) {
    const auto names = OutputNames();
    for (UINT i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no output device " << name;
    return MIDI_MAPPER;
}

MMRESULT SendLong(HMIDIOUT out, const Bytes& message, DWORD* flagsAfter = nullptr) {
    MIDIHDR header{};
    // lpData is a plain char pointer; an output only reads it.
    header.lpData = const_cast<char*>(reinterpret_cast<const char*>(message.data()));
    header.dwBufferLength = static_cast<DWORD>(message.size());
    // The send runs only if preparing succeeded, and the result is that of the prepare or the
    // send.
    MMRESULT result = midiOutPrepareHeader(out, &header, sizeof header);
    if (result == MMSYSERR_NOERROR) {
        result = midiOutLongMsg(out, &header, sizeof header);
    }
    // Flags are read before unpreparing, which clears MHDR_PREPARED (as
    // LongMessagesNeedAPreparedHeader shows).
    if (flagsAfter != nullptr) {
        *flagsAfter = header.dwFlags;
    }
    midiOutUnprepareHeader(out, &header, sizeof header);
    return result;
}

TEST(VirtualMidi, PairsAreListedInOrderAndRepeatedNamesNumbered) {
    ASSERT_TRUE(g_virtualOnly);
    // A repeated name gets " (2)", " (3)" by its order among devices of that name, from the second
    // one on; a device of another name between them does not affect the numbering.
    FarEnd a("TAVO RX Series"), b("USB Audio Device"), c("TAVO RX Series"), d("TAVO RX Series");
    const std::vector<std::string> expected = {"TAVO RX Series", "USB Audio Device",
                                               "TAVO RX Series (2)", "TAVO RX Series (3)"};
    EXPECT_EQ(InputNames(), expected);
    EXPECT_EQ(OutputNames(), expected);
}

TEST(VirtualMidi, ACountReadsTheDevicesAfresh) {
    FarEnd first("First");
    EXPECT_EQ(midiInGetNumDevs(), 1u);
    {
        // Registered only for this block; its destructor releases the endpoint, and the counts
        // that follow show it gone.
        FarEnd second("Second");
        EXPECT_EQ(midiInGetNumDevs(), 2u);
        EXPECT_EQ(midiOutGetNumDevs(), 2u);
    }
    EXPECT_EQ(midiInGetNumDevs(), 1u);
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    EXPECT_EQ(InputNames(), std::vector<std::string>{"First"});
}

TEST(VirtualMidi, ADeviceWithSeveralPortsListsItsExtraPortsAsWindowsDoes) {
    std::vector<Bytes> received[2];
    std::vector<vmidi::HostMessageHandler> handlers;
    for (auto& log : received) {
        // Logs what the host sends to port i of the unit in received[i].
        handlers.push_back([&log](const std::uint8_t* data, std::size_t length) {
            log.emplace_back(data, data + length);
        });
    }
    // Two handlers give a unit with two ports. Its extra port is listed right after its first,
    // under its own MIDIIN2/MIDIOUT2 name and number, before the second unit's "(2)".
    const auto unit = vmidi::RegisterDevice("TAVO RX Series", std::move(handlers));
    ASSERT_EQ(unit.size(), 2u);
    FarEnd secondUnit("TAVO RX Series");
    EXPECT_EQ(InputNames(), (std::vector<std::string>{"TAVO RX Series", "MIDIIN2 (TAVO RX Series)",
                                                      "TAVO RX Series (2)"}));
    EXPECT_EQ(OutputNames(),
              (std::vector<std::string>{"TAVO RX Series", "MIDIOUT2 (TAVO RX Series)",
                                        "TAVO RX Series (2)"}));

    // Device 1 is the unit's second port, both ways.
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Packed low byte first: 0x90, 0x3C, 0x7F, a note on.
    EXPECT_EQ(midiOutShortMsg(out, 0x007F3C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_TRUE(received[0].empty());
    EXPECT_EQ(received[1], (std::vector<Bytes>{{0x90, 0x3C, 0x7F}}));

    MidiReceiver in;
    ASSERT_EQ(in.Open(1), MMSYSERR_NOERROR);
    ASSERT_EQ(in.Start(), MMSYSERR_NOERROR);
    const Bytes first = MakeSysEx(16, 1);
    const Bytes second = MakeSysEx(16, 2);
    // Only device 1, the second port's input, is open, so the first long message to reach the
    // receiver must be the one sent on port 1.
    unit[0]->SendToHost(first.data(), first.size());
    unit[1]->SendToHost(second.data(), second.size());
    ASSERT_TRUE(in.WaitForLong(1));
    EXPECT_EQ(in.Long().front(), second) << Describe(in.Long());
    EXPECT_EQ(in.Close(), MMSYSERR_NOERROR);
}

TEST(VirtualMidi, DevicesOutsideTheListDoNotOpenAndHaveNoName) {
    FarEnd device("TAVO RX Series");
    const UINT count = midiInGetNumDevs();
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    // The mapper, one past the last device, and further past it.
    for (UINT bad : {MIDI_MAPPER, count, count + 7}) {
        SCOPED_TRACE(bad);
        HMIDIIN in = nullptr;
        EXPECT_NE(midiInOpen(&in, bad, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(in, nullptr);
        HMIDIOUT out = nullptr;
        EXPECT_NE(midiOutOpen(&out, bad, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(out, nullptr);

        MIDIINCAPSA inCaps;
        // Filled with 'x' so the checks below show a refused call still blanks the name.
        std::memset(&inCaps, 'x', sizeof inCaps);
        EXPECT_NE(midiInGetDevCapsA(bad, &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
        EXPECT_STREQ(inCaps.szPname, "");
        MIDIOUTCAPSA outCaps;
        std::memset(&outCaps, 'x', sizeof outCaps);
        EXPECT_NE(midiOutGetDevCapsA(bad, &outCaps, sizeof outCaps), MMSYSERR_NOERROR);
        EXPECT_STREQ(outCaps.szPname, "");
    }
}

// Opens the host's output and input on a device that echoes back what it receives, making a loop.
// m_unit is declared first, so the device is registered before SetUp and released after TearDown,
// while no handle is open.
class VirtualLoop : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_virtualOnly);
        ASSERT_EQ(midiOutOpen(&m_out, OutputNumber("TAVO RX Series"), 0, 0, CALLBACK_NULL),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(m_in.Open(InputNumber("TAVO RX Series")), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        // A handle stays null when an assertion in SetUp stopped before opening it.
        if (m_out != nullptr) {
            EXPECT_EQ(midiOutClose(m_out), MMSYSERR_NOERROR);
        }
        if (m_in.Handle() != nullptr) {
            EXPECT_EQ(m_in.Close(), MMSYSERR_NOERROR);
        }
    }

    FarEnd m_unit{"TAVO RX Series", true};
    HMIDIOUT m_out = nullptr;
    MidiReceiver m_in;
};

TEST_F(VirtualLoop, SysExArrivesWholeAndInOrder) {
    ASSERT_EQ(m_in.Start(), MMSYSERR_NOERROR);
    // Sizes both below and at 8192, the buffer length
    // ASysExLongerThanTheBufferGoesOnInTheNextBuffer shows, so each message fills at most one
    // buffer.
    const std::vector<Bytes> sent = {MakeSysEx(6, 1),    MakeSysEx(2359, 2), MakeSysEx(8192, 3),
                                     MakeSysEx(15, 4),   MakeSysEx(2359, 5), MakeSysEx(8192, 6),
                                     MakeSysEx(1000, 7), MakeSysEx(7, 8)};
    for (const auto& message : sent) {
        DWORD flags = 0;
        ASSERT_EQ(SendLong(m_out, message, &flags), MMSYSERR_NOERROR);
        // The virtual output finishes the header before midiOutLongMsg returns.
        EXPECT_NE(flags & MHDR_DONE, 0u) << "done when midiOutLongMsg returns";
        EXPECT_EQ(flags & MHDR_INQUEUE, 0u);
    }
    ASSERT_TRUE(m_in.WaitForLong(sent.size()));
    // Each SendLong must reach the far end's handler as one call, and its echo must come back as
    // one message in the same order.
    EXPECT_TRUE(m_unit.Received() == sent)
        << "one send, one message at the far end: " << Describe(m_unit.Received());
    EXPECT_TRUE(m_in.Long() == sent) << Describe(m_in.Long());
    EXPECT_FALSE(m_in.CallbacksOverlapped());
}

TEST_F(VirtualLoop, ASysExLongerThanTheBufferGoesOnInTheNextBuffer) {
    ASSERT_EQ(m_in.Start(), MMSYSERR_NOERROR);
    // 20000 bytes fill two 8192-byte buffers and leave 20000 - 16384 = 3616 for a third.
    const Bytes message = MakeSysEx(20000, 9);
    m_unit.Endpoint().SendToHost(message.data(), message.size());
    ASSERT_TRUE(m_in.WaitForLong(3));
    const auto got = m_in.Long();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == Bytes(message.begin(), message.begin() + 8192)) << Describe(got);
    EXPECT_TRUE(got[1] == Bytes(message.begin() + 8192, message.begin() + 16384)) << Describe(got);
    EXPECT_TRUE(got[2] == Bytes(message.begin() + 16384, message.end())) << Describe(got);
    // Neither cut looks like a boundary: the first piece has no F7 end, and the next has no F0
    // start.
    EXPECT_NE(got[0].back(), 0xF7);
    EXPECT_NE(got[1].front(), 0xF0) << "the rest does not look like a message of its own";
}

TEST_F(VirtualLoop, ShortMessagesArrivePackedLowByteFirst) {
    ASSERT_EQ(m_in.Start(), MMSYSERR_NOERROR);
    struct Case {
        DWORD word;
        Bytes sent;
    };
    // A word is read low byte first: 0x007F3C90 gives 0x90, 0x3C, 0x7F. 0xFE is a one-byte status,
    // so the 0xFF bytes above it are not sent.
    const Case cases[] = {
        {0x007F3C90, {0x90, 0x3C, 0x7F}},  // note on
        {0x00000AC2, {0xC2, 0x0A}},        // program change
        {0x004000E0, {0xE0, 0x00, 0x40}},  // pitch bend, centre
        {0x000000F8, {0xF8}},              // clock, real-time
        {0x00FFFFFE, {0xFE}},              // bytes beyond the status's length are not sent
    };
    for (const auto& c : cases) {
        ASSERT_EQ(midiOutShortMsg(m_out, c.word), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(m_in.WaitForShort(std::size(cases)));
    const auto far = m_unit.Received();
    const auto packed = m_in.Short();
    ASSERT_EQ(far.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(far[i], cases[i].sent);
        // Rebuilds the packed word from the bytes, e.g. {0xC2, 0x0A} gives 0x0AC2, and the
        // receiver's word must match it.
        DWORD expected = 0;
        for (std::size_t b = 0; b < cases[i].sent.size(); ++b) {
            expected |= DWORD{cases[i].sent[b]} << (8 * b);
        }
        EXPECT_EQ(packed[i], expected);
    }
    // 0xF0 and 0xF7 open and close a SysEx, which needs a long message; 0x40 is a data byte with
    // no status.
    for (DWORD refused : {DWORD{0xF0}, DWORD{0xF7}, DWORD{0x40}}) {
        EXPECT_NE(midiOutShortMsg(m_out, refused), MMSYSERR_NOERROR) << refused;
    }
}

TEST_F(VirtualLoop, MessagesWhileStoppedOrWithoutABufferAreDropped) {
    const Bytes early = MakeSysEx(10, 1);
    // The input is open but not started, so this message must be counted as dropped.
    m_unit.Endpoint().SendToHost(early.data(), early.size());
    const auto waitDropped = [&](UINT count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls for up to 10 s because messages arrive on another thread.
        while (platform::midi_in::MessagesDropped(m_in.Handle()) < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return platform::midi_in::MessagesDropped(m_in.Handle()) >= count;
    };
    ASSERT_TRUE(waitDropped(1)) << "not started yet";

    // The receiver will not queue its buffer again once it comes back full, so after `first` the
    // input has no buffer and `second` is dropped.
    m_in.SetRequeue(false);
    ASSERT_EQ(m_in.Start(), MMSYSERR_NOERROR);
    const Bytes first = MakeSysEx(10, 2), second = MakeSysEx(10, 3);
    m_unit.Endpoint().SendToHost(first.data(), first.size());
    m_unit.Endpoint().SendToHost(second.data(), second.size());
    ASSERT_TRUE(m_in.WaitForLong(1));
    ASSERT_TRUE(waitDropped(2)) << "the one buffer was not queued again";

    m_in.SetRequeue(true);
    // Queuing buffer 0 again by hand lets `third` in; `second` is never delivered.
    ASSERT_EQ(midiInAddBuffer(m_in.Handle(), &m_in.Header(0), sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    const Bytes third = MakeSysEx(10, 4);
    m_unit.Endpoint().SendToHost(third.data(), third.size());
    ASSERT_TRUE(m_in.WaitForLong(2));
    EXPECT_EQ(m_in.Long(), (std::vector<Bytes>{first, third}));
}

TEST(VirtualMidiInput, ResetHandsBackEveryQueuedBufferEmptyOnTheCallersThread) {
    FarEnd unit("Unit");
    // The three empty returns checked below show it queues three buffers.
    MidiReceiver in(256, 3);
    ASSERT_EQ(in.Open(InputNumber("Unit")), MMSYSERR_NOERROR);
    EXPECT_EQ(in.Opens(), 1) << "MIM_OPEN before midiInOpen returns";
    ASSERT_EQ(in.Start(), MMSYSERR_NOERROR);

    // Reset hands every queued buffer back unfilled: DONE set, INQUEUE clear, no bytes recorded,
    // and the callback runs on this thread before the call returns.
    EXPECT_EQ(midiInReset(in.Handle()), MMSYSERR_NOERROR);
    EXPECT_EQ(in.EmptyReturns(), 3) << "all three, before midiInReset returns";
    EXPECT_EQ(in.LastEmptyReturnThread(), std::this_thread::get_id());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in.Header(i).dwBytesRecorded, 0u);
        EXPECT_NE(in.Header(i).dwFlags & MHDR_DONE, 0u);
        EXPECT_EQ(in.Header(i).dwFlags & MHDR_INQUEUE, 0u);
    }
    EXPECT_EQ(in.Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(in.Closes(), 1) << "MIM_CLOSE before midiInClose returns";
}

TEST(VirtualMidiInput, QueuedBuffersHoldOffUnprepareAndClose) {
    FarEnd unit("Unit");
    MidiReceiver in;
    ASSERT_EQ(in.Open(InputNumber("Unit")), MMSYSERR_NOERROR);
    HMIDIIN handle = in.Handle();
    MIDIHDR& header = in.Header(0);

    // A buffer must be prepared before it can be queued.
    EXPECT_EQ(midiInAddBuffer(handle, &header, sizeof header), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR)
        << "preparing twice is harmless";
    ASSERT_EQ(midiInAddBuffer(handle, &header, sizeof header), MMSYSERR_NOERROR);
    // While the buffer is queued, unpreparing it and closing the device both fail with
    // MIDIERR_STILLPLAYING.
    EXPECT_EQ(midiInUnprepareHeader(handle, &header, sizeof header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInClose(handle), MIDIERR_STILLPLAYING);

    EXPECT_EQ(in.Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInStart(handle), MMSYSERR_INVALHANDLE) << "the handle is gone once closed";
}

TEST(VirtualMidiOutput, LongMessagesNeedAPreparedHeader) {
    FarEnd unit("Unit");
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, OutputNumber("Unit"), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Bytes message = MakeSysEx(8, 1);
    MIDIHDR header{};
    header.lpData = reinterpret_cast<char*>(message.data());
    header.dwBufferLength = static_cast<DWORD>(message.size());
    // Unprepared: refused, not marked DONE, and nothing reaches the far end.
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MIDIERR_UNPREPARED);
    EXPECT_EQ(header.dwFlags & MHDR_DONE, 0u);
    EXPECT_TRUE(unit.Received().empty());
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_NE(header.dwFlags & MHDR_PREPARED, 0u);
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags & MHDR_PREPARED, 0u);
    EXPECT_EQ(unit.Received(), std::vector<Bytes>{message});
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // The first close ended the handle, so a second close finds no handle.
    EXPECT_EQ(midiOutClose(out), MMSYSERR_INVALHANDLE);
}

TEST(VirtualMidiOutput, SendsToAnUnregisteredPairFail) {
    FarEnd unit("Unit", true);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, OutputNumber("Unit"), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MidiReceiver in;
    ASSERT_EQ(in.Open(InputNumber("Unit")), MMSYSERR_NOERROR);
    ASSERT_EQ(in.Start(), MMSYSERR_NOERROR);
    ASSERT_EQ(SendLong(out, MakeSysEx(8, 1)), MMSYSERR_NOERROR);
    ASSERT_TRUE(in.WaitForLong(1));

    // After unregistering, long and short sends fail, a refused header is not marked DONE and the
    // device is no longer counted, but the open handle still closes.
    unit.Unregister();
    DWORD flags = 0;
    EXPECT_NE(SendLong(out, MakeSysEx(8, 2), &flags), MMSYSERR_NOERROR);
    EXPECT_EQ(flags & MHDR_DONE, 0u) << "a refused message is not done";
    EXPECT_NE(midiOutShortMsg(out, 0x90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(in.Close(), MMSYSERR_NOERROR);
    // Only the message sent before unregistering came back.
    EXPECT_EQ(in.Long().size(), 1u);
}

TEST(VirtualMidiOutput, SendsFromTwoThreadsArriveWhole) {
    FarEnd unit("Unit");
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, OutputNumber("Unit"), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    constexpr int kEach = 50;
    // Both threads share one handle; all 100 messages must arrive, each whole and equal to one of
    // the two, never interleaved.
    auto sender = [&](std::uint8_t seed) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(SendLong(out, MakeSysEx(2359, seed)), MMSYSERR_NOERROR);
        }
    };
    std::thread a(sender, 1), b(sender, 2);
    a.join();
    b.join();
    const auto received = unit.Received();
    ASSERT_EQ(received.size(), 2u * kEach);
    for (const auto& message : received) {
        EXPECT_TRUE(message == MakeSysEx(2359, 1) || message == MakeSysEx(2359, 2));
    }
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST(VirtualMidiInput, NoCallbackRunsOnceCloseHasReturned) {
    FarEnd unit("Unit");
    struct Watched : MidiReceiver {
        std::atomic<bool> closed{false};
        std::atomic<bool> late{false};
        // Marks `late` if a callback runs once `closed` is set, then lets the receiver log it as
        // usual.
        static void CALLBACK Proc(HMIDIIN h, UINT m, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR p2) {
            auto* self = reinterpret_cast<Watched*>(inst);
            if (self->closed) {
                self->late = true;
            }
            MidiReceiver::Callback(h, m, inst, p1, p2);
        }
    } in;
    HMIDIIN handle = nullptr;
    ASSERT_EQ(midiInOpen(&handle, InputNumber("Unit"), reinterpret_cast<DWORD_PTR>(&Watched::Proc),
                         reinterpret_cast<DWORD_PTR>(&in), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    MIDIHDR& header = in.Header(0);
    ASSERT_EQ(midiInPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(handle, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const Bytes message = MakeSysEx(300, 5);
        while (!stop) {
            unit.Endpoint().SendToHost(message.data(), message.size());
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(in.WaitForLong(20));
    // Close as MidiInPort::Stop does while messages keep coming.
    EXPECT_EQ(midiInStop(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInUnprepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
    // Set right after midiInClose returns; any callback from now on sets `late`.
    in.closed = true;
    const auto got = in.Long().size();
    // 200 more sends besides the flood give a late callback its chance to show.
    for (int i = 0; i < 200; ++i) {
        const Bytes message = MakeSysEx(300, 6);
        unit.Endpoint().SendToHost(message.data(), message.size());
    }
    stop = true;
    flood.join();
    EXPECT_FALSE(in.late);
    // No message was logged after the close.
    EXPECT_EQ(in.Long().size(), got);
    EXPECT_FALSE(in.CallbacksOverlapped());
}

TEST(VirtualMidiInput, CloseFromInsideTheCallbackIsRefusedInsteadOfHanging) {
    FarEnd unit("Unit");
    struct Closer {
        std::atomic<MMRESULT> openClose{MMSYSERR_NOERROR};
        std::atomic<MMRESULT> dataClose{MMSYSERR_NOERROR};
        std::atomic<bool> data{false};
        // Tries to close the device from its own callback, both while midiInOpen is still
        // delivering MIM_OPEN and when data arrives; each attempt must fail.
        static void CALLBACK Proc(HMIDIIN h, UINT m, DWORD_PTR inst, DWORD_PTR, DWORD_PTR) {
            auto* self = reinterpret_cast<Closer*>(inst);
            if (m == MIM_OPEN) {
                self->openClose = midiInClose(h);
            } else if (m == MIM_DATA) {
                self->dataClose = midiInClose(h);
                self->data = true;
            }
        }
    } closer;
    HMIDIIN handle = nullptr;
    ASSERT_EQ(midiInOpen(&handle, InputNumber("Unit"), reinterpret_cast<DWORD_PTR>(&Closer::Proc),
                         reinterpret_cast<DWORD_PTR>(&closer), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    EXPECT_NE(closer.openClose, MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    const std::uint8_t clock = 0xF8;
    // A single clock byte gives one MIM_DATA callback.
    unit.Endpoint().SendToHost(&clock, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closer.data && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(closer.data);
    EXPECT_NE(closer.dataClose, MMSYSERR_NOERROR);
    // Both closes from inside were refused, so the device stayed open and this close succeeds.
    EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR) << "the device stayed open";
}

}  // namespace
