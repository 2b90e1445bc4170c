/*
 * Collects one embedded image per region, in the order of sim::kRegions, and lets the unit's own
 * CheckFlash and Summary compare the flash against them. The images are fetched anew on every
 * call.
 */
#include "sim-app/report.h"

#include <array>
#include <span>

#include "resources/embedded_resources.h"

namespace {

std::array<std::span<const std::uint8_t>, std::size(sim::kRegions)> Images() {
    std::array<std::span<const std::uint8_t>, std::size(sim::kRegions)> images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = rx::EmbeddedImage(sim::kRegions[i].imageId);
    }
    return images;
}

}  // namespace

bool FlashVerified(const sim::CSimUnit& unit) {
    return unit.CheckFlash(Images()) == sim::FlashVerdict::kVerified;
}

std::string Report(const sim::CSimUnit& unit) {
    return unit.Summary(Images(), sim::ReportDetail::kWithHostAnswers);
}
