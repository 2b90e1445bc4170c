// The Windows services the kernel layer forwards to, behind plain C++ types. The program's own
// headers declare Windows' names (Sleep, CreateMutexA, FindResourceA...) with types of their
// own, so no file may see both them and <windows.h>: win32_calls.cpp includes <windows.h> for
// the kernel files that implement the program's headers, and they call it through this one.
// (child_process.cpp, which sees none of those headers, includes <windows.h> itself.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::win32 {

using Handle = void*;

// Kernel object handles.
bool CloseKernelHandle(Handle handle);
std::uint32_t LastError();

// A named mutex, created without taking it: `alreadyExisted` tells whether another process had
// made it first. Null with `error` set when it could not be made.
Handle CreateNamedMutex(const char* name, bool* alreadyExisted, std::uint32_t* error);

// Event objects.
Handle CreateKernelEvent(bool manualReset, bool initiallySignalled);
bool SignalKernelEvent(Handle event);
bool ResetKernelEvent(Handle event);
// True when the event was signalled within `timeoutMs` (kWaitForever: no limit).
constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;
bool WaitKernelEvent(Handle event, std::uint32_t timeoutMs);

void SleepMs(std::uint32_t milliseconds);
std::uint32_t ProcessId();

// The process heap.
void* HeapAllocate(std::size_t bytes, bool zeroed);
bool HeapRelease(void* memory);

// Resource `id` of type `type` in the executable: its bytes and size, or false.
bool ModuleResource(const char* type, int id, const void** data, std::uint32_t* size);

// The multimedia timer, with a plain callback: winmm calls back with its own calling convention.
using TimerCallback = void (*)(unsigned timerId, void* context);
bool TimerCaps(unsigned* periodMin, unsigned* periodMax);
bool TimerBeginPeriod(unsigned period);
bool TimerEndPeriod(unsigned period);
// Periodic when `periodic`, else once; a kill waits for a callback in progress (unless called
// from it). 0 on failure.
unsigned TimerSetEvent(unsigned delay, unsigned resolution, bool periodic, TimerCallback callback,
                       void* context);
bool TimerKillEvent(unsigned timerId);

// Appends `length` bytes to the regular file `name` if it exists; never creates it, never
// follows a link or junction, never waits on a pipe.
bool AppendToExistingFile(const char* name, const void* data, std::size_t length);

// Whether the standard output (1) or error (2) stream is a console that understands the
// terminal's escape sequences (turned on here when the console can).
bool IsEscapeCapableConsole(int stream);
// The visible width of that console in columns; 0 when the stream is not a console.
int ConsoleColumns(int stream);

}  // namespace platform::win32
