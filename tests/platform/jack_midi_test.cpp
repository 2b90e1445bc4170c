// The multimedia MIDI calls over RtMidi and a private JACK server. The far end is an RtMidi
// virtual port pair in this process that echoes what it receives.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "jack_server.h"
#include "midi_receiver.h"
#include "platform/device_directory.h"
#include "platform/midi/rtmidi/rtmidi_virtual_port.h"
#include "platform/mmsystem.h"
#include "tests/platform/device_lists.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One private JACK server serves the whole suite. Each test opens its own RtMidi virtual port pair
// named "TAVO RX Series", which records every message it receives and sends it straight back.
// Bytes written through the multimedia output therefore return on the multimedia input.
class JackMidi : public testing::Test {
  protected:
    // This runs once before the suite's tests. A failed start leaves s_server null with the reason
    // in s_startError, and every test then skips rather than fails.
    static void SetUpTestSuite() {
        // Before the first MIDI call of this process, which fixes the backend for good.
        ::setenv("RX300_MIDI", "jack", 1);
        s_server = JackServer::Started(&s_startError);
    }
    // Resetting destroys the server, whose destructor stops jackd and releases the lock file other
    // test processes wait on.
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (s_server == nullptr) {
            GTEST_SKIP() << "no private JACK server (jackd -d dummy): " << s_startError;
        }
        // This confirms the backend in use really is JACK, since the first MIDI call fixes it for
        // the whole process.
        ASSERT_STREQ(platform::devices::RealSystemName(), "JACK");
        std::string error;
        ASSERT_TRUE(m_unit.Open(
            "TAVO RX Series",
            [this](const std::uint8_t* data, std::size_t length) {
                {
                    std::lock_guard lock(m_mutex);
                    m_received.emplace_back(data, data + length);
                }
                // The echo runs on the receiving thread after the lock's scope has closed, so the
                // mutex is not held during Send. A failed echo shows up as a test failure.
                EXPECT_TRUE(m_unit.Send(data, length));
            },
            platform::MidiSystemChoice::Jack, &error))
            << error;
    }

    // Opens the unit's devices; the far end's ports are the only MIDI ports of this server.
    void OpenBoth() {
        // The far end must be the only device in each list, so device 0 is known to be it.
        ASSERT_EQ(OutputNames(), std::vector<std::string>{"TAVO RX Series"});
        ASSERT_EQ(InputNames(), std::vector<std::string>{"TAVO RX Series"});
        ASSERT_EQ(midiOutOpen(&m_out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(m_in.Open(0), MMSYSERR_NOERROR);
        // The input delivers nothing until it is started.
        ASSERT_EQ(m_in.Start(), MMSYSERR_NOERROR);
    }

    // This closes only what OpenBoth managed to open, since a test may stop or skip earlier. The
    // unit closes last, after the devices connected to its ports.
    void TearDown() override {
        if (m_out != nullptr) {
            EXPECT_EQ(midiOutClose(m_out), MMSYSERR_NOERROR);
        }
        if (m_in.Handle() != nullptr) {
            EXPECT_EQ(m_in.Close(), MMSYSERR_NOERROR);
        }
        m_unit.Close();
    }

    // The header points straight at the caller's bytes. flagsAfter is read before unprepare, so
    // callers see whether the send set MHDR_DONE. Unprepare runs even after a failure and its
    // result is ignored; the code returned is from prepare or the send.
    MMRESULT SendLong(const Bytes& message, DWORD* flagsAfter = nullptr) {
        MIDIHDR header{};
        header.lpData = const_cast<char*>(reinterpret_cast<const char*>(message.data()));
        header.dwBufferLength = static_cast<DWORD>(message.size());
        MMRESULT result = midiOutPrepareHeader(m_out, &header, sizeof header);
        if (result == MMSYSERR_NOERROR) {
            result = midiOutLongMsg(m_out, &header, sizeof header);
        }
        if (flagsAfter != nullptr) {
            *flagsAfter = header.dwFlags;
        }
        midiOutUnprepareHeader(m_out, &header, sizeof header);
        return result;
    }

    // Returns a copy under the lock, since the echo callback appends from another thread.
    std::vector<Bytes> Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    static std::unique_ptr<JackServer> s_server;
    static std::string s_startError;

    std::mutex m_mutex;
    std::vector<Bytes> m_received;
    platform::RtMidiVirtualPort m_unit;
    HMIDIOUT m_out = nullptr;
    MidiReceiver m_in{8192, 2};
};

// A JACK client with a MIDI port each way, "NAME in" and "NAME out", as another program or
// another copy of this one opens them.
class JackClient {
  public:
    // JackNoStartServer joins the running server rather than launching one. Ok() is true only if
    // opening, both registrations and activation all succeeded.
    explicit JackClient(const std::string& name) {
        jack_status_t status{};
        m_client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        m_ok = m_client != nullptr &&
               jack_port_register(m_client, (name + " in").c_str(), JACK_DEFAULT_MIDI_TYPE,
                                  JackPortIsInput, 0) &&
               jack_port_register(m_client, (name + " out").c_str(), JACK_DEFAULT_MIDI_TYPE,
                                  JackPortIsOutput, 0) &&
               jack_activate(m_client) == 0;
    }
    // Closing the client takes its ports off the server.
    ~JackClient() {
        if (m_client != nullptr) {
            jack_client_close(m_client);
        }
    }
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    bool Ok() const { return m_ok; }

  private:
    jack_client_t* m_client = nullptr;
    bool m_ok = false;
};

std::unique_ptr<JackServer> JackMidi::s_server;
std::string JackMidi::s_startError;

// Opening the devices gives this program ports of its own on the server, yet the lists still show
// only the far end. MIDI_MAPPER opens no input here.
TEST_F(JackMidi, OwnPortsStayOutOfTheDeviceLists) {
    OpenBoth();
    // Our open devices now have ports of their own on the server.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"TAVO RX Series"});
    EXPECT_EQ(InputNames(), std::vector<std::string>{"TAVO RX Series"});
    HMIDIIN bad = nullptr;
    EXPECT_NE(midiInOpen(&bad, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
}

// Names of the program's copies are hidden, while the near-misses stay listed. A client's "in"
// port takes data, so it appears among outputs, and its "out" port among inputs. Sorting removes
// any dependence on the server's port order.
TEST_F(JackMidi, PortsOfEveryCopyOfTheProgramStayOutOfTheDeviceLists) {
    const char* hidden[] = {"rx300-updater-1-7", "rx300-updater-1-probe"};
    const char* shown[] = {"rx300-updater", "rx300-updater-x"};
    std::vector<std::unique_ptr<JackClient>> clients;
    for (const char* name : hidden) {
        clients.push_back(std::make_unique<JackClient>(name));
    }
    for (const char* name : shown) {
        clients.push_back(std::make_unique<JackClient>(name));
    }
    for (const auto& client : clients) {
        ASSERT_TRUE(client->Ok());
    }
    auto outputs = OutputNames();
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::string>{"TAVO RX Series", "rx300-updater in",
                                                 "rx300-updater-x in"}));
    auto inputs = InputNames();
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(inputs, (std::vector<std::string>{"TAVO RX Series", "rx300-updater out",
                                                "rx300-updater-x out"}));
}

// The sizes run from tiny to exactly 8192 and up to 16000, each tagged by the second argument so
// order can be checked. Every send must return with MHDR_DONE set.
TEST_F(JackMidi, SysExRoundTripArrivesWholeAndInOrder) {
    OpenBoth();
    const std::vector<Bytes> sent = {MakeSysEx(6, 1),    MakeSysEx(2359, 2), MakeSysEx(8192, 3),
                                     MakeSysEx(2359, 4), MakeSysEx(8192, 5), MakeSysEx(16000, 6),
                                     MakeSysEx(12, 7)};
    for (const auto& message : sent) {
        DWORD flags = 0;
        ASSERT_EQ(SendLong(message, &flags), MMSYSERR_NOERROR) << message.size();
        EXPECT_NE(flags & MHDR_DONE, 0u);
    }
    // The 16000-byte message fills two 8192-byte buffers on the way back.
    ASSERT_TRUE(m_in.WaitForLong(sent.size() + 1));
    // The far end received every message whole and in send order.
    EXPECT_TRUE(Received() == sent) << Describe(Received());
    auto got = m_in.Long();
    ASSERT_EQ(got.size(), sent.size() + 1);
    // got[5] and got[6] are the two buffers of the 16000-byte message. Joining them and dropping
    // the second makes the list comparable with what was sent.
    got[5].insert(got[5].end(), got[6].begin(), got[6].end());
    got.erase(got.begin() + 6);
    EXPECT_TRUE(got == sent) << Describe(got);
    // The receiver must never have run two callbacks at once.
    EXPECT_FALSE(m_in.CallbacksOverlapped());
}

TEST_F(JackMidi, ShortMessagesTravelToo) {
    OpenBoth();
    // A short message packs its status in the low byte, then its data bytes. 0x007F3C90 is 90 3C
    // 7F, a note-on, and 0x00000AC2 is C2 0A, a program change, which carries only two bytes.
    ASSERT_EQ(midiOutShortMsg(m_out, 0x007F3C90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(m_out, 0x00000AC2), MMSYSERR_NOERROR);
    ASSERT_TRUE(m_in.WaitForShort(2)) << Describe(Received());
    EXPECT_EQ(Received(), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}, {0xC2, 0x0A}}));
    EXPECT_EQ(m_in.Short(), (std::vector<DWORD>{0x007F3C90, 0x00000AC2}));
}

