#include "platform/midi/winmm/winmm_ports.h"

#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>

#include "platform/message_ring.h"
#include "platform/sysex_assembler.h"
#include "platform/wake_signal.h"

// After the program's headers: <windows.h> turns names they use into macros.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// mmsystem.h needs windows.h first.
#include <mmsystem.h>

namespace platform::winmm {

namespace {

// szPname as UTF-8, the program's encoding: the wide name, so that a product name outside the
// ANSI code page (the Japanese name of a generic USB audio device) compares as on Linux.
std::string Name(const WCHAR* pname, std::size_t size) {
    const int length = static_cast<int>(wcsnlen(pname, size));
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, pname, length, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, pname, length, name.data(), bytes, nullptr, nullptr);
    }
    return name;
}

// Bytes of a short message by its status byte; 0 for one that is not a status byte.
std::size_t ShortLength(std::uint8_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) {
        return 3;
    }
    if (status < 0xE0) {
        return 2;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

std::vector<std::string> InputNames() {
    std::vector<std::string> names;
    const UINT count = ::midiInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        MIDIINCAPSW caps{};
        names.push_back(::midiInGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR
                            ? Name(caps.szPname, MAXPNAMELEN)
                            : std::string());
    }
    return names;
}

std::vector<std::string> OutputNames() {
    std::vector<std::string> names;
    const UINT count = ::midiOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        MIDIOUTCAPSW caps{};
        names.push_back(::midiOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR
                            ? Name(caps.szPname, MAXPNAMELEN)
                            : std::string());
    }
    return names;
}

// winmm's callback may only signal events and touch memory; so it assembles messages into the
// ring and marks the buffers it is done with, and the reader hands those back to winmm.
struct InputPort::State {
    static constexpr std::size_t kBuffers = 8;
    static constexpr std::size_t kBufferBytes = 4096;
    // A SysEx larger than this is dropped whole rather than delivered cut.
    static constexpr std::size_t kLongestMessage = 65536;

    HMIDIIN handle = nullptr;
    std::array<MIDIHDR, kBuffers> headers{};
    std::array<std::array<char, kBufferBytes>, kBuffers> buffers{};
    std::array<std::atomic<bool>, kBuffers> returned{};
    MessageRing ring{256 * 1024};
    WakeSignal wake;
    std::atomic<bool> interrupted{false};
    std::atomic<bool> closing{false};
    // Messages put together by the byte-stream rules, on winmm's callback thread only: a
    // SysEx split over buffers, real-time bytes between them, a status byte that cuts one.
    SysExAssembler assembler{kLongestMessage, &State::Deliver, this};

    static void Deliver(void* self, const std::uint8_t* data, std::size_t size) {
        static_cast<State*>(self)->ring.Push(data, size);
    }

