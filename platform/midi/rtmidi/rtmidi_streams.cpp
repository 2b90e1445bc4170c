// ALSA's sequencer through RtMidi 5.0: every output, and the input of a virtual port; a
// device's input goes through alsa_input.cpp, JACK through jack_streams.cpp. What this file works
// around:
// - Constructing RtMidiIn/RtMidiOut for a system that is missing prints to stderr and throws;
//   the system is therefore asked directly first (midi_system.cpp) and every call here sits in
//   a try block. An error callback is set as soon as an object exists, so that later errors
//   are counted instead of printed or thrown.
// - Input drops SysEx unless ignoreTypes(false, ...) says otherwise; then each complete SysEx
//   comes as one message, to the callback, on RtMidi's own input thread.
// - sendMessage returns once the sequencer took the event: snd_seq_drain_output blocks while
//   the kernel's pool for the client is full, which a receiver that stopped reading causes.
//   Sends and closes therefore run through RunBounded.
#include "platform/midi/rtmidi/rtmidi_streams.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/bounded_call.h"
#include "platform/message_ring.h"
#include "platform/midi/rtmidi/alsa_input.h"
#include "platform/midi/rtmidi/jack_streams.h"
#include "platform/midi/rtmidi/rtmidi_support.h"
#include "platform/midi/rtmidi/tsan_annotations.h"
#include "platform/sysex_assembler.h"
#include "platform/wire_pace.h"

namespace platform {

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
// A SysEx larger than this is dropped whole rather than delivered cut.
constexpr std::size_t kLongestMessage = 64 * 1024;

// The input object and the ring its callback fills; shared with the close, which may outlive
// the stream when the system hangs.
struct RtInput {
    RtInput() : ring(kInputRingBytes), assembler(kLongestMessage, &RtInput::Deliver, this) {}
    ErrorCount count;
    MessageRing ring;
    // RtMidi's messages go through the byte-stream rules again: after an input error RtMidi
    // may hand over an unfinished SysEx joined to the message after it.
    SysExAssembler assembler;
    std::unique_ptr<RtMidiIn> in;

    static void Deliver(void* self, const std::uint8_t* data, std::size_t size) {
        static_cast<RtInput*>(self)->ring.Push(data, size);
    }

    static void Arrived(double, std::vector<unsigned char>* message, void* self) {
        auto* input = static_cast<RtInput*>(self);
        if (message != nullptr && !message->empty()) {
            input->assembler.Take(message->data(), message->size());
            input->ring.Wake();
        }
    }
};

class RtMidiInputStream final : public InputStream {
  public:
    RtMidiInputStream() : m_input(std::make_shared<RtInput>()) {}

    // A virtual port `name` in a client named `clientName`.
    bool OpenVirtual(MidiSystem system, const std::string& name, const std::string& clientName) {
        if (!m_input->ring.Valid()) {
            return false;
        }
        auto& in = m_input->in;
        in = MakeRtMidi<RtMidiIn>(system, clientName, m_input->count);
        if (!in) {
            return false;
        }
        const unsigned before = m_input->count.Total();
        try {
            in->setCallback(&RtInput::Arrived, m_input.get());
            in->openVirtualPort(name);
            return m_input->count.Total() == before;
        } catch (...) {
        }
        return false;
    }

    ~RtMidiInputStream() override {
        RunBounded(kMidiSystemLimit, [input = m_input] { DestroyQuietly(input->in); });
    }

    bool Next(std::vector<std::uint8_t>& message) override { return m_input->ring.Next(message); }

    void Interrupt() override { m_input->ring.Interrupt(); }

  private:
    std::shared_ptr<RtInput> m_input;
};

struct RtOutput {
    ErrorCount count;
    std::unique_ptr<RtMidiOut> out;
    // A send is inside RtMidi; it stays so after the caller gave up on it until it returns.
    std::atomic<bool> inFlight{false};
};

// RtMidi names an ALSA port "CLIENT:PORT C:P"; the sequencer tells whether C:P belongs to an
// application (a program such as rx300-sim) or to a device. When it cannot say, a device's.
bool IsAlsaApplicationPort(const std::string& portId) {
    int client = -1;
    int port = -1;
    const std::size_t blank = portId.rfind(' ');
    if (blank == std::string::npos ||
        std::sscanf(portId.c_str() + blank + 1, "%d:%d", &client, &port) != 2) {
        return false;
    }
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        return false;
    }
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    bool application = false;
    if (snd_seq_get_any_port_info(seq, client, port, info) == 0) {
        const unsigned type = snd_seq_port_info_get_type(info);
        application = (type & SND_SEQ_PORT_TYPE_APPLICATION) != 0 &&
                      (type & (SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT)) == 0;
    }
    snd_seq_close(seq);
    return application;
}

