// Calls into a MIDI system that may hang (a stalled or vanished JACK server, a sequencer whose
// reader stopped reading) are made on a thread of their own, so the caller waits a bounded time.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// How long a send or a close may take before the caller gives up on it.
inline constexpr std::chrono::milliseconds kMidiSystemLimit{2000};
// How long opening a client of the MIDI system may take: a server on a busy machine takes a
// while to add a client to its graph, and a false "cannot open" is worse than a wait.
inline constexpr std::chrono::milliseconds kMidiSystemOpenLimit{5000};

// Runs `work` on a new thread and waits up to `limit` for it. True when it finished in time.
// When it is late the caller goes on and `work` finishes whenever it can; `orphaned` then runs
// right after it, on that thread, to dispose of what the caller no longer takes.
bool RunBounded(std::chrono::milliseconds limit, std::function<void()> work,
                std::function<void()> orphaned = {});

}  // namespace platform
