// rx300-updater-cli: one firmware update without a window, for benches, headless machines and
// hardware tests. Same engine, texts and log as the window.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/all_units.h"
#include "cli/event_lines.h"
#include "cli/exit_codes.h"
#include "cli/json_view.h"
#include "cli/live_view.h"
#include "cli/midi_system_text.h"
#include "cli/options.h"
#include "cli/plain_view.h"
#include "cli/round_trip.h"
#include "cli/row_tracker.h"
#include "cli/simulated_link.h"
#include "engine/outcome_table.h"
#include "engine/port_discovery.h"
#include "engine/updater_engine.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/midi_system.h"
#include "platform/terminal.h"
#include "resources/build_info.h"
#include "resources/embedded_resources.h"

namespace {

// Set by the signal handler and by the stdin watcher, read by the wait loop; atomic because it is
// written outside the main flow.
std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted.store(true);
}

// A copy that --all started: its events go to the parent, a line each.
class EventWriter : public rx::IRunObserver {
  public:
    // With options.events the engine's events bypass the view, each sent as one flushed line on
    // stdout.
    void OnRunEvent(const rx::RunEvent& event) override {
        const std::string line = cli::EventLine(event);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
};

// A device number, or the position of the device with exactly this name; -1 when neither.
int FindDevice(const std::string& port, const std::vector<std::string>& names) {
    // An exact name match wins over a number, so a device named "1" is chosen by name. A number
    // must be below the device count; strtol saturates on very long digit strings, which then fail
    // that check.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == port) {
            return static_cast<int>(i);
        }
    }
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
        const long number = std::strtol(port.c_str(), nullptr, 10);
        if (number < static_cast<long>(names.size())) {
            return static_cast<int>(number);
        }
    }
    return -1;
}

// The device to use, or -1 with the reason in `missing`.
int Select(const char* title, const std::string& requested, const std::vector<std::string>& names,
           int instance, std::string* missing) {
    // A requested name or number is looked up; with none, rx::PreselectedDevice picks by instance.
    // `missing` is written only on failure.
    int device = -1;
    if (!requested.empty()) {
        device = FindDevice(requested, names);
        if (device < 0) {
            *missing = std::string("no ") + title + " device \"" + requested + "\"";
        }
    } else {
        device = rx::PreselectedDevice(names, instance);
        if (device < 0) {
            *missing = std::string("no ") + title + " device of the unit found for instance " +
                       std::to_string(instance);
        }
    }
    return device;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
    // The pointers in words point into arguments, which must outlive the parse.
    std::vector<const char*> words;
    for (const std::string& argument : arguments) {
        words.push_back(argument.c_str());
    }
    const cli::ParsedCommandLine parsed =
        cli::ParseCommandLine(static_cast<int>(words.size()), words.data());
    // Without options the parser's prepared stdout and stderr text and its exit code are passed on
    // as they are.
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exitCode;
    }
    const cli::Options& options = *parsed.options;
    if (options.all) {
        return cli::RunAll(options);
    }
    const int instance = options.instance;

    std::unique_ptr<cli::SimulatedLink> simulated;
    if (options.simulate) {
        // Only the simulated unit's devices: no MIDI system is probed.
        platform::SetMidiSystemChoice(platform::MidiSystemChoice::None);
        // Created before the device lists are read below.
        simulated = cli::SimulatedLink::Create(rx::CandidateNames(instance)[2], options.faults);
    }

    std::unique_ptr<cli::RunView> view;
    // JSON lines for options.json and options.events; otherwise a terminal gets the redrawn line
    // and anything else the plain view.
    if (options.json || options.events) {
        view = std::make_unique<cli::JsonView>(stdout, stderr);
    } else if (platform::IsTerminal(platform::StandardStream::Output)) {
        view = std::make_unique<cli::LiveView>(stdout, stderr);
    } else {
        view = std::make_unique<cli::PlainView>(stdout, stderr);
    }
    cli::RowTracker tracker(*view);
    EventWriter writer;
    // With options.events the engine reports to the EventWriter, otherwise to the tracker that
    // feeds the view; calls made from main go to the view either way.
    CUpdaterEngine engine(options.events ? static_cast<rx::IRunObserver&>(writer) : tracker);

    cli::DeviceList devices;
    devices.inputs = engine.DeviceNames(true);
    devices.outputs = engine.DeviceNames(false);
    devices.system = cli::DescribeMidiSystem(cli::GatherMidiSystemFacts(options.simulate));
    const auto& inputs = devices.inputs;
    const auto& outputs = devices.outputs;
    if (options.list) {
        // options.list shows the devices with their preselection and exits with kExitCompleted,
        // before the firmware line and any selection.
        devices.inSelected = rx::PreselectedDevice(inputs, instance);
        devices.outSelected = rx::PreselectedDevice(outputs, instance);
        view->Devices(devices);
        return cli::kExitCompleted;
    }

    // First, so that a log of the run shows what it would write into the unit.
    view->Program(rx::FirmwareImagesLine());

    // One slot per direction; empty slots are erased below, so a run missing only the OUT device
    // reports one reason.
    std::vector<std::string> missing(2);
    const int inDevice = Select("MIDI IN", options.inPort, inputs, instance, &missing[0]);
    const int outDevice = Select("MIDI OUT", options.outPort, outputs, instance, &missing[1]);
    if (inDevice < 0 || outDevice < 0) {
        std::erase(missing, std::string());
        devices.inSelected = inDevice;
        devices.outSelected = outDevice;
        view->Devices(devices);
        view->NoDevice(missing, devices.system);
        return cli::kExitNoDevice;
    }
    cli::UnitPorts ports;
    ports.instance = instance;
    ports.in = inDevice;
    ports.inName = inputs[inDevice];
    ports.out = outDevice;
    ports.outName = outputs[outDevice];
    ports.system = devices.system;
    view->UnitFound(ports);

    // Handlers are installed only once both devices are chosen, just before the run.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Its parent stopped the run, or died.
    if (options.events && !platform::WatchStdinForClose([] { g_interrupted.store(true); })) {
        std::fprintf(stderr, "rx300-updater-cli: cannot watch stdin; not starting the update\n");
        return rx::kExitOtherFailure;
    }

    engine.Initialise();
    rx::RunOutcome outcome = engine.Execute(inDevice, outDevice);
    // Any other result means the run ended at once and needs no waiting.
    if (outcome == rx::RunOutcome::kStarted) {
        // Waits in 50 ms slices, checking the flag between them; on an interrupt Shutdown stops
        // the run and the outcome is read afterwards.
        while (!engine.WaitForRunEnd(50)) {
            if (g_interrupted.load()) {
                engine.Shutdown();
                break;
            }
        }
        outcome = engine.LastOutcome();
    }
    // Runs on every path, including after an interrupt.
    engine.Shutdown();
    if (outcome == rx::RunOutcome::kClosed) {
        std::fprintf(stderr,
                     "rx300-updater-cli: interrupted; the unit's flash is not fully written, "
                     "run the update again\n");
    }
    if (simulated) {
        // A simulated run ends with the simulated unit's verdict.
        view->SimulatedUnit(simulated->Verdict());
    }
    if (options.timing) {
        std::fprintf(stderr, "%s\n", cli::RoundTripLine(engine.Book()).c_str());
    }
    // The exit status comes from the outcome alone, whichever view was used.
    return cli::ExitCodeFor(outcome);
}
