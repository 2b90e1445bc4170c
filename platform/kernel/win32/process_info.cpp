/*
 * Returns the current process's ID through win32_calls.
 */
#include "platform/process_info.h"

#include "platform/kernel/win32/win32_calls.h"

namespace platform {

unsigned long ProcessId() {
    return win32::ProcessId();
}

}  // namespace platform
