/*
 * Maps the platform heap and sleep calls onto win32_calls, passing on only the zero-fill bit of
 * the flags.
 */
#include "platform/heap_sleep.h"

#include "platform/kernel/win32/win32_calls.h"

namespace platform {

void* HeapAllocate(DWORD flags, std::size_t bytes) {
    return win32::HeapAllocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

BOOL HeapRelease(void* memory) {
    return win32::HeapRelease(memory) ? 1 : 0;
}

void SleepFor(DWORD milliseconds) {
    win32::SleepMs(milliseconds);
}

}  // namespace platform
