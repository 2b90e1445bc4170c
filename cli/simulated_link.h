// --simulate: a simulated unit on an in-process virtual device pair, and its verdict on what
// the update left in its flash.
#pragma once

#include <memory>
#include <string>

#include "sim/virtual_sim_unit.h"

namespace cli {

class SimulatedLink {
  public:
    static std::unique_ptr<SimulatedLink> Create(const std::string& name,
                                                 const sim::Faults& faults);

    // The unit's report: what it received, and whether its flash equals the images built in.
    std::string Verdict() const;

  private:
    explicit SimulatedLink(const std::string& name, sim::Options options)
        : m_unit(name, std::move(options)) {}

    sim::CVirtualSimUnit m_unit;
};

}  // namespace cli
