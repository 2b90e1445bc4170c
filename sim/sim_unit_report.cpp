// The simulated unit's report, the one that rx300-sim, --simulate and the fault campaign print.
#include <cstdio>

#include "sim/sim_unit.h"

namespace sim {

namespace {

using Verdicts = std::array<std::optional<RegionVerdict>, std::size(kRegions)>;

// By FlashVerdict.
constexpr std::string_view kVerdictNames[] = {"verified", "differs", "not checked"};

// Formats `value` as "0x" and at least `digits` upper-case hex digits, zero-padded: Hex(0x40000,
// 6) gives "0x040000" and Hex(0x3FD000, 6) gives "0x3FD000". Sixteen bytes hold "0x", up to eight
// digits and the terminator.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A region is checked only when its image is present and not empty; otherwise its slot stays empty
// and the report shows it as "not checked". Images past the count of kRegions are ignored.
Verdicts CheckRegions(const CSimUnit& unit, RegionImages images) {
    Verdicts verdicts;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (i < images.size() && !images[i].empty()) {
            verdicts[i] = unit.CheckRegion(kRegions[i], images[i]);
        }
    }
    return verdicts;
}

// One checked region that differs makes the whole flash differ, even if others were not checked.
// "Verified" needs all three checked and equal: region 0 equal, region 1 missing and region 2
// equal give kNotChecked.
FlashVerdict Overall(const Verdicts& verdicts) {
    bool checked = true;
    for (const std::optional<RegionVerdict>& verdict : verdicts) {
        if (verdict && !verdict->equal) return FlashVerdict::kDiffers;
        checked = checked && verdict.has_value();
    }
    return checked ? FlashVerdict::kVerified : FlashVerdict::kNotChecked;
}

// Only kinds received at least once are listed, in the order of Kind, each with its count after a
// comma. A record with nothing received gives "received: nothing".
std::string Received(const Record& record) {
    std::string text = "received:";
    bool any = false;
    for (std::size_t k = 0; k < kKindCount; ++k) {
        if (record.received[k] == 0) continue;
        text += std::string(any ? ", " : " ") + std::string(KindName(static_cast<Kind>(k))) + " " +
                std::to_string(record.received[k]);
        any = true;
    }
    return text + (any ? "\n" : " nothing\n");
}

// Status codes are listed in the order the host sent them, in decimal; the family byte is shown in
// hex.
std::string HostAnswers(const Record& record) {
    std::string text = "host status answers:";
    for (std::size_t i = 0; i < record.hostStatusCodes.size(); ++i) {
        text += (i == 0 ? " " : ", ") + std::to_string(record.hostStatusCodes[i]);
    }
    if (record.hostStatusCodes.empty()) text += " none";
    text += "\nhost identity reply: ";
    text += record.hostIdentityFamily ? Hex(*record.hostIdentityFamily, 2) : "none";
    return text + "\n";
}

// Model bytes come out in ascending order, because std::map keeps its keys sorted. The
// lost-message line appears only when something was lost; the count from the unit is the total
// minus the count to the unit.
std::string Counters(const Record& record) {
    std::string text = "model bytes:";
    for (const auto& [model, count] : record.modelBytes) {
        text += " " + Hex(model, 2) + " (" + std::to_string(count) + ")";
    }
    if (record.modelBytes.empty()) text += " none";
    text += "\nretries: " + std::to_string(record.Retries()) + " (write blocks " +
            std::to_string(record.blockRetries) + ", erase rows " +
            std::to_string(record.eraseRetries) + ")";
    text += "\ncrc errors: " + std::to_string(record.crcErrors);
    text += "\nflash write errors: " + std::to_string(record.flashErrors);
    if (!record.lost.empty()) {
        std::int64_t toUnit = 0;
        for (const LostMessage& lost : record.lost) toUnit += lost.toUnit ? 1 : 0;
        text += "\nlost on the link: " + std::to_string(toUnit) + " to the unit, " +
                std::to_string(static_cast<std::int64_t>(record.lost.size()) - toUnit) + " from it";
    }
    return text + "\n";
}

// The size mismatch is tested only after `equal`, so it can only explain a region that is not
// equal. kVerdictNames is indexed by the FlashVerdict value, so the two must stay in the same
// order.
std::string Flash(const Verdicts& verdicts, RegionImages images) {
    std::string text;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const Region& region = kRegions[i];
        text += "region " + Hex(region.address, 6) + " +" + Hex(region.length, 6) + " (" +
                std::to_string(region.imageId) + "): ";
        const std::optional<RegionVerdict>& verdict = verdicts[i];
        if (!verdict) {
            text += "not checked\n";
        } else if (verdict->equal) {
            text += "equal\n";
        } else if (verdict->sizeMismatch) {
            text += "image is " + std::to_string(images[i].size()) + " bytes, region " +
                    std::to_string(region.length) + "\n";
        } else {
            text += "differs from " + Hex(verdict->firstDifference, 6) + "\n";
        }
    }
    return text + "flash: " + std::string(kVerdictNames[static_cast<int>(Overall(verdicts))]) +
           "\n";
}

}  // namespace

// This shares CheckRegions and Overall with Summary, so the verdict it returns matches the
// report's last line.
FlashVerdict CSimUnit::CheckFlash(RegionImages images) const {
    return Overall(CheckRegions(*this, images));
}

// A single GetRecord copy feeds every part of the report, so all the counts come from one moment
// while the unit's thread goes on.
std::string CSimUnit::Summary(RegionImages images, ReportDetail detail) const {
    const Record record = GetRecord();
    std::string text = Received(record);
    if (detail == ReportDetail::kWithHostAnswers) text += HostAnswers(record);
    return text + Counters(record) + Flash(CheckRegions(*this, images), images);
}

}  // namespace sim
