/*
 * Implements --all. It takes the device names from a test's simulated-units variable, or else from
 * the MIDI system through an engine. It keeps each instance whose MIDI IN and MIDI OUT are both
 * pre-selected and gives one account per unit to UnitCopies, which runs one copy per unit. SIGINT
 * and SIGTERM only set a flag that the copies' runner watches. On a terminal, the runner's
 * callback redraws one live line per unit; otherwise each unit's own view writes prefixed plain
 * lines or JSON lines. The run ends with a JSON result line or a summary table, then the other
 * output the copies printed, and returns the combined exit status.
 */
#include "cli/all_units.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/json_view.h"
#include "cli/midi_system_text.h"
#include "cli/plain_view.h"
#include "cli/unit_copies.h"
#include "cli/unit_table.h"
#include "engine/port_discovery.h"
#include "engine/updater_engine.h"
#include "platform/terminal.h"
#include "resources/build_info.h"

namespace cli {

namespace {

// Instances 1 to this number are each tried for a unit.
constexpr int kInstances = 20;
// Tests only: this many simulated units, one inside each copy (--simulate), instead of the
// units the MIDI system has; the second variable gives them faults (--simulate=FAULTS).
constexpr const char* kSimulatedUnitsVariable = "RX300_TEST_ALL_SIMULATED";
constexpr const char* kSimulatedFaultsVariable = "RX300_TEST_ALL_FAULTS";

std::atomic<bool> g_stop{false};

// The handler only stores the flag; all stopping is done by the code that reads it.
void OnStopSignal(int) {
    g_stop.store(true);
}

// The simulated units a test asked for: the names instances 1 to N pre-select.
int SimulatedUnits(DeviceList* devices) {
    const char* value = std::getenv(kSimulatedUnitsVariable);
    // An absent, unreadable or out-of-range value gives 0, so, for example, "25" means that real
    // MIDI devices are used.
    const long count = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
    if (count < 1 || count > kInstances) {
        return 0;
    }
    devices->system = "simulated units, one in each copy of the program";
    for (int instance = 1; instance <= static_cast<int>(count); ++instance) {
        // The same name goes into both lists, so each simulated instance finds its name among
        // inputs and outputs alike.
        const std::string name = rx::CandidateNames(instance)[2];
        devices->inputs.push_back(name);
        devices->outputs.push_back(name);
    }
    return static_cast<int>(count);
}

}  // namespace

std::vector<UnitPorts> FindUnits(const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs) {
    std::vector<UnitPorts> units;
    // An instance that pre-selects only one direction is skipped without notice.
    for (int instance = 1; instance <= kInstances; ++instance) {
        const int in = rx::PreselectedDevice(inputs, instance);
        const int out = rx::PreselectedDevice(outputs, instance);
        if (in >= 0 && out >= 0) {
            units.push_back({instance, in, inputs[in], out, outputs[out], {}});
        }
    }
    return units;
}

int RunAll(const Options& options) {
    DeviceList devices;
    std::vector<std::string> extraArgs;
    // With simulated units, each copy is given --simulate, with the faults attached when the
    // second variable is set.
    if (SimulatedUnits(&devices) > 0) {
        const char* faults = std::getenv(kSimulatedFaultsVariable);
        extraArgs.push_back(faults != nullptr ? std::string("--simulate=") + faults : "--simulate");
    } else {
        // The engine serves only to list device names; its observer ignores every event.
        rx::NullRunObserver observer;
        CUpdaterEngine engine(observer);
        devices.inputs = engine.DeviceNames(true);
        devices.outputs = engine.DeviceNames(false);
        devices.system = DescribeMidiSystem(GatherMidiSystemFacts(false));
    }
    const std::vector<UnitPorts> found = FindUnits(devices.inputs, devices.outputs);

    std::unique_ptr<RunView> header;
    if (options.json) {
        header = std::make_unique<JsonView>(stdout, stderr);
    } else {
        header = std::make_unique<PlainView>(stdout, stderr);
    }
    // With no unit found, the header view reports the devices seen and no copy is started.
    if (found.empty()) {
        header->Devices(devices);
        header->NoDevice({"no unit found for instances 1 to " + std::to_string(kInstances)},
                         devices.system);
        return kExitNoDevice;
    }
    // Live lines are used only for plain output going to a terminal.
    const bool live = !options.json && platform::IsTerminal(platform::StandardStream::Output);
    if (!options.json) {
        header->Program(rx::FirmwareImagesLine());
        for (const UnitPorts& unit : found) {
            std::printf("unit %d: MIDI IN %d \"%s\", MIDI OUT %d \"%s\"\n", unit.instance, unit.in,
                        unit.inName.c_str(), unit.out, unit.outName.c_str());
        }
        std::fflush(stdout);
    }

    std::vector<std::unique_ptr<UnitAccount>> units;
    for (const UnitPorts& unit : found) {
        // Stays empty when live, because the redrawn unit lines show these units instead.
        std::unique_ptr<RunView> view;
        if (options.json) {
            // Its events as they come, told apart by the unit's number; failures are in them.
            view = std::make_unique<JsonView>(stdout, nullptr, unit.instance);
        } else if (!live) {
            view = std::make_unique<PlainView>(stdout, stderr,
                                               "unit " + std::to_string(unit.instance) + ": ");
        }
        units.push_back(std::make_unique<UnitAccount>(unit, std::move(view), options.json));
    }

    // Installed just before the copies start; a signal that arrives earlier still has its default
    // effect.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    UnitCopies copies(std::move(units), extraArgs);
    UnitLines lines(stdout, platform::TerminalColumns(platform::StandardStream::Output));
    // The callback passes `now` on to Draw and draws nothing unless the output is live.
    copies.Run(g_stop, [&](bool now) {
        if (live) {
            lines.Draw(copies.Units(), now);
        }
    });

    const std::vector<const UnitAccount*> ended = copies.Units();
    if (options.json) {
        // A unit counts as completed only when its exit status is 0.
        int completed = 0;
        for (const UnitAccount* u : ended) {
            completed += u->ExitStatus() == 0 ? 1 : 0;
        }
        JsonLine line;
        line["event"] = "all-result";
        line["units"] = ended.size();
        line["completed"] = completed;
        line["exit"] = AllExitStatus(ended);
        std::printf("%s\n", JsonText(line).c_str());
    } else {
        std::printf("%s", SummaryTable(ended).c_str());
    }
    std::fflush(stdout);
    // What a copy said beside its events: why it found no device, a crash, a refusal of its
    // command line.
    for (const std::string& line : copies.OtherSaid()) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // Shown when a stop was passed on to the copies, because a unit that was cut off mid-update is
    // left partly written.
    if (copies.StopSent()) {
        std::fprintf(stderr,
                     "rx300-updater-cli: interrupted; a unit whose update did not complete "
                     "has its flash not fully written, run the update again\n");
    }
    // The same status that the JSON result line reports as "exit".
    return AllExitStatus(ended);
}

}  // namespace cli
