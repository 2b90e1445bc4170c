// --version of every program: its name and version, then which firmware images it carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/build_info.h"
#include "tests/e2e/child_process.h"

namespace {

using namespace std::chrono_literals;

// A program's name as it prints it, and the path it is started from.
struct Program {
    const char* name;
    const char* path;
};

TEST(Version, EachProgramSaysItsVersionAndItsFirmwareImages) {
    // RX300_CLI and RX300_SIM give the two programs' paths; the windowed updater is checked only
    // where RX300_UPDATER is defined.
    std::vector<Program> programs = {{"rx300-updater-cli", RX300_CLI}, {"rx300-sim", RX300_SIM}};
#ifdef RX300_UPDATER
    programs.push_back({"rx300-updater", RX300_UPDATER});
#endif
    for (const Program& program : programs) {
        CChildProcess child;
        std::string error;
        // No display and no MIDI system: --version needs neither.
        CChildProcess::Launch launch{program.path, {"--version"}, "", {{"RX300_MIDI", "virtual"}}};
        // Each display variable is given an empty value, so the child has no display from the
        // test's environment.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            launch.env[display] = "";
        }
        ASSERT_TRUE(child.Start(launch, &error)) << error;
        const auto end = child.WaitForEnd(60s);
        ASSERT_TRUE(end && end->exited) << Describe(child, program.name);
        EXPECT_EQ(end->exitCode, 0) << Describe(child, program.name);
        // The whole of stdout must match: name, project version, the fixed tag, then the firmware
        // images line.
        EXPECT_EQ(child.Stdout(), std::string(program.name) + " " + RX300_PROJECT_VERSION +
                                      " (TAVO RX-300 v3.10 Updater)\n" + rx::FirmwareImagesLine() +
                                      "\n");
        // A build carrying test images must also say so.
        if (rx::CarriesTestImages()) {
            EXPECT_THAT(
                child.Stdout(),
                testing::HasSubstr("Firmware images: test images (not the unit's firmware)"))
                << program.name;
        }
    }
}

}  // namespace
