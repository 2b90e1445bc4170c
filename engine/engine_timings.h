// The waits and pauses of an update run. Production uses the defaults; tests and the fault
// campaign shorten them.
#pragma once

#include "platform/event.h"

struct EngineTimings {
    DWORD identityTimeoutMs = 30000;
    DWORD eraseTimeoutMs = 30000;
    DWORD writeTimeoutMs = 1000;
    DWORD endTimeoutMs = 30000;
    DWORD afterBeginPauseMs = 500;
    DWORD retryPauseMs = 100;
    // What a row's last answer window adds for the answer's own way back to the dispatcher
    // (a Status is 2.2 ms on a MIDI 1.0 wire, plus a period of the MIDI system).
    DWORD answerTravelMs = 10;
    // Tests only: a row's proof waits this long after the last send instead of that send's
    // whole time-out (0), for tests whose time-outs are made endless so that nothing times out.
    DWORD proofWindowMs = 0;
};
