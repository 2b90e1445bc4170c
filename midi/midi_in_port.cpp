/*
 * Receives MIDI input through one heap-allocated receive buffer that the platform fills and hands
 * to OnMidiInput on its own input thread. Short messages land in a fixed ring of 4-byte slots.
 * Each SysEx message is copied into a node of a mutex-guarded linked list, the arrival hook is
 * told, and the buffer is prepared and queued again for the next message. Start allocates, opens,
 * resets, prepares, queues and starts in that order. Stop and the failure path of Start unwind
 * those same steps, and free the buffer only once the device has given it up; otherwise they
 * abandon it.
 */
#include "midi/midi_in_port.h"

#include <cstring>
#include <new>

#include "midi/device_name.h"

namespace {

constexpr UINT kHeaderSize = sizeof(MIDIHDR);

}  // namespace

// Stop comes first, so the input thread appends nothing more while the leftover copies are freed
// one by one.
MidiInPort::~MidiInPort() {
    Stop();
    while (PeekSysEx() != nullptr) {
        PopSysEx();
    }
}

int MidiInPort::Start() {
    // A second Start leaves the running port as it is and reports success.
    if (m_started) {
        return 1;
    }
    if (!AllocateReceiveBuffer()) {
        return 0;
    }
    HMIDIIN handle = nullptr;
    if (midiInOpen(&handle, static_cast<UINT>(m_deviceIndex),
                   reinterpret_cast<DWORD_PTR>(&MidiInPort::OnMidiInput),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        ReleaseReceiveBuffer();
        return 0;
    }
    m_handle = handle;

    // The reset comes before the header is prepared. Because && stops at the first failure,
    // `prepared` and `queued` tell the unwind below exactly how far Start got.
    const bool prepared = midiInReset(m_handle) == MMSYSERR_NOERROR &&
                          midiInPrepareHeader(m_handle, m_header, kHeaderSize) == MMSYSERR_NOERROR;
    const bool queued =
        prepared && midiInAddBuffer(m_handle, m_header, kHeaderSize) == MMSYSERR_NOERROR;
    if (queued && midiInStart(m_handle) == MMSYSERR_NOERROR) {
        m_started = 1;
        return 1;
    }

    // Undo the steps that succeeded, each only once the one before it did, so that the buffer
    // is freed only when the device has handed it back.
    const bool released =
        (!queued || midiInReset(m_handle) == MMSYSERR_NOERROR) &&
        (!prepared || midiInUnprepareHeader(m_handle, m_header, kHeaderSize) == MMSYSERR_NOERROR);
    // When the device could not be made to hand the buffer back, the handle is not closed and the
    // buffer is left unfreed.
    if (released) {
        midiInClose(m_handle);
        ReleaseReceiveBuffer();
    } else {
        AbandonReceiveBuffer();
    }
    return 0;
}

int MidiInPort::Stop() {
    if (!m_started) {
        return 0;
    }
    bool released = true;
    if (m_handle != nullptr) {
        // The reset hands the buffer back empty, and OnMidiInput does not queue an empty buffer
        // again: that is what lets the unprepare succeed.
        released = midiInStop(m_handle) == MMSYSERR_NOERROR &&
                   midiInReset(m_handle) == MMSYSERR_NOERROR &&
                   midiInUnprepareHeader(m_handle, m_header, kHeaderSize) == MMSYSERR_NOERROR;
        if (released) {
            midiInClose(m_handle);
        }
    }
    if (released) {
        ReleaseReceiveBuffer();
    } else {
        AbandonReceiveBuffer();
    }
    // m_started drops to 0 even when the buffer had to be abandoned, so a later Start allocates a
    // fresh one.
    m_started = 0;
    return 0;
}

int MidiInPort::Close() {
    // Close reports 1 only while a handle is held, and does its work through Stop.
    if (m_handle == nullptr) {
        return 0;
    }
    Stop();
    return 1;
}

const BYTE* MidiInPort::PeekSysEx() {
    return PeekSysEx(nullptr);
}

// The pointer stays usable after the lock is released because a node is freed only by PopSysEx.
const BYTE* MidiInPort::PeekSysEx(DWORD* length) {
    std::lock_guard lock(m_queueMutex);
    if (m_first == nullptr) {
        if (length != nullptr) {
            *length = 0;
        }
        return nullptr;
    }
    if (length != nullptr) {
        *length = m_first->length;
    }
    return m_first->copy;
}

void MidiInPort::PopSysEx() {
    Node* oldest = nullptr;
    {
        std::lock_guard lock(m_queueMutex);
        oldest = m_first;
        if (oldest == nullptr) {
            return;
        }
        // The node is unlinked under the lock but freed after it, so the input thread waits only
        // for the relink. Emptying the list also clears m_last, which OnLongData uses to recognise
        // an empty queue.
        m_first = oldest->next;
        if (m_first == nullptr) {
            m_last = nullptr;
        }
    }
    delete[] oldest->copy;
    delete oldest;
}

void MidiInPort::GetDeviceName(int index, char* name) {
    MIDIINCAPSA caps{};
    if (midiInGetDevCapsA(static_cast<UINT>(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
        name[0] = '\0';
        return;
    }
    CopyDeviceName(caps.szPname, name);
}

int MidiInPort::GetDeviceCount() {
    return static_cast<int>(midiInGetNumDevs());
}

int MidiInPort::GetDeviceInProcess(int index, bool* inProcess) {
    BOOL answer = 0;
    if (midiInIsInProcess(static_cast<UINT>(index), &answer) != MMSYSERR_NOERROR) {
        return 0;
    }
    *inProcess = answer != 0;
    return 1;
}

void CALLBACK MidiInPort::OnMidiInput(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                      DWORD_PTR) {
    auto* port = reinterpret_cast<MidiInPort*>(instance);
    switch (message) {
        case MIM_DATA:
            port->OnShortData(param1);
            break;
        case MIM_LONGDATA:
            port->OnLongData(reinterpret_cast<MIDIHDR*>(param1));
            break;
        default:
            // A buffer handed back with MIM_LONGERROR is deliberately not queued again.
            break;
    }
}

void MidiInPort::SetArrivalHook(ArrivalHook hook, void* context) {
    std::lock_guard lock(m_queueMutex);
    m_arrivalHook = hook;
    m_arrivalContext = context;
}

void MidiInPort::OnShortData(DWORD_PTR packed) {
    // Each slot holds 3 in byte 0, then the three low bytes of the packed word, lowest first. The
    // index wraps, so with 32 slots the 33rd message overwrites slot 0.
    BYTE* slot = m_ring[m_ringWrite];
    slot[0] = 3;
    slot[1] = static_cast<BYTE>(packed);
    slot[2] = static_cast<BYTE>(packed >> 8);
    slot[3] = static_cast<BYTE>(packed >> 16);
    m_ringWrite = (m_ringWrite + 1) % kRingSlots;
}

void MidiInPort::OnLongData(MIDIHDR* header) {
    // A buffer handed back without MHDR_DONE, or empty as it is after a reset, is not queued
    // again. Returning here is what leaves the buffer free for Stop to unprepare.
    if ((header->dwFlags & MHDR_DONE) == 0 || header->dwBytesRecorded == 0) {
        return;
    }
    // The copy is clamped to the buffer size: 9000 recorded bytes in an 8192-byte buffer copy
    // 8192.
    const DWORD length = header->dwBytesRecorded < header->dwBufferLength ? header->dwBytesRecorded
                                                                          : header->dwBufferLength;
    // Filled before it is linked, so the reader never meets a node without its copy; allocation
    // and copy stay outside the lock.
    BYTE* copy = new (std::nothrow) BYTE[length];
    Node* node = copy != nullptr ? new (std::nothrow) Node{copy, length, nullptr} : nullptr;
    ArrivalHook hook = nullptr;
    void* context = nullptr;
    // When either allocation fails, the message is dropped and no hook runs, but the buffer is
    // still queued again below.
    if (node == nullptr) {
        delete[] copy;
    } else {
        std::memcpy(copy, header->lpData, length);
        std::lock_guard lock(m_queueMutex);
        if (m_last == nullptr) {
            m_first = node;
        } else {
            m_last->next = node;
        }
        m_last = node;
        hook = m_arrivalHook;
        context = m_arrivalContext;
    }
    // The hook runs after the lock is released, so it may call PeekSysEx or PopSysEx itself
    // without blocking on m_queueMutex.
    if (hook != nullptr) {
        hook(context);
    }
    // The buffer is prepared and queued again so that the next SysEx message has somewhere to
    // land.
    midiInPrepareHeader(m_handle, header, kHeaderSize);
    midiInAddBuffer(m_handle, header, kHeaderSize);
}

bool MidiInPort::AllocateReceiveBuffer() {
    HANDLE heap = GetProcessHeap();
    // Zeroed memory leaves dwFlags and dwBytesRecorded at 0 before the first prepare.
    m_header = static_cast<MIDIHDR*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(MIDIHDR)));
    if (m_header == nullptr) {
        return false;
    }
    void* data = HeapAlloc(heap, HEAP_ZERO_MEMORY, kReceiveBufferSize);
    if (data == nullptr) {
        HeapFree(heap, 0, m_header);
        m_header = nullptr;
        return false;
    }
    m_header->lpData = static_cast<LPSTR>(data);
    m_header->dwBufferLength = kReceiveBufferSize;
    return true;
}

void MidiInPort::ReleaseReceiveBuffer() {
    if (m_header == nullptr) {
        return;
    }
    HANDLE heap = GetProcessHeap();
    HeapFree(heap, 0, m_header->lpData);
    HeapFree(heap, 0, m_header);
    m_header = nullptr;
}

void MidiInPort::AbandonReceiveBuffer() {
    // The device may still write into it: a leak is the lesser harm.
    m_header = nullptr;
}
