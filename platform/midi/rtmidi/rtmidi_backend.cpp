// Real MIDI devices through RtMidi, on ALSA's sequencer or on JACK: the port lists here, the
// streams in rtmidi_streams.cpp.
//
// The lists are read from ALSA and JACK directly, both in one pass, but each port's id is the
// name RtMidi 5.0's getPortName gives it, because the streams open a port by finding that name
// among RtMidi's own ports.
#include "platform/midi/rtmidi/rtmidi_backend.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

#include "platform/bounded_call.h"
#include "platform/device_names.h"
#include "platform/midi/rtmidi/rtmidi_streams.h"
#include "platform/midi/rtmidi/rtmidi_support.h"

namespace platform {

namespace {

class RtMidiBackend final : public MidiBackend {
  public:
    explicit RtMidiBackend(MidiSystem system) : m_system(system) {}

    bool Init() {
        if (m_system == MidiSystem::Jack) {
            return true;  // the system was asked already, and its ports are listed through libjack
        }
        auto probe = MakeRtMidi<RtMidiIn>(m_system, NextOwnClientName(), m_count);
        if (!probe) {
            return false;
        }
        DestroyQuietly(probe);
        if (m_system == MidiSystem::Alsa &&
            snd_seq_open(&m_alsa, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            m_alsa = nullptr;
        }
        return true;
    }

    ~RtMidiBackend() override {
        if (m_alsa != nullptr) {
            snd_seq_close(m_alsa);
        }
    }

    PortLists Ports() override {
        // Scans may come from any thread; the sequencer handle serves one at a time.
        std::lock_guard lock(m_scanMutex);
        if (m_system == MidiSystem::Jack) {
            return JackPorts();
        }
        return m_alsa != nullptr ? AlsaPorts() : AlsaPortsThroughRtMidi();
    }

    std::unique_ptr<InputStream> OpenInput(const std::string& id) override {
        return OpenRtMidiInput(m_system, id);
    }

    std::unique_ptr<OutputStream> OpenOutput(const std::string& id) override {
        return OpenRtMidiOutput(m_system, id);
    }

  private:
    // As RtMidi 5.0 lists ALSA ports: every client but the system's (0), every port of a MIDI,
    // synth or application type that others may subscribe to; named "CLIENT:PORT C:P". The
    // product name is the client's name (a USB device's ports are named after it, "NAME MIDI 1").
    PortLists AlsaPorts() {
        constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        constexpr unsigned kMidiTypes = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH |
                                        SND_SEQ_PORT_TYPE_APPLICATION;
        PortLists lists;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_alsa, client) >= 0) {
            const int clientNumber = snd_seq_client_info_get_client(client);
            const std::string clientName = snd_seq_client_info_get_name(client);
            if (clientNumber == 0 || IsUpdaterClientName(clientName)) {
                continue;
            }
            snd_seq_port_info_set_client(port, clientNumber);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_alsa, port) >= 0) {
                if ((snd_seq_port_info_get_type(port) & kMidiTypes) == 0) {
                    continue;
                }
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const PortRef ref{clientName + ":" + snd_seq_port_info_get_name(port) + " " +
                                      std::to_string(clientNumber) + ":" +
                                      std::to_string(snd_seq_port_info_get_port(port)),
                                  clientName, std::to_string(clientNumber)};
                if ((caps & kReadable) == kReadable) {
                    lists.readable.push_back(ref);
                }
                if ((caps & kWritable) == kWritable) {
                    lists.writable.push_back(ref);
                }
            }
        }
        return lists;
    }

    // Without a sequencer handle of our own: RtMidi's listers, which cost a client each, and
    // the client's name and number read back from RtMidi's port name.
    PortLists AlsaPortsThroughRtMidi() {
        PortLists lists;
        if (auto lister = MakeRtMidi<RtMidiIn>(m_system, NextOwnClientName(), m_count)) {
            lists.readable = ListThroughRtMidi(*lister);
            DestroyQuietly(lister);
        }
        if (auto lister = MakeRtMidi<RtMidiOut>(m_system, NextOwnClientName(), m_count)) {
            lists.writable = ListThroughRtMidi(*lister);
            DestroyQuietly(lister);
        }
        return lists;
    }

    static std::vector<PortRef> ListThroughRtMidi(RtMidi& lister) {
        std::vector<PortRef> ports;
        try {
            const unsigned count = lister.getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string id = lister.getPortName(i);
                if (id.empty()) {
                    continue;
                }
                const auto parsed = ParseAlsaPortName(id);
                std::string client = parsed ? parsed->client : id;
                std::string device = parsed ? std::to_string(parsed->clientNumber) : std::string();
                if (!IsUpdaterClientName(client)) {
                    ports.push_back({std::move(id), std::move(client), std::move(device)});
                }
            }
        } catch (...) {
        }
        return ports;
    }

    // One client for both lists, as RtMidi lists JACK's MIDI ports: its inputs read the ports
    // that output, its outputs write the ports that input, each named "client:port". The product
    // name is the port's short name. The client opens no port and is never activated, so it
    // changes nothing in JACK's graph; and it lives for this scan only, because jackd drops a
    // client whose process ended without closing it only at its next graph change, which then
    // waits out a time-out of some seconds per such client and holds up every other client.
    // A stalled server leaves the lists empty after the bound instead of freezing the window.
    static PortLists JackPorts() {
        auto lists = std::make_shared<PortLists>();
        const std::string name = NextOwnClientName();
        const bool inTime = RunBounded(kMidiSystemOpenLimit, [lists, name] {
            jack_status_t status{};
            jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
            if (client == nullptr) {
                return;
            }
            lists->readable = ListJack(client, JackPortIsOutput);
            lists->writable = ListJack(client, JackPortIsInput);
            jack_client_close(client);
        });
        return inTime ? *lists : PortLists{};
    }

    static std::vector<PortRef> ListJack(jack_client_t* client, unsigned long flags) {
        std::vector<PortRef> ports;
        const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (names == nullptr) {
            return ports;
        }
        for (const char** name = names; *name != nullptr; ++name) {
            const std::string id = *name;
            if (!IsUpdaterClientName(JackClientName(id))) {
                ports.push_back({id, JackShortName(id), JackDeviceKey(id)});
            }
        }
        jack_free(static_cast<void*>(names));
        return ports;
    }

    MidiSystem m_system;
    ErrorCount m_count;
    std::mutex m_scanMutex;
    snd_seq_t* m_alsa = nullptr;
};

}  // namespace

std::unique_ptr<MidiBackend> CreateRtMidiBackend(MidiSystem system) {
    if (system == MidiSystem::None) {
        return nullptr;
    }
    PrepareMidiLibraries();
    auto backend = std::make_unique<RtMidiBackend>(system);
    if (!backend->Init()) {
        return nullptr;
    }
    return backend;
}

}  // namespace platform
