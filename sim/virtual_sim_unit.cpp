/*
 * Puts a CSimUnit behind a virtual device pair: the host's sends reach the unit through a callback
 * that holds the shared state, and the unit's answers go back through a link whose endpoint can be
 * detached.
 */
#include "sim/virtual_sim_unit.h"

#include "platform/midi/virtual/virtual_midi.h"

namespace sim {

void CVirtualSimUnit::CEndpointLink::Attach(vmidi::Endpoint* endpoint) {
    std::lock_guard held(m_endpointLock);
    m_endpoint = endpoint;
}

void CVirtualSimUnit::CEndpointLink::SendToHost(const std::uint8_t* data, std::size_t length) {
    std::lock_guard held(m_endpointLock);
    if (m_endpoint) m_endpoint->SendToHost(data, length);
}

CVirtualSimUnit::CVirtualSimUnit(const std::string& name, Options options)
    : m_shared(std::make_shared<Shared>(std::move(options))) {
    // The callback holds its own reference to the shared state, so the unit it calls stays alive
    // as long as the callback exists.
    m_endpoint = vmidi::RegisterDevicePair(
        name, [shared = m_shared](const std::uint8_t* data, std::size_t length) {
            shared->unit.HandleFromHost(data, length);
        });
    m_shared->link.Attach(m_endpoint.get());
    m_name = m_endpoint ? m_endpoint->Name() : name;
}

CVirtualSimUnit::~CVirtualSimUnit() {
    // Stop the unit's thread first: it is the only one that sends through the endpoint.
    m_shared->unit.Stop();
    // Detaching under the link's lock means no later SendToHost reaches the endpoint once it is
    // reset.
    m_shared->link.Attach(nullptr);
    m_endpoint.reset();
}

}  // namespace sim
