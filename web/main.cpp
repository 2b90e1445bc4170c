// The updater in a web page: the window's program over Web MIDI, started by web/page.js with
// the page's options as arguments: --simulate[=FAULTS] puts the simulated unit inside the page
// in place of the browser's MIDI devices, --allow-test-images lets a build of test images write
// them into a unit outside the page, as RX300_ALLOW_TEST_IMAGES=1 does elsewhere, and
// --slot=NAME is the instance slot that the page holds (empty: none was free).
#include <emscripten.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "app/tarn_updator_app.h"
#include "platform/kernel/web/page_slot.h"
#include "platform/midi_system.h"
#include "resources/embedded_resources.h"
#include "sim/virtual_sim_unit.h"

CTarnUpdatorApp theApp;

namespace {

std::mutex g_unitMutex;  // the simulated unit's existence, against the page's verdict calls
std::unique_ptr<sim::CVirtualSimUnit> g_unit;
std::string g_verdict;

}  // namespace

// The simulated unit's report on what the update left in its flash; empty without one. Called
// by the page between runs; the text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* rx_sim_verdict() {
    std::lock_guard lock(g_unitMutex);
    if (!g_unit) {
        return "";
    }
    std::array<std::span<const std::uint8_t>, std::size(sim::kRegions)> images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = rx::EmbeddedImage(sim::kRegions[i].imageId);
    }
    g_verdict = g_unit->Unit().Summary(images);
    return g_verdict.c_str();
}

int main(int argc, char** argv) {
    bool simulate = false;
    sim::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--slot=", 7) == 0) {
            platform::SetPageSlot(argv[i] + 7);
        } else if (std::strcmp(argv[i], "--allow-test-images") == 0) {
            ::setenv("RX300_ALLOW_TEST_IMAGES", "1", 1);
        } else if (std::strncmp(argv[i], "--simulate", 10) == 0) {
            simulate = true;
            if (argv[i][10] == '=') {
                std::string error;
                if (!sim::ParseFaults(argv[i] + 11, &options.faults, &error)) {
                    std::fprintf(stderr, "simulate: %s\n", error.c_str());
                    return 2;
                }
            }
        }
    }
    if (simulate) {
        // Only the simulated unit's devices: the browser's MIDI is never asked.
        platform::SetMidiSystemChoice(platform::MidiSystemChoice::None);
        std::lock_guard lock(g_unitMutex);
        g_unit = std::make_unique<sim::CVirtualSimUnit>(sim::kDefaultDeviceName, options);
    }
    const int status = AfxWinMain(argc, argv);
    std::lock_guard lock(g_unitMutex);
    g_unit.reset();
    return status;
}
