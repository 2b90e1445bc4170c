// JACK's process callback runs on its real-time thread: it takes no lock, allocates nothing and
// only calls libjack's buffer functions, the rings and one eventfd write. Everything that talks
// to the server (open, activate, connect, deactivate, close) runs through RunBounded, since
// libjack waits for a stalled server without a time-out.
#include "platform/midi/rtmidi/jack_streams.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bounded_call.h"
#include "platform/message_ring.h"
#include "platform/midi/rtmidi/tsan_annotations.h"
#include "platform/midi_system.h"
#include "platform/sysex_assembler.h"
#include "platform/wire_pace.h"

namespace platform {

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
constexpr std::size_t kOutputRingBytes = 64 * 1024;
// A SysEx that JACK hands over in pieces is put together up to this size; a longer one is
// dropped whole rather than delivered cut.
constexpr std::size_t kAssemblyBytes = 64 * 1024;
constexpr auto kFullRingRetry = std::chrono::milliseconds(1);

enum class Direction { In, Out };

// How long the input of a virtual pair holds its period for the answer to what it delivered.
constexpr auto kAnswerWait = std::chrono::microseconds(500);
// The virtual pair's clients are tied by an audio connection, which makes JACK run the
// output's client after the input's in every period; device lists show only MIDI ports.
constexpr char kOrderPort[] = "order";

struct JackPort {
    explicit JackPort(Direction d)
        : direction(d), ring(d == Direction::In ? kInputRingBytes : kOutputRingBytes) {
        if (d == Direction::In) {
            assembler = std::make_unique<SysExAssembler>(kAssemblyBytes, &JackPort::Deliver, this);
        }
    }

    const Direction direction;
    jack_client_t* client = nullptr;
    // Set before activation; the process callback reads it on JACK's thread.
    std::atomic<jack_port_t*> port{nullptr};
    MessageRing ring;
    // The input of a virtual pair: its output, whose answers it waits for. Set once, after
    // activation; the owner keeps it alive for the process callback.
    std::shared_ptr<JackPort> answersOwner;
    std::atomic<JackPort*> answers{nullptr};
    std::atomic<jack_port_t*> order{nullptr};
    std::atomic<bool> serverGone{false};
    std::atomic<std::uint32_t> lost{0};

    // Input only, touched by the process callback alone.
    std::unique_ptr<SysExAssembler> assembler;

    static void Deliver(void* self, const std::uint8_t* data, std::size_t size) {
        auto* port = static_cast<JackPort*>(self);
        if (!port->ring.Push(data, size)) {
            port->lost.fetch_add(1, std::memory_order_relaxed);
        }
    }

