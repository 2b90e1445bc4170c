/*
 * Defines each free function of mmsystem.h as a one-line forward to the active IMmSystem: the one
 * installed by SetMmSystemForTesting, otherwise RealMmSystem(). Active is looked up on every call,
 * so installing or removing a fake redirects the very next call. The heap functions differ: the
 * heap handle is the address of a file-local object, and a call with any other handle fails
 * without reaching the system.
 */
#include "platform/mmsystem.h"

#include <atomic>

#include "platform/mm_dispatch.h"

namespace {

// Null means no fake is installed. The release store pairs with the acquire load, so a thread that
// sees the new pointer also sees the fully built fake.
std::atomic<IMmSystem*> g_testingSystem{nullptr};

IMmSystem& Active() {
    IMmSystem* system = g_testingSystem.load(std::memory_order_acquire);
    return system != nullptr ? *system : RealMmSystem();
}

// Only its address is used, as a heap handle that is never null and is the same on every call; its
// value is never read.
int g_processHeap;

}  // namespace

void SetMmSystemForTesting(IMmSystem* system) {
    g_testingSystem.store(system, std::memory_order_release);
}

UINT midiInGetNumDevs() {
    return Active().midiInGetNumDevs();
}
MMRESULT midiInGetDevCapsA(UINT_PTR device, MIDIINCAPSA* caps, UINT size) {
    return Active().midiInGetDevCapsA(device, caps, size);
}
MMRESULT midiInOpen(HMIDIIN* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    return Active().midiInOpen(handle, device, callback, instance, flags);
}
MMRESULT midiInClose(HMIDIIN handle) {
    return Active().midiInClose(handle);
}
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT size) {
    return Active().midiInPrepareHeader(handle, header, size);
}
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT size) {
    return Active().midiInUnprepareHeader(handle, header, size);
}
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT size) {
    return Active().midiInAddBuffer(handle, header, size);
}
MMRESULT midiInStart(HMIDIIN handle) {
    return Active().midiInStart(handle);
}
MMRESULT midiInStop(HMIDIIN handle) {
    return Active().midiInStop(handle);
}
MMRESULT midiInReset(HMIDIIN handle) {
    return Active().midiInReset(handle);
}

UINT midiOutGetNumDevs() {
    return Active().midiOutGetNumDevs();
}
MMRESULT midiOutGetDevCapsA(UINT_PTR device, MIDIOUTCAPSA* caps, UINT size) {
    return Active().midiOutGetDevCapsA(device, caps, size);
}
MMRESULT midiOutOpen(HMIDIOUT* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    return Active().midiOutOpen(handle, device, callback, instance, flags);
}
MMRESULT midiOutClose(HMIDIOUT handle) {
    return Active().midiOutClose(handle);
}
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT size) {
    return Active().midiOutPrepareHeader(handle, header, size);
}
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT size) {
    return Active().midiOutUnprepareHeader(handle, header, size);
}
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT size) {
    return Active().midiOutLongMsg(handle, header, size);
}
MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) {
    return Active().midiOutShortMsg(handle, message);
}
// A fake that does not override these inherits IMmSystem's default, which answers 0 for every
// valid device number.
MMRESULT midiInIsInProcess(UINT_PTR device, BOOL* inProcess) {
    return Active().midiInIsInProcess(device, inProcess);
}
MMRESULT midiOutIsInProcess(UINT_PTR device, BOOL* inProcess) {
    return Active().midiOutIsInProcess(device, inProcess);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    return Active().timeGetDevCaps(caps, size);
}
MMRESULT timeBeginPeriod(UINT period) {
    return Active().timeBeginPeriod(period);
}
MMRESULT timeEndPeriod(UINT period) {
    return Active().timeEndPeriod(period);
}
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags) {
    return Active().timeSetEvent(delay, resolution, callback, user, flags);
}
MMRESULT timeKillEvent(UINT timerId) {
    return Active().timeKillEvent(timerId);
}
// A system without nudge or doze inherits IMmSystem's defaults, so these return
// MMSYSERR_NOTSUPPORTED.
MMRESULT timeNudgeEvent(UINT timerId) {
    return Active().timeNudgeEvent(timerId);
}
MMRESULT timeDozeEvent(UINT timerId, UINT idleMs) {
    return Active().timeDozeEvent(timerId, idleMs);
}

void Sleep(DWORD milliseconds) {
    Active().Sleep(milliseconds);
}

// The same address is returned every time, so HeapAlloc and HeapFree recognise the handle by
// pointer comparison.
HANDLE GetProcessHeap() {
    return &g_processHeap;
}
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes) {
    // A foreign handle yields null, the same result as a failed allocation.
    return heap == GetProcessHeap() ? Active().HeapAlloc(flags, bytes) : nullptr;
}
// The flags are dropped because IMmSystem::HeapFree takes only the pointer. A foreign handle
// returns 0, meaning failure.
BOOL HeapFree(HANDLE heap, DWORD flags, void* memory) {
    (void)flags;
    return heap == GetProcessHeap() ? Active().HeapFree(memory) : 0;
}
