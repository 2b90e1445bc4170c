// Real MIDI devices through RtMidi, on ALSA's sequencer or on JACK: the port lists here, the
// streams in rtmidi_streams.cpp.
#include "platform/rtmidi_backend.h"

#include <alsa/asoundlib.h>

#include <mutex>

#include "platform/device_names.h"
#include "platform/rtmidi_streams.h"
#include "platform/rtmidi_support.h"

namespace platform {

namespace {

class RtMidiBackend final : public MidiBackend {
  public:
    explicit RtMidiBackend(MidiSystem system) : m_system(system) {}

    bool Init() {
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

    // A lister is a client of the MIDI system that opens no port, so it never shows up in the
    // lists itself. It lives for one scan only: jackd drops a client whose process ended without
    // closing it only at its next graph change, which then waits out a time-out of some
    // seconds per such client and holds up every other client meanwhile.
    std::vector<PortRef> ReadablePorts() override {
        std::lock_guard lock(m_listersMutex);
        auto lister = MakeRtMidi<RtMidiIn>(m_system, NextOwnClientName(), m_count);
        if (!lister) {
            return {};
        }
        auto ports = List(*lister);
        DestroyQuietly(lister);
        return ports;
    }

    std::vector<PortRef> WritablePorts() override {
        std::lock_guard lock(m_listersMutex);
        auto lister = MakeRtMidi<RtMidiOut>(m_system, NextOwnClientName(), m_count);
        if (!lister) {
            return {};
        }
        auto ports = List(*lister);
        DestroyQuietly(lister);
        return ports;
    }

    std::unique_ptr<InputStream> OpenInput(const std::string& id) override {
        return OpenRtMidiInput(m_system, id);
    }

    std::unique_ptr<OutputStream> OpenOutput(const std::string& id) override {
        return OpenRtMidiOutput(m_system, id);
    }

  private:
    std::vector<PortRef> List(RtMidi& lister) {
        std::vector<PortRef> ports;
        try {
            const unsigned count = lister.getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string id = lister.getPortName(i);
                if (id.empty()) {
                    continue;
                }
                std::string client;
                std::string name;
                ProductName(id, &client, &name);
                if (!IsOwnClientName(client)) {
                    ports.push_back({std::move(id), std::move(name)});
                }
            }
        } catch (...) {
        }
        return ports;
    }

    // On ALSA the product name is the client's name (a USB device's ports are named after it,
    // "NAME MIDI 1"); on JACK it is the port's short name.
    void ProductName(const std::string& id, std::string* client, std::string* name) {
        if (m_system == MidiSystem::Jack) {
            *client = JackClientName(id);
            *name = JackShortName(id);
            return;
        }
        const auto parsed = ParseAlsaPortName(id);
        if (!parsed) {
            *client = id;
            *name = id;
            return;
        }
        *client = parsed->client;
        if (m_alsa != nullptr) {
            snd_seq_client_info_t* info = nullptr;
            snd_seq_client_info_alloca(&info);
            if (snd_seq_get_any_client_info(m_alsa, parsed->clientNumber, info) >= 0) {
                *client = snd_seq_client_info_get_name(info);
            }
        }
        *name = *client;
    }

    MidiSystem m_system;
    ErrorCount m_count;
    // Scans may come from any thread; one at a time keeps the client names and m_count tidy.
    std::mutex m_listersMutex;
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
