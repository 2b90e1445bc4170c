// The window's shutdown over a JACK server that stopped serving mid-write: the engine the window
// closes runs in this process against rx300-sim, and Shutdown must come back within the bounds
// of a close instead of waiting for the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <future>
#include <memory>
#include <thread>

#include "engine/updater_engine.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/e2e_support.h"
#include "tests/engine/fake_window.h"
#include "tests/platform/jack_server.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUnitName[] = "TAVO RX Series";

int Find(CUpdaterEngine& engine, bool inputs) {
    return engine.FindDevice(inputs, kUnitName);
}

TEST(EngineOverStalledJack, ShutdownReturnsWhileTheServerIsStalled) {
    JackServer server;
    std::string error;
    if (!server.Start(&error)) {
        GTEST_SKIP() << "no private JACK server (jackd -d dummy): " << error;
    }
    // Before the first device query of this process: the devices come from this server.
    ::setenv("RX300_MIDI", "jack", 1);
    ::setenv("RX300_ALLOW_TEST_IMAGES", "1", 1);
    e2e::CTempFolder folder;
    CChildProcess sim;
    CChildProcess::Launch launch;
    launch.program = RX300_SIM_PROGRAM;
    launch.args = {"--name", kUnitName};
    launch.workDir = folder.WorkDir("sim").string();
    launch.env = {{"RX300_MIDI", "jack"},
                  {"JACK_DEFAULT_SERVER", server.Name()},
                  {"JACK_NO_START_SERVER", "1"}};
    ASSERT_TRUE(sim.Start(launch, &error)) << error;
    ASSERT_TRUE(
        sim.WaitForLine([](const std::string& l) { return l.rfind("ready: ", 0) == 0; }, 60s))
        << Describe(sim, "rx300-sim");

    FakeWindow window;
    auto engine = std::make_unique<CUpdaterEngine>(window.Observer());
    engine->Initialise();
    ASSERT_EQ(engine->Execute(Find(*engine, true), Find(*engine, false)), rx::RunOutcome::kStarted);
    const auto writingBy = std::chrono::steady_clock::now() + 120s;
    while (window.Position() < 64 * 1024 && std::chrono::steady_clock::now() < writingBy) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(window.Position(), 64 * 1024) << "the update did not get to its writes";

    server.Signal(SIGSTOP);
    std::this_thread::sleep_for(500ms);
    auto shutdown = std::async(std::launch::async, [&] { engine->Shutdown(); });
    // The bounds allow some 4 s; the rest is room for a loaded machine.
    const bool returned = shutdown.wait_for(60s) == std::future_status::ready;
    server.Signal(SIGCONT);
    EXPECT_TRUE(returned) << "Shutdown still waits on the stalled server";
    shutdown.wait();
    for (const auto& event : window.Events()) {
        EXPECT_EQ(event.find("Version update completed."), std::string::npos) << event;
    }
    sim.Signal(SIGTERM);
    EXPECT_TRUE(sim.WaitForEnd(60s));
}

}  // namespace
