/*
 * Hosts one simulated unit on either a virtual port pair or a raw MIDI device and routes messages
 * both ways. Start builds a fresh unit bound to m_link and hands the chosen opener a handler that
 * feeds host messages into that unit. m_link carries the unit's replies back out through whichever
 * port is open and counts the ones refused. Close stops the unit first, then closes both ports,
 * then destroys the unit.
 */
#include "sim-app/port_sim_unit.h"

#include <utility>

void CPortSimUnit::CPortLink::SendToHost(const std::uint8_t* data, std::size_t length) {
    const bool sent = m_raw.IsOpen() ? m_raw.Send(data, length) : m_port.Send(data, length);
    if (!sent) {
        refused.fetch_add(1);
    }
}

CPortSimUnit::~CPortSimUnit() {
    Close();
}

bool CPortSimUnit::Open(const std::string& name, sim::Options options,
                        platform::MidiSystemChoice choice, std::string* error,
                        const std::string& clientName) {
    return Start(std::move(options), [&](Handler handler) {
        return m_port.Open(name, std::move(handler), choice, error, clientName);
    });
}

bool CPortSimUnit::OpenRawMidi(const std::string& device, bool paced, sim::Options options,
                               std::string* error) {
    return Start(std::move(options), [&](Handler handler) {
        return m_raw.Open(device, paced, std::move(handler), error);
    });
}

bool CPortSimUnit::Start(sim::Options options, const std::function<bool(Handler)>& open) {
    Close();
    m_unit = std::make_unique<sim::CSimUnit>(m_link, std::move(options));
    sim::CSimUnit* unit = m_unit.get();
    // The handler holds the unit's raw pointer. It stays valid because Close closes both ports
    // before it resets m_unit.
    if (!open([unit](const std::uint8_t* data, std::size_t length) {
            unit->HandleFromHost(data, length);
        })) {
        m_unit.reset();
        return false;
    }
    return true;
}

const char* CPortSimUnit::Where() const {
    return m_raw.IsOpen() ? "raw MIDI" : platform::MidiSystemName(m_port.System());
}

void CPortSimUnit::Close() {
    // The unit's thread is the only one that sends: stop it before the port goes.
    if (m_unit) {
        m_unit->Stop();
    }
    m_port.Close();
    m_raw.Close();
    m_unit.reset();
}
