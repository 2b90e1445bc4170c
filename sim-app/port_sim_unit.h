// The simulated unit on a virtual port pair of ALSA or JACK, so that other programs (the
// updater among them) find it as a MIDI device by name and update it across processes; or
// behind a raw MIDI device, whose port the kernel names.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/midi/rtmidi/rtmidi_virtual_port.h"
#include "platform/midi_system.h"
#include "sim-app/raw_midi_port.h"
#include "sim/sim_unit.h"

class CPortSimUnit {
  public:
    CPortSimUnit() = default;
    ~CPortSimUnit();
    CPortSimUnit(const CPortSimUnit&) = delete;
    CPortSimUnit& operator=(const CPortSimUnit&) = delete;

    // False with the reason in `error` when no MIDI system of `choice` answers or the ports
    // cannot be made.
    [[nodiscard]] bool Open(const std::string& name, sim::Options options,
                            platform::MidiSystemChoice choice, std::string* error,
                            const std::string& clientName = {});
    // The unit on the raw MIDI device `device`; with `paced`, its answers take a DIN wire's
    // time.
    [[nodiscard]] bool OpenRawMidi(const std::string& device, bool paced, sim::Options options,
                                   std::string* error);
    // Stops the unit, then the ports; idempotent. Not from the unit's own callback.
    void Close();

    // Only between a successful Open and Close.
    sim::CSimUnit& Unit() { return *m_unit; }
    const sim::CSimUnit& Unit() const { return *m_unit; }
    // "ALSA", "JACK" or "raw MIDI".
    const char* Where() const;
    // Messages of the unit that the MIDI system refused to carry.
    std::int64_t RefusedSends() const { return m_link.refused.load(); }

  private:
    using Handler = platform::RtMidiVirtualPort::MessageHandler;
    // A fresh unit whose messages from the host `open` routes to it; none when `open` fails.
    bool Start(sim::Options options, const std::function<bool(Handler)>& open);

    class CPortLink : public sim::Link {
      public:
        CPortLink(platform::RtMidiVirtualPort& port, CRawMidiPort& raw)
            : m_port(port), m_raw(raw) {}
        void SendToHost(const std::uint8_t* data, std::size_t length) override;

        std::atomic<std::int64_t> refused{0};

      private:
        platform::RtMidiVirtualPort& m_port;
        CRawMidiPort& m_raw;
    };

    platform::RtMidiVirtualPort m_port;
    CRawMidiPort m_raw;
    CPortLink m_link{m_port, m_raw};
    std::unique_ptr<sim::CSimUnit> m_unit;
};