class RtMidiOutputStream final : public OutputStream {
  public:
    RtMidiOutputStream() : m_output(std::make_shared<RtOutput>()) {}

    // A device's port by `portId`, or with an empty `portId` a virtual port `virtualName` in a
    // client named `clientName`.
    bool Open(MidiSystem system, const std::string& portId, const std::string& virtualName,
              const std::string& clientName = {}) {
        const bool isVirtual = portId.empty();
        auto& out = m_output->out;
        out = MakeRtMidi<RtMidiOut>(system, isVirtual ? clientName : NextOwnClientName(),
                                    m_output->count);
        if (!out) {
            return false;
        }
        const unsigned before = m_output->count.Total();
        try {
            if (isVirtual) {
                out->openVirtualPort(virtualName);
                return m_output->count.Total() == before;
            }
            const unsigned count = out->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (out->getPortName(i) == portId) {
                    m_wire = system == MidiSystem::Alsa && !IsAlsaApplicationPort(portId);
                    out->openPort(i, "out");
                    return m_output->count.Total() == before && out->isPortOpen();
                }
            }
        } catch (...) {
        }
        return false;
    }

    ~RtMidiOutputStream() override {
        RunBounded(kMidiSystemLimit, [output = m_output] { DestroyQuietly(output->out); });
    }

    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        // Callers serialise sends, so one still in flight here is one given up on.
        if (m_output->inFlight.exchange(true, std::memory_order_acq_rel)) {
            return MMSYSERR_ERROR;
        }
        auto failed = std::make_shared<std::atomic<bool>>(true);
        // The bytes are copied: a late send still reads them after the caller went on.
        const bool inTime = RunBounded(
            kMidiSystemLimit,
            [output = m_output, message = std::vector<std::uint8_t>(data, data + length), failed] {
                const unsigned before = output->count.Total();
                try {
                    output->out->sendMessage(message.data(), message.size());
                    failed->store(output->count.Total() != before);
                } catch (...) {
                }
                output->inFlight.store(false, std::memory_order_release);
            });
        if (!inTime || failed->load()) {
            return MMSYSERR_ERROR;
        }
        if (m_wire) {
            m_pace.Pace(length);
        }
        return MMSYSERR_NOERROR;
    }

  private:
    std::shared_ptr<RtOutput> m_output;
    // Not an application's port: a device's, whose bytes go on over a MIDI wire.
    bool m_wire = false;
    CWirePace m_pace;
};

}  // namespace

std::unique_ptr<InputStream> OpenRtMidiInput(MidiSystem system, const std::string& portId) {
    if (system == MidiSystem::Jack) {
        return OpenJackInput(portId);
    }
    if (system == MidiSystem::Alsa) {
        return OpenAlsaInput(portId);
    }
    return nullptr;
}

std::unique_ptr<OutputStream> OpenRtMidiOutput(MidiSystem system, const std::string& portId) {
    if (system == MidiSystem::Jack) {
        return OpenJackOutput(portId);
    }
    auto stream = std::make_unique<RtMidiOutputStream>();
    if (portId.empty() || !stream->Open(system, portId, {})) {
        return nullptr;
    }
    return stream;
}

bool OpenRtMidiVirtualPair(MidiSystem system, const std::string& name,
                           const std::string& clientName, std::unique_ptr<InputStream>* input,
                           std::unique_ptr<OutputStream>* output, std::string* error) {
    PrepareMidiLibraries();
    bool opened = false;
    if (system == MidiSystem::Jack) {
        opened = OpenJackVirtualPair(name, clientName, input, output);
    } else if (system != MidiSystem::None) {
        auto in = std::make_unique<RtMidiInputStream>();
        auto out = std::make_unique<RtMidiOutputStream>();
        if (in->OpenVirtual(system, name, clientName) && out->Open(system, {}, name, clientName)) {
            *input = std::move(in);
            *output = std::move(out);
            opened = true;
        }
    }
    if (!opened && error != nullptr) {
        *error = std::string("cannot open a virtual MIDI port pair on ") + MidiSystemName(system);
    }
    return opened;
}

}  // namespace platform

#ifdef RX300_TSAN
// libjack's own threads live as long as its clients, and the device listers live as long as the
// process.
extern "C" const char* __tsan_default_suppressions() {
    return "thread:libjack.so\n";
}
#endif
