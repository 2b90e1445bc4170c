/*
 * Wraps Win32 and winmm calls behind plain types: results come back as bool, fixed-width integers
 * or Handle. CreateNamedMutex reports whether the name already existed. Timer callbacks reach a
 * plain function and context through a heap-allocated target. Appends go only to an existing disk
 * file that is neither a directory nor a reparse point. The console helpers report whether a
 * stream takes escape sequences and how wide its window is.
 */
#include "platform/kernel/win32/win32_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// mmsystem.h needs windows.h first.
#include <mmsystem.h>

namespace platform::win32 {

bool CloseKernelHandle(Handle handle) {
    return ::CloseHandle(handle) != 0;
}

std::uint32_t LastError() {
    return ::GetLastError();
}

Handle CreateNamedMutex(const char* name, bool* alreadyExisted, std::uint32_t* error) {
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name);
    // Read at once, because ERROR_ALREADY_EXISTS is set even when the call succeeds, and any later
    // call could overwrite it.
    const DWORD last = ::GetLastError();
    *error = mutex == nullptr ? last : ERROR_SUCCESS;
    *alreadyExisted = mutex != nullptr && last == ERROR_ALREADY_EXISTS;
    return mutex;
}

Handle CreateKernelEvent(bool manualReset, bool initiallySignalled) {
    return ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE,
                          nullptr);
}

bool SignalKernelEvent(Handle event) {
    return ::SetEvent(event) != 0;
}

bool ResetKernelEvent(Handle event) {
    return ::ResetEvent(event) != 0;
}

bool WaitKernelEvent(Handle event, std::uint32_t timeoutMs) {
    return ::WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

void SleepMs(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

std::uint32_t ProcessId() {
    return ::GetCurrentProcessId();
}

void* HeapAllocate(std::size_t bytes, bool zeroed) {
    return ::HeapAlloc(::GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, bytes);
}

bool HeapRelease(void* memory) {
    return ::HeapFree(::GetProcessHeap(), 0, memory) != 0;
}

bool ModuleResource(const char* type, int id, const void** data, std::uint32_t* size) {
    HMODULE module = ::GetModuleHandleA(nullptr);
    // MAKEINTRESOURCEA puts the integer ID in the pointer form that FindResourceA takes for
    // numeric IDs.
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) {
        return false;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    // A null from either LoadResource or LockResource returns false with data and size left
    // untouched.
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return false;
    }
    *data = bytes;
    *size = ::SizeofResource(module, found);
    return true;
}

namespace {

struct TimerTarget {
    TimerCallback callback;
    void* context;
};

// Runs on winmm's timer thread; dwUser carries the TimerTarget, whose callback gets the timer ID
// and its context.
void CALLBACK TimerTrampoline(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const auto* target = reinterpret_cast<const TimerTarget*>(user);
    target->callback(timerId, target->context);
}

}  // namespace

bool TimerCaps(unsigned* periodMin, unsigned* periodMax) {
    TIMECAPS caps{};
    if (::timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
        return false;
    }
    *periodMin = caps.wPeriodMin;
    *periodMax = caps.wPeriodMax;
    return true;
}

bool TimerBeginPeriod(unsigned period) {
    return ::timeBeginPeriod(period) == TIMERR_NOERROR;
}

bool TimerEndPeriod(unsigned period) {
    return ::timeEndPeriod(period) == TIMERR_NOERROR;
}

unsigned TimerSetEvent(unsigned delay, unsigned resolution, bool periodic, TimerCallback callback,
                       void* context) {
    // The target lives as long as the process: winmm may still hold its address for a
    // callback that races with the kill, and there are few timers over a program's life.
    auto* target = new TimerTarget{callback, context};
    const UINT flags =
        (periodic ? TIME_PERIODIC : TIME_ONESHOT) | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS;
    const MMRESULT id = ::timeSetEvent(delay, resolution, TimerTrampoline,
                                       reinterpret_cast<DWORD_PTR>(target), flags);
    if (id == 0) {
        // Freed only when no timer was made, because only then can winmm hold no copy of its
        // address.
        delete target;
    }
    return id;
}

bool TimerKillEvent(unsigned timerId) {
    return ::timeKillEvent(timerId) == TIMERR_NOERROR;
}

bool AppendToExistingFile(const char* name, const void* data, std::size_t length) {
    // OPEN_EXISTING: a missing file stays missing. Appending keeps each line whole when several
    // copies log into one folder; a link or junction planted in its place is not followed.
    HANDLE file =
        ::CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool written = false;
    // Only a disk file qualifies, so pipes and devices are refused. With
    // FILE_FLAG_OPEN_REPARSE_POINT the handle is to a link itself, which the attribute test then
    // rejects, along with directories.
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
        DWORD done = 0;
        // A short write counts as failure, just as a failed one does.
        written = ::WriteFile(file, data, static_cast<DWORD>(length), &done, nullptr) != 0 &&
                  done == length;
    }
    ::CloseHandle(file);
    return written;
}

bool IsEscapeCapableConsole(int stream) {
    HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        ::GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    // Already enabled gives true at once; otherwise it tries to turn the mode on and reports
    // whether the console accepted it.
    return (mode & kVirtualTerminal) != 0 || ::SetConsoleMode(handle, mode | kVirtualTerminal) != 0;
}

int ConsoleColumns(int stream) {
    HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        ::GetConsoleScreenBufferInfo(handle, &info) == 0) {
        return 0;
    }
    // The window's coordinates are inclusive, so Left 0 and Right 119 give 120 columns; a stream
    // that is not a console gives 0.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace platform::win32
