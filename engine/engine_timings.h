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
};
