// rx300-updater-cli: one firmware update without a window, for benches, headless machines and
// hardware tests. Same engine, texts and log as the window.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/round_trip.h"
#include "cli/simulated_link.h"
#include "engine/port_discovery.h"
#include "engine/updater_engine.h"
#include "resources/build_info.h"
#include "resources/embedded_resources.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted.store(true);
}

// A device number, or the position of the device with exactly this name; -1 when neither.
int FindDevice(const std::string& port, const std::vector<std::string>& names) {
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

void PrintDevices(const char* title, const std::vector<std::string>& names, int selected) {
    std::printf("%s devices:\n", title);
    if (names.empty()) {
        std::printf("  (none)\n");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::printf("%c %2zu  %s\n", static_cast<int>(i) == selected ? '*' : ' ', i,
                    names[i].c_str());
    }
}

int Select(const char* title, const std::string& requested, const std::vector<std::string>& names,
           int instance, int* device) {
    if (!requested.empty()) {
        *device = FindDevice(requested, names);
        if (*device < 0) {
            std::fprintf(stderr, "rx300-updater-cli: no %s device \"%s\"\n", title,
                         requested.c_str());
        }
    } else {
        *device = rx::PreselectedDevice(names, instance);
        if (*device < 0) {
            std::fprintf(stderr,
                         "rx300-updater-cli: no %s device of the unit found for instance %d\n",
                         title, instance);
        }
    }
    return *device >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exitCode;
    }
    const cli::Options& options = *parsed.options;
    const int instance = options.instance;

    std::unique_ptr<cli::SimulatedLink> simulated;
    if (options.simulate) {
        // Only the simulated unit's devices: no MIDI system is probed.
        setenv("RX300_MIDI", "virtual", 1);
        simulated = cli::SimulatedLink::Create(rx::CandidateNames(instance)[2], options.faults);
    }

    const bool live = isatty(STDOUT_FILENO) != 0;
    ConsoleWindow window(stdout, stderr, live);
    CUpdaterEngine engine(window);

    const auto inputs = engine.DeviceNames(true);
    const auto outputs = engine.DeviceNames(false);
    if (options.list) {
        PrintDevices("MIDI IN", inputs, rx::PreselectedDevice(inputs, instance));
        PrintDevices("MIDI OUT", outputs, rx::PreselectedDevice(outputs, instance));
        return cli::kExitCompleted;
    }

    // First, so that a log of the run shows what it would write into the unit.
    std::printf("%s\n", rx::FirmwareImagesLine().c_str());
    std::fflush(stdout);

    int inDevice = -1;
    int outDevice = -1;
    const bool inFound = Select("MIDI IN", options.inPort, inputs, instance, &inDevice);
    const bool outFound = Select("MIDI OUT", options.outPort, outputs, instance, &outDevice);
    if (!inFound || !outFound) {
        PrintDevices("MIDI IN", inputs, inDevice);
        PrintDevices("MIDI OUT", outputs, outDevice);
        return cli::kExitNoDevice;
    }
    if (!live) {
        std::printf("MIDI IN %d \"%s\", MIDI OUT %d \"%s\"\n", inDevice, inputs[inDevice].c_str(),
                    outDevice, outputs[outDevice].c_str());
        std::fflush(stdout);
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    engine.Initialise();
    rx::RunOutcome outcome = engine.Execute(inDevice, outDevice);
    if (outcome == rx::RunOutcome::kStarted) {
        while (!engine.WaitForRunEnd(50)) {
            if (g_interrupted.load()) {
                engine.Shutdown();
                break;
            }
        }
        outcome = engine.LastOutcome();
    }
    engine.Shutdown();
    window.Finish();
    if (outcome == rx::RunOutcome::kClosed) {
        std::fprintf(stderr,
                     "rx300-updater-cli: interrupted; the unit's flash is not fully written, "
                     "run the update again\n");
    }
    if (simulated) {
        simulated->PrintVerdict(stdout);
    }
    if (options.timing) {
        std::fprintf(stderr, "%s\n", cli::RoundTripLine(engine.Book()).c_str());
    }
    return cli::ExitCodeFor(outcome);
}