TEST_F(JackMidi, MessagesJackWouldDropAreRefused) {
    OpenBoth();
    DWORD flags = 0;
    // 16001 bytes, one past the 16000 that passed above, is refused both here and by the unit's
    // own send. The header is not marked done.
    EXPECT_NE(SendLong(MakeSysEx(16001, 1), &flags), MMSYSERR_NOERROR);
    EXPECT_EQ(flags & MHDR_DONE, 0u);
    EXPECT_FALSE(m_unit.Send(MakeSysEx(16001, 2).data(), 16001));
    // The link still works afterwards.
    ASSERT_EQ(SendLong(MakeSysEx(64, 3)), MMSYSERR_NOERROR);
    // Only the small message arrives, so the refused ones left nothing behind.
    ASSERT_TRUE(m_in.WaitForLong(1));
    EXPECT_EQ(m_in.Long(), std::vector<Bytes>{MakeSysEx(64, 3)});
}

}  // namespace

namespace {

// A server that stops serving (stalled, or stopped in a debugger) takes messages until the ring
// before it is full; the next send waits out its bound and fails instead of hanging, and the
// link works again once the server does.
TEST_F(JackMidi, ASendFailsWithinItsBoundWhileTheServerIsStalled) {
    using namespace std::chrono_literals;
    OpenBoth();
    // SIGSTOP freezes jackd so nothing is drained, and sends succeed until the ring fills. The
    // 1000 cap ends the loop should none fail.
    s_server->Signal(SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    MMRESULT result = MMSYSERR_NOERROR;
    std::size_t taken = 0;
    while (taken < 1000 && (result = SendLong(MakeSysEx(2359, 1))) == MMSYSERR_NOERROR) {
        ++taken;
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The server resumes right after the loop; took covers only the sends, including the one that
    // failed.
    s_server->Signal(SIGCONT);
    EXPECT_NE(result, MMSYSERR_NOERROR) << "every send was taken by a stalled server";
    EXPECT_LT(took, 60s) << "the bound is 2 s; the rest is room for a loaded machine";

    // After the server resumes, every message it took while stalled plus this new one must reach
    // the far end: taken + 1 in all, with the 64-byte one last. Polling every 10 ms for up to 60 s
    // leaves room for slow delivery.
    ASSERT_EQ(SendLong(MakeSysEx(64, 2)), MMSYSERR_NOERROR);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Received().size() < taken + 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto received = Received();
    ASSERT_EQ(received.size(), taken + 1);
    EXPECT_EQ(received.back(), MakeSysEx(64, 2));
}

}  // namespace