    int ProcessIn(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port.load(std::memory_order_acquire), frames);
        BeginBufferUse(buffer);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                assembler->Take(event.buffer, event.size);
            }
        }
        EndBufferUse(buffer);
        if (count != 0) {
            ring.Wake();
            if (JackPort* output = answers.load(std::memory_order_acquire)) {
                AwaitAnswer(*output);
            }
        }
        return 0;
    }

    // A virtual pair plays a unit, whose program answers within microseconds: holding this
    // period briefly lets the answer leave in it rather than a whole period later.
    static void AwaitAnswer(const JackPort& output) {
        const auto until = std::chrono::steady_clock::now() + kAnswerWait;
        while (output.ring.FrontSize() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    int ProcessOut(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(port.load(std::memory_order_acquire), frames);
        BeginBufferUse(buffer);
        jack_midi_clear_buffer(buffer);
        bool wrote = false;
        for (std::size_t size; (size = ring.FrontSize()) != 0;) {
            jack_midi_data_t* slot = jack_midi_event_reserve(buffer, 0, size);
            if (slot == nullptr) {
                if (wrote) {
                    break;  // the rest goes next period
                }
                // Too large for even an empty buffer: it would block everything behind it.
                ring.Skip();
                lost.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            ring.PopInto(slot, size);
            wrote = true;
        }
        EndBufferUse(buffer);
        return 0;
    }

    static int Process(jack_nframes_t frames, void* self) {
        auto* port = static_cast<JackPort*>(self);
        return port->direction == Direction::In ? port->ProcessIn(frames)
                                                : port->ProcessOut(frames);
    }

    static void Shutdown(void* self) {
        auto* port = static_cast<JackPort*>(self);
        port->serverGone.store(true, std::memory_order_release);
        port->ring.Wake();
    }

    // On the thread RunBounded starts. `peer` empty: a port that others connect to.
    bool Open(const std::string& clientName, const std::string& portName, const std::string& peer) {
        jack_status_t status{};
        client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            return false;
        }
        const unsigned long flags = direction == Direction::In ? JackPortIsInput : JackPortIsOutput;
        if (jack_set_process_callback(client, &JackPort::Process, this) != 0) {
            return false;
        }
        jack_on_shutdown(client, &JackPort::Shutdown, this);
        jack_port_t* own =
            jack_port_register(client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
        port.store(own, std::memory_order_release);
        if (own == nullptr || jack_activate(client) != 0) {
            return false;
        }
        if (peer.empty()) {
            // The input's order port sends, the output's receives.
            const unsigned long orderFlags =
                direction == Direction::In ? JackPortIsOutput : JackPortIsInput;
            order.store(
                jack_port_register(client, kOrderPort, JACK_DEFAULT_AUDIO_TYPE, orderFlags, 0));
            return true;
        }
        const char* name = jack_port_name(own);
        const jack_port_t* peerPort = jack_port_by_name(client, peer.c_str());
        physicalPeer = peerPort != nullptr && (jack_port_flags(peerPort) & JackPortIsPhysical) != 0;
        const int result = direction == Direction::In ? jack_connect(client, peer.c_str(), name)
                                                      : jack_connect(client, name, peer.c_str());
        return result == 0 || result == EEXIST;
    }

    bool physicalPeer = false;

    // On the thread RunBounded starts; the callbacks use this object until close returns.
    void Close() {
        if (client != nullptr) {
            jack_deactivate(client);
            jack_client_close(client);
            client = nullptr;
        }
    }
};

std::shared_ptr<JackPort> OpenPort(Direction direction, const std::string& clientName,
                                   const std::string& portName, const std::string& peer) {
    PrepareMidiLibraries();
    auto port = std::make_shared<JackPort>(direction);
    if (!port->ring.Valid()) {
        return nullptr;
    }
    auto opened = std::make_shared<std::atomic<bool>>(false);
    const bool inTime = RunBounded(
        kMidiSystemOpenLimit,
        [port, opened, clientName, portName, peer] {
            opened->store(port->Open(clientName, portName, peer));
            if (!opened->load()) {
                port->Close();
            }
        },
        // Opened too late for the caller: nobody will use or close it.
        [port] { port->Close(); });
    if (!inTime || !opened->load()) {
        return nullptr;
    }
    return port;
}

void ClosePort(const std::shared_ptr<JackPort>& port) {
    // A stalled server keeps the close (and the port) on a thread of its own.
    RunBounded(kMidiSystemLimit, [port] { port->Close(); });
}

class JackInputStream final : public InputStream {
  public:
    explicit JackInputStream(std::shared_ptr<JackPort> port) : m_port(std::move(port)) {}
    ~JackInputStream() override { ClosePort(m_port); }

    bool Next(std::vector<std::uint8_t>& message) override { return m_port->ring.Next(message); }

    void Interrupt() override { m_port->ring.Interrupt(); }

  private:
    std::shared_ptr<JackPort> m_port;
};

class JackOutputStream final : public OutputStream {
  public:
    JackOutputStream(std::shared_ptr<JackPort> port, bool wire)
        : m_port(std::move(port)), m_wire(wire) {}
    ~JackOutputStream() override { ClosePort(m_port); }

    // Taken once it is in the ring that the next period empties into JACK's buffer. The ring
    // only fills when the server stopped taking messages; then the send fails after the limit.
    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        if (length == 0 || length > kJackMessageLimit) {
            return MMSYSERR_INVALPARAM;
        }
        const auto deadline = std::chrono::steady_clock::now() + kMidiSystemLimit;
        while (!m_port->serverGone.load(std::memory_order_acquire)) {
            if (m_port->ring.Fits(length)) {
                if (!m_port->ring.Push(data, length)) {
                    return MMSYSERR_ERROR;
                }
                if (m_wire) {
                    m_pace.Pace(length);
                }
                return MMSYSERR_NOERROR;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(kFullRingRetry);
        }
        return MMSYSERR_ERROR;
    }

  private:
    std::shared_ptr<JackPort> m_port;
    // A physical port is a device's: its bytes go on over a MIDI wire.
    bool m_wire;
    CWirePace m_pace;
};

}  // namespace

std::unique_ptr<InputStream> OpenJackInput(const std::string& portId) {
    if (portId.empty()) {
        return nullptr;
    }
    auto port = OpenPort(Direction::In, NextOwnClientName(), "in", portId);
    return port ? std::make_unique<JackInputStream>(std::move(port)) : nullptr;
}

std::unique_ptr<OutputStream> OpenJackOutput(const std::string& portId) {
    if (portId.empty()) {
        return nullptr;
    }
    auto port = OpenPort(Direction::Out, NextOwnClientName(), "out", portId);
    if (!port) {
        return nullptr;
    }
    const bool wire = port->physicalPeer;
    return std::make_unique<JackOutputStream>(std::move(port), wire);
}

bool OpenJackVirtualPair(const std::string& name, const std::string& clientName,
                         std::unique_ptr<InputStream>* input,
                         std::unique_ptr<OutputStream>* output) {
    auto out = OpenPort(Direction::Out, clientName, name, {});
    if (!out) {
        return false;
    }
    auto in = OpenPort(Direction::In, clientName, name, {});
    if (!in) {
        ClosePort(out);
        return false;
    }
    jack_port_t* from = in->order.load();
    jack_port_t* to = out->order.load();
    if (from != nullptr && to != nullptr) {
        const std::string source = jack_port_name(from);
        const std::string target = jack_port_name(to);
        // Without the tie the pair still works, its answers a period later.
        auto tied = std::make_shared<std::atomic<bool>>(false);
        if (RunBounded(kMidiSystemOpenLimit,
                       [in, source, target, tied] {
                           tied->store(jack_connect(in->client, source.c_str(), target.c_str()) ==
                                       0);
                       }) &&
            tied->load()) {
            in->answersOwner = out;
            in->answers.store(out.get(), std::memory_order_release);
        }
    }
    *input = std::make_unique<JackInputStream>(std::move(in));
    *output = std::make_unique<JackOutputStream>(std::move(out), false);
    return true;
}

}  // namespace platform