    void OnShort(DWORD_PTR packed) {
        std::uint8_t bytes[3] = {static_cast<std::uint8_t>(packed & 0xFF),
                                 static_cast<std::uint8_t>((packed >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((packed >> 16) & 0xFF)};
        const std::size_t length = ShortLength(bytes[0]);
        if (length != 0) {
            assembler.Take(bytes, length);
            wake.Wake();
        }
    }

    void OnLong(MIDIHDR* header, bool valid) {
        const std::size_t index = static_cast<std::size_t>(header->dwUser);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(header->lpData);
        if (!valid) {
            assembler.Reset();
        } else {
            assembler.Take(bytes, header->dwBytesRecorded);
        }
        if (index < kBuffers && !closing.load()) {
            returned[index].store(true);
        }
        wake.Wake();
    }

    void GiveBuffersBack() {
        for (std::size_t i = 0; i < kBuffers; ++i) {
            if (!closing.load() && returned[i].exchange(false)) {
                ::midiInAddBuffer(handle, &headers[i], sizeof(MIDIHDR));
            }
        }
    }
};

namespace {

void CALLBACK InputCallback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR) {
    auto* state = reinterpret_cast<InputPort::State*>(instance);
    switch (message) {
        case MIM_DATA:
            state->OnShort(param1);
            break;
        case MIM_LONGDATA:
        case MIM_LONGERROR:
            state->OnLong(reinterpret_cast<MIDIHDR*>(param1), message == MIM_LONGDATA);
            break;
        default:
            break;
    }
}

}  // namespace

InputPort::InputPort(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<InputPort> InputPort::Open(unsigned device, unsigned* error) {
    auto state = std::make_unique<State>();
    State* raw = state.get();
    MMRESULT result = ::midiInOpen(&raw->handle, device, reinterpret_cast<DWORD_PTR>(InputCallback),
                                   reinterpret_cast<DWORD_PTR>(raw), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        *error = result;
        return nullptr;
    }
    // From here the destructor closes the device.
    std::unique_ptr<InputPort> port(new InputPort(std::move(state)));
    for (std::size_t i = 0; i < State::kBuffers && result == MMSYSERR_NOERROR; ++i) {
        MIDIHDR& header = raw->headers[i];
        header.lpData = raw->buffers[i].data();
        header.dwBufferLength = State::kBufferBytes;
        header.dwUser = i;
        result = ::midiInPrepareHeader(raw->handle, &header, sizeof header);
        if (result == MMSYSERR_NOERROR) {
            result = ::midiInAddBuffer(raw->handle, &header, sizeof header);
        }
    }
    if (result == MMSYSERR_NOERROR) {
        result = ::midiInStart(raw->handle);
    }
    if (result != MMSYSERR_NOERROR || !raw->wake.Valid()) {
        *error = result != MMSYSERR_NOERROR ? result : MMSYSERR_NOMEM;
        return nullptr;
    }
    *error = MMSYSERR_NOERROR;
    return port;
}

InputPort::~InputPort() {
    m_state->closing.store(true);
    ::midiInStop(m_state->handle);
    // Takes every buffer back from winmm; only then may they be unprepared and freed.
    ::midiInReset(m_state->handle);
    for (auto& header : m_state->headers) {
        if ((header.dwFlags & MHDR_PREPARED) != 0) {
            ::midiInUnprepareHeader(m_state->handle, &header, sizeof header);
        }
    }
    ::midiInClose(m_state->handle);
}

bool InputPort::Next(std::vector<std::uint8_t>& message) {
    for (;;) {
        m_state->GiveBuffersBack();
        if (m_state->interrupted.load()) {
            return false;
        }
        if (m_state->ring.Pop(message)) {
            return true;
        }
        if (!m_state->wake.Wait()) {
            return false;
        }
    }
}

void InputPort::Interrupt() {
    m_state->interrupted.store(true);
    m_state->wake.Wake();
}

struct OutputPort::State {
    HMIDIOUT handle = nullptr;
    HANDLE done = nullptr;  // signalled by winmm when a buffer has been played
    MIDIHDR header{};
    std::vector<char> bytes;
};

OutputPort::OutputPort(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<OutputPort> OutputPort::Open(unsigned device, unsigned* error) {
    auto state = std::make_unique<State>();
    state->done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (state->done == nullptr) {
        *error = MMSYSERR_NOMEM;
        return nullptr;
    }
    const MMRESULT result = ::midiOutOpen(
        &state->handle, device, reinterpret_cast<DWORD_PTR>(state->done), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        ::CloseHandle(state->done);
        *error = result;
        return nullptr;
    }
    *error = MMSYSERR_NOERROR;
    return std::unique_ptr<OutputPort>(new OutputPort(std::move(state)));
}

OutputPort::~OutputPort() {
    ::midiOutReset(m_state->handle);
    ::midiOutClose(m_state->handle);
    ::CloseHandle(m_state->done);
}

unsigned OutputPort::Send(const std::uint8_t* data, std::size_t length, unsigned limitMs) {
    if (length == 0) {
        return MMSYSERR_INVALPARAM;
    }
    if (data[0] != 0xF0 && length <= 3) {
        DWORD packed = 0;
        for (std::size_t i = 0; i < length; ++i) {
            packed |= static_cast<DWORD>(data[i]) << (8 * i);
        }
        return ::midiOutShortMsg(m_state->handle, packed);
    }
    State& s = *m_state;
    s.bytes.assign(data, data + length);
    s.header = MIDIHDR{};
    s.header.lpData = s.bytes.data();
    s.header.dwBufferLength = static_cast<DWORD>(length);
    s.header.dwBytesRecorded = static_cast<DWORD>(length);
    MMRESULT result = ::midiOutPrepareHeader(s.handle, &s.header, sizeof s.header);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    ::ResetEvent(s.done);
    result = ::midiOutLongMsg(s.handle, &s.header, sizeof s.header);
    if (result == MMSYSERR_NOERROR) {
        const DWORD start = ::GetTickCount();
        while ((s.header.dwFlags & MHDR_DONE) == 0) {
            const DWORD waited = ::GetTickCount() - start;
            if (waited >= limitMs) {
                // The driver has not played it in time: take it back, and fail the send.
                ::midiOutReset(s.handle);
                result = MIDIERR_NOTREADY;
                break;
            }
            ::WaitForSingleObject(s.done, limitMs - waited);
        }
    }
    // Unpreparing a buffer still in the driver fails; after the reset it comes back soon.
    for (int tries = 0;
         ::midiOutUnprepareHeader(s.handle, &s.header, sizeof s.header) == MIDIERR_STILLPLAYING &&
         tries < 1000;
         ++tries) {
        ::Sleep(1);
    }
    return result;
}

}  // namespace platform::winmm
