// The numbered MIDI devices: the real system's ports first, then the virtual pairs. Counting
// reads the lists afresh (the real system's from an enumeration that counts share, see
// DeviceDirectory); names and opens use the list as last counted, so that a device number keeps
// meaning what the caller was shown.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_names.h"
#include "platform/midi_backend.h"
#include "platform/mmsystem.h"

namespace platform {

class DeviceDirectory {
  public:
    using Clock = std::chrono::steady_clock;
    using RealBackendFactory = std::function<std::unique_ptr<MidiBackend>()>;

    // A port scan asks for a count before every row of the output list and then of the input
    // list; what it shows must come from one look at the system, and on JACK every look costs
    // a client. So a count shares the last enumeration when the calls read as the same scan
    // going on: the previous call named a device of the same list (the walk down a list goes
    // on), or counted the other list while this one has not been counted from that enumeration
    // yet (the second list of the scan). Any other count looks afresh, so a scan right after
    // another, or a count after an open, sees the system as it is now. The order alone cannot
    // tell the end of a scan that walked one list from the start of the next, nor calls from
    // two threads apart; so no count shares an enumeration older than this, far longer than a
    // scan takes (it never waits on anything), far shorter than a person takes to plug a device
    // in and ask again.
    static constexpr std::chrono::milliseconds kEnumerationLifetime{300};

    // `openReal` is called once, on first use; it may return null (no MIDI system). The
    // virtual devices are cheap to read and are read at every count.
    DeviceDirectory(RealBackendFactory openReal, MidiBackend& virtuals,
                    std::function<Clock::time_point()> now = Clock::now);

    UINT Count(DeviceKind kind);
    // False for a number outside the list.
    bool Name(DeviceKind kind, UINT_PTR device, std::string* name);
    // Whether the device is one of the in-process virtual devices; nullopt for a number outside
    // the list.
    std::optional<bool> IsInProcess(DeviceKind kind, UINT_PTR device);
    // MMSYSERR_BADDEVICEID for a number outside the list (MIDI_MAPPER included),
    // MMSYSERR_NODRIVER when the port is gone or refuses to open.
    MMRESULT OpenInput(UINT device, std::unique_ptr<InputStream>* stream);
    MMRESULT OpenOutput(UINT device, std::unique_ptr<OutputStream>* stream);

    // Opens the real backend now if it is not open yet; whether there is one.
    bool HasRealBackend();
    // Closes the real backend for good: its clients would otherwise stay registered with ALSA
    // or JACK until the system notices that this process is gone.
    void CloseRealBackend();

  private:
    struct Device {
        bool isVirtual = false;
        std::string id;
        std::string name;
    };

    enum class Call { None, Count, Name, Other };

    PortLists RealPorts(DeviceKind kind);
    void Note(Call call, DeviceKind kind = DeviceKind::Input);
    std::vector<Device> Scan(DeviceKind kind);
    std::optional<Device> Find(DeviceKind kind, UINT_PTR index);

    RealBackendFactory m_openReal;
    MidiBackend& m_virtuals;
    std::function<Clock::time_point()> m_now;

    std::once_flag m_opened;
    // Guards the real backend, which exit closes while another thread may still scan or open.
    std::mutex m_realMutex;
    std::unique_ptr<MidiBackend> m_real;

    // Guards the shared enumeration and the calls that decide on it; held while one is made,
    // so that counts that come together wait for it rather than make their own.
    std::mutex m_enumerationMutex;
    std::optional<PortLists> m_enumeration;
    Clock::time_point m_enumerated;
    bool m_countedFromEnumeration[2] = {false, false};
    Call m_lastCall = Call::None;
    DeviceKind m_lastKind = DeviceKind::Input;

    // Guards the lists as last counted.
    std::mutex m_listsMutex;
    std::optional<std::vector<Device>> m_inputs;
    std::optional<std::vector<Device>> m_outputs;
};

namespace devices {

// The program's directory, over the system RX300_MIDI picks and the virtual devices.
UINT CountInputs();
UINT CountOutputs();

bool InputName(UINT_PTR device, std::string* name);
bool OutputName(UINT_PTR device, std::string* name);

std::optional<bool> InputIsInProcess(UINT_PTR device);
std::optional<bool> OutputIsInProcess(UINT_PTR device);

MMRESULT OpenInput(UINT device, std::unique_ptr<InputStream>* stream);
MMRESULT OpenOutput(UINT device, std::unique_ptr<OutputStream>* stream);

// The system behind the real devices, probed on first use.
const char* RealSystemName();

}  // namespace devices

}  // namespace platform
