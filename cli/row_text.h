// The words and numbers the text views print for a run: the step tag, the region a row erases or
// writes, and the window's own status texts with the row's figures.
#pragma once

#include <string>
#include <vector>

#include "cli/run_view.h"

namespace cli {

// "[3/7]".
std::string StepTag(int step);
// "0x3FD000 +0x003000", as the simulated unit reports its regions.
std::string Region(const rx::PlanRow& plan, std::int32_t size);
// "Data transmit  26624 / 262144 ": the window's status text, with the bytes acknowledged.
std::string DataTransmit(std::int32_t done, std::int32_t total);
// What the row does: "Erasing Flash memory.  0x0EF000 +0x001000", or Data transmit as above.
std::string Activity(const RowState& row);
// "0.41 s".
std::string Seconds(double seconds);

// "MIDI system: ...", then each list: "MIDI IN devices:", "*  0  NAME" for the selected one.
std::string DeviceListText(const DeviceList& list);

// "rx300-updater-cli: no MIDI IN device ...", a line for each missing device, then "MIDI
// system: ..." on a line of its own.
std::string NoDeviceText(const std::vector<std::string>& missing, const std::string& system);

// The simulated unit's report in three lines, each headed "Simulated unit: ": what it received,
// its counters, and its regions with the verdict on its flash.
std::vector<std::string> SimulatedUnitLines(const std::string& summary);

}  // namespace cli
