/*
 * Presents winmm's numbered input and output devices as a MIDI backend: Ports lists each device
 * under an id made of its number and name. OpenInput and OpenOutput match that id against a fresh
 * name list before opening, so a device that was renumbered fails the open. Opened winmm ports are
 * wrapped as the engine's streams, and sends on an output are bounded by kMidiSystemLimit.
 */
#include "platform/midi/winmm/winmm_backend.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/bounded_call.h"
#include "platform/midi/winmm/winmm_ports.h"

namespace platform {

namespace {

// A port's id is its device number and name: winmm renumbers its devices when one comes or
// goes, and an open must not reach another device that took the number meanwhile.
std::string PortId(std::size_t number, const std::string& name) {
    // Device 2 named "USB MIDI" gives "2:USB MIDI"; colons inside the name are kept, as FindPort
    // splits at the first one.
    return std::to_string(number) + ":" + name;
}

// The device number of `id` when that device still carries the name; -1 otherwise.
long FindPort(const std::string& id, const std::vector<std::string>& names) {
    const std::size_t colon = id.find(':');
    if (colon == std::string::npos) {
        return -1;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(id.c_str(), &end, 10);
    // The digits must end exactly at the first colon, so "2x:USB MIDI" is refused; a number past
    // the current list, or another name at that number, gives -1.
    if (end != id.c_str() + colon || number >= names.size() ||
        names[number] != id.substr(colon + 1)) {
        return -1;
    }
    return static_cast<long>(number);
}

std::vector<PortRef> Refs(const std::vector<std::string>& names) {
    std::vector<PortRef> refs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PortRef ref;
        ref.id = PortId(i, names[i]);
        ref.name = names[i];
        ref.systemNamed = true;
        refs.push_back(std::move(ref));
    }
    return refs;
}

class WinmmInput final : public InputStream {
  public:
    explicit WinmmInput(std::unique_ptr<winmm::InputPort> port) : m_port(std::move(port)) {}
    bool Next(std::vector<std::uint8_t>& message) override { return m_port->Next(message); }
    void Interrupt() override { m_port->Interrupt(); }

  private:
    std::unique_ptr<winmm::InputPort> m_port;
};

class WinmmOutput final : public OutputStream {
  public:
    explicit WinmmOutput(std::unique_ptr<winmm::OutputPort> port) : m_port(std::move(port)) {}
    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        // The count is passed as milliseconds, the longest a send waits for winmm to play a long
        // message.
        const auto limit = static_cast<unsigned>(kMidiSystemLimit.count());
        return m_port->Send(data, length, limit);
    }

  private:
    std::unique_ptr<winmm::OutputPort> m_port;
};

class WinmmBackend final : public MidiBackend {
  public:
    PortLists Ports() override { return {Refs(winmm::InputNames()), Refs(winmm::OutputNames())}; }

    std::unique_ptr<InputStream> OpenInput(const std::string& id) override {
        // The names are read again here, so an id listed before a device came or went opens
        // nothing rather than a different device.
        const long device = FindPort(id, winmm::InputNames());
        unsigned error = 0;
        auto port =
            device < 0 ? nullptr : winmm::InputPort::Open(static_cast<unsigned>(device), &error);
        return port ? std::make_unique<WinmmInput>(std::move(port)) : nullptr;
    }

    std::unique_ptr<OutputStream> OpenOutput(const std::string& id) override {
        const long device = FindPort(id, winmm::OutputNames());
        unsigned error = 0;
        auto port =
            device < 0 ? nullptr : winmm::OutputPort::Open(static_cast<unsigned>(device), &error);
        return port ? std::make_unique<WinmmOutput>(std::move(port)) : nullptr;
    }
};

}  // namespace

std::unique_ptr<MidiBackend> CreateWinmmBackend() {
    return std::make_unique<WinmmBackend>();
}

}  // namespace platform
