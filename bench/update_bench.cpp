// A whole update (identity, 4 erases, 486 blocks, End Update) against the simulated unit on a
// virtual device pair: the host's own overhead per update, with no MIDI wire in between.
#include <benchmark/benchmark.h>

#include <atomic>

#include "engine/updater_engine.h"
#include "platform/midi_system.h"
#include "sim/virtual_sim_unit.h"

namespace {

// What the runs told: blocks acknowledged, and blocks written again because a row was in doubt.
class BlockCount : public rx::IRunObserver {
  public:
    void OnRunEvent(const rx::RunEvent& event) override {
        if (event.kind == rx::RunEventKind::kBlockAccepted) {
            ++(event.again ? rewritten : accepted);
        }
    }
    std::atomic<long> accepted{0};
    std::atomic<long> rewritten{0};
};

void BM_WholeUpdateInProcess(benchmark::State& state) {
    platform::SetMidiSystemChoice(platform::MidiSystemChoice::None);
    sim::CVirtualSimUnit unit("TAVO RX Series");
    BlockCount told;
    EngineTimings timings;
    timings.afterBeginPauseMs = 0;  // the fixed pause would only add 500 ms to every figure
    CUpdaterEngine engine(told, timings);
    engine.Initialise();
    // As port discovery does: the device lists are read afresh by the count queries.
    engine.InPort().GetDeviceCount();
    engine.OutPort().GetDeviceCount();
    for (auto _ : state) {
        if (engine.Execute(0, 0) != rx::RunOutcome::kStarted || !engine.WaitForRunEnd() ||
            engine.LastOutcome() != rx::RunOutcome::kCompleted) {
            state.SkipWithError("the update did not complete");
            break;
        }
    }
    // Sends given up as lost, and replies that nothing could own.
    state.counters["losses"] = static_cast<double>(engine.Book().Losses());
    state.counters["anomalies"] = static_cast<double>(engine.Book().Anomalies());
    engine.Shutdown();
    // Per update.
    const double updates = static_cast<double>(state.iterations());
    state.counters["blocks"] = static_cast<double>(told.accepted.load()) / updates;
    state.counters["rewritten"] = static_cast<double>(told.rewritten.load()) / updates;
}
BENCHMARK(BM_WholeUpdateInProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
