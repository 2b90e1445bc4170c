/*
 * Builds a simulated unit that applies the given faults. Its verdict gathers the embedded image of
 * each simulated region, in region order, and has the unit compare what ended up in its flash
 * against those images.
 */
#include "cli/simulated_link.h"

#include <array>
#include <span>

#include "resources/embedded_resources.h"

namespace cli {

std::unique_ptr<SimulatedLink> SimulatedLink::Create(const std::string& name,
                                                     const sim::Faults& faults) {
    sim::Options options;
    options.faults = faults;
    return std::unique_ptr<SimulatedLink>(new SimulatedLink(name, std::move(options)));
}

std::string SimulatedLink::Verdict() const {
    // Slot i holds the image of region i, so the summary can pair each region with its image by
    // position.
    std::array<std::span<const std::uint8_t>, std::size(sim::kRegions)> images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = rx::EmbeddedImage(sim::kRegions[i].imageId);
    }
    return m_unit.Unit().Summary(images);
}

}  // namespace cli
