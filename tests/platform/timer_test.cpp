/*
 * Exercises the multimedia timer calls that platform/timer.h provides: periodic events, killing
 * them from outside and inside a tick, dozing and nudging, period requests and capabilities.
 * TickLog counts ticks under a mutex, lets a test wait for a count and records two faults:
 * overlapping ticks and ticks after a kill. Tests that need slow, blocking or self-killing ticks
 * derive their own Proc from it. LetAnotherTimerTick uses a second event as a clock, so waiting
 * for its ticks gives a stray tick of the event under test time to show, without a fixed sleep.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts ticks and lets a test wait for a number of them.
struct TickLog {
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    // `inside` and `overlapped` catch two ticks of one log running at once; `killed` is set by the
    // test after a kill, and `tickAfterKill` notes any tick that starts after that.
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> tickAfterKill{false};
    std::atomic<bool> killed{false};

    void Tick() {
        // exchange returns the previous value, so true means another Tick of this log has not yet
        // left.
        if (inside.exchange(true)) {
            overlapped = true;
        }
        if (killed) {
            tickAfterKill = true;
        }
        {
            std::lock_guard lock(mutex);
            ++ticks;
        }
        ticked.notify_all();
        inside = false;
    }

    bool WaitFor(int count) {
        std::unique_lock lock(mutex);
        // Bounded at 10 s so a timer that stops ticking fails the test instead of hanging it.
        return ticked.wait_for(lock, 10s, [&] { return ticks >= count; });
    }

    int Ticks() {
        std::lock_guard lock(mutex);
        return ticks;
    }

    // The user word carries the TickLog pointer; derived logs declare their own Proc, which hides
    // this one.
    static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        reinterpret_cast<TickLog*>(user)->Tick();
    }
};

// Waits until another event has ticked `count` times: time enough for a stray tick to show.
void LetAnotherTimerTick(int count) {
    TickLog witness;
    const UINT id =
        timeSetEvent(1, 1, &TickLog::Proc, reinterpret_cast<DWORD_PTR>(&witness), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(witness.WaitFor(count));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
}

TEST(Timer, PeriodicEventTicksWithoutOverlapEvenWhenTicksOverrun) {
    struct Slow : TickLog {
        static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* self = reinterpret_cast<Slow*>(user);
            // Every fourth tick outlasts several periods.
            if (self->Ticks() % 4 == 0) {
                std::this_thread::sleep_for(3ms);
            }
            self->Tick();
        }
    } log;
    const UINT id =
        timeSetEvent(1, 1, &Slow::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(log.WaitFor(40));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Stays false only if the timer never starts a tick while the previous one is still running.
    EXPECT_FALSE(log.overlapped);
}

TEST(Timer, NoTickStartsOnceKillHasReturned) {
    TickLog log;
    const UINT id =
        timeSetEvent(1, 1, &TickLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.WaitFor(3));
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Set only after the kill has returned, so any Tick that sees it began after the kill.
    log.killed = true;
    const int ticks = log.Ticks();
    LetAnotherTimerTick(20);
    EXPECT_FALSE(log.tickAfterKill);
    EXPECT_EQ(log.Ticks(), ticks);
    // The id is no longer valid, so a second kill fails.
    EXPECT_NE(timeKillEvent(id), TIMERR_NOERROR) << "an event is killed once";
}

TEST(Timer, ADozingEventTicksOnlyWhenNudgedUntilItsPeriodComesBack) {
    TickLog log;
    const UINT id =
        timeSetEvent(1, 1, &TickLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.WaitFor(3));
    // The longest idle gap there is: within this test only nudges may tick it.
    EXPECT_EQ(timeDozeEvent(id, platform::timer::kPeriodMax + 1), MMSYSERR_INVALPARAM);
    ASSERT_EQ(timeDozeEvent(id, platform::timer::kPeriodMax), TIMERR_NOERROR);
    LetAnotherTimerTick(3);  // a tick begun before the doze may still end
    const int dozing = log.Ticks();
    LetAnotherTimerTick(30);
    EXPECT_EQ(log.Ticks(), dozing) << "ticks on its period while dozing";

    ASSERT_EQ(timeNudgeEvent(id), TIMERR_NOERROR);
    // A nudge makes the dozing event tick once, out of turn.
    EXPECT_TRUE(log.WaitFor(dozing + 1));
    LetAnotherTimerTick(30);
    EXPECT_EQ(log.Ticks(), dozing + 1) << "one nudge, one tick";

    // A doze of 0 gives the event its 1 ms period back.
    ASSERT_EQ(timeDozeEvent(id, 0), TIMERR_NOERROR);
    EXPECT_TRUE(log.WaitFor(dozing + 10)) << "the period did not come back";
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(log.overlapped);
    EXPECT_NE(timeDozeEvent(id, 0), TIMERR_NOERROR) << "no such event any more";
}

TEST(Timer, KillWaitsForTheRunningTickToFinish) {
    struct Blocking {
        std::atomic<bool> entered{false};
        std::atomic<bool> killing{false};
        std::atomic<bool> finished{false};
        static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* self = reinterpret_cast<Blocking*>(user);
            // Ticks after the first one return at once, so only the first blocks.
            if (self->finished) {
                return;
            }
            self->entered = true;
            const auto deadline = Clock::now() + 10s;
            // Bounded at 10 s so a kill that never comes cannot hang the test.
            while (!self->killing && Clock::now() < deadline) {
                std::this_thread::yield();
            }
            // Stay inside well after the kill has begun; a kill that does not wait returns now.
            std::this_thread::sleep_for(20ms);
            self->finished = true;
        }
    } tick;
    const UINT id =
        timeSetEvent(1, 1, &Blocking::Proc, reinterpret_cast<DWORD_PTR>(&tick), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    const auto deadline = Clock::now() + 10s;
    while (!tick.entered && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(tick.entered);
    tick.killing = true;
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // The tick sets `finished` only after its 20 ms sleep, so it is true here only if the kill
    // waited for it.
    EXPECT_TRUE(tick.finished);
}

TEST(Timer, KillFromInsideTheTickEndsTheEventWithoutDeadlock) {
    struct SelfKilling : TickLog {
        std::atomic<UINT> id{0};
        std::atomic<MMRESULT> killResult{~0u};
        static void CALLBACK Proc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* self = reinterpret_cast<SelfKilling*>(user);
            self->Tick();
            // The third tick kills its own event; that kill must return without waiting for the
            // tick that made it.
            if (self->Ticks() == 3) {
                self->killResult = timeKillEvent(timerId);
                self->killed = true;
            }
        }
    } log;
    const UINT id =
        timeSetEvent(1, 1, &SelfKilling::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.WaitFor(3));
    LetAnotherTimerTick(20);
    EXPECT_EQ(log.killResult, TIMERR_NOERROR);
    // The count stays at the third tick, the one that killed the event.
    EXPECT_EQ(log.Ticks(), 3);
    EXPECT_FALSE(log.tickAfterKill);
}

TEST(Timer, RefusedEventsGetNoId) {
    TickLog log;
    const auto user = reinterpret_cast<DWORD_PTR>(&log);
    struct Case {
        const char* what;
        UINT period;
        LPTIMECALLBACK callback;
        UINT flags;
    };
    const Case cases[] = {
        {"period 0", 0, &TickLog::Proc, TIME_PERIODIC},
        {"no callback", 1, nullptr, TIME_PERIODIC},
        {"unknown flags", 1, &TickLog::Proc, 0x8000},
        {"period above the maximum", platform::timer::kPeriodMax + 1, &TickLog::Proc,
         TIME_PERIODIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timeSetEvent(c.period, 1, c.callback, user, c.flags), 0u);
    }
    // No event has id 0, as the refusals above show, so killing it fails.
    EXPECT_NE(timeKillEvent(0), TIMERR_NOERROR);
}

TEST(Timer, PeriodRequestsAreCountedPerValue) {
    // The process may already hold requests, so counts are checked relative to this.
    const int before = TimerPeriodRequestsHeld();
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
    EXPECT_EQ(TimerPeriodRequestsHeld(), before + 3);
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
    // Each value is counted on its own: 5 was begun once, so a second end for it fails while the
    // two requests for 1 stay.
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO) << "5 was requested once";
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(TimerPeriodRequestsHeld(), before);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);
    // Period 0 is refused and adds nothing to the count.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(TimerPeriodRequestsHeld(), before);
}

TEST(Timer, CapabilitiesNameTheFinestPeriod) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);

    TIMECAPS shortCaps;
    // Filled with 0xFF so that a field set to zero shows the call wrote it.
    std::memset(&shortCaps, 0xFF, sizeof shortCaps);
    // 4 bytes is shorter than TIMECAPS, so the call fails, but it still zeroes the room it was
    // given, which covers wPeriodMin.
    EXPECT_NE(timeGetDevCaps(&shortCaps, 4), TIMERR_NOERROR);
    EXPECT_EQ(shortCaps.wPeriodMin, 0u) << "what the caller gave room for is zeroed";
}

}  // namespace
