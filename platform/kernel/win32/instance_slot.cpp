#include "platform/instance_slot.h"

#include "platform/kernel/win32/win32_calls.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

// Windows' own named mutexes, in the session's namespace: every copy of the program, whoever
// started it, sees the same names, and a mutex goes away with the last process that has it open.
HANDLE CreateMutexA(void*, BOOL, const char* name) {
    bool existed = false;
    std::uint32_t error = 0;
    HANDLE mutex = platform::win32::CreateNamedMutex(name, &existed, &error);
    t_lastError = mutex == nullptr ? error : existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return mutex;
}

DWORD GetLastError() {
    return t_lastError;
}

BOOL CloseHandle(HANDLE handle) {
    return handle != nullptr && platform::win32::CloseKernelHandle(handle) ? 1 : 0;
}
