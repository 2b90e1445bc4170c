/*
 * Numbers the MIDI devices of a real system backend and of the in-process virtual backend as one
 * list per direction, and opens streams on them by that number. Count rescans and stores the list.
 * Name, IsInProcess and the opens look up the stored list, scanning only when none is stored yet.
 * The real backend is opened lazily, and only once. Its port enumeration is reused for a Count
 * pair or for a Count after Name calls, for up to kEnumerationLifetime. The devices namespace
 * exposes one directory that is never destroyed.
 */
#include "platform/device_directory.h"

#include <cstdlib>

#include "platform/midi/virtual/virtual_backend.h"
#include "platform/midi_system.h"

namespace platform {

DeviceDirectory::DeviceDirectory(RealBackendFactory openReal, MidiBackend& virtuals,
                                 std::function<Clock::time_point()> now)
    : m_openReal(std::move(openReal)), m_virtuals(virtuals), m_now(std::move(now)) {}

UINT DeviceDirectory::Count(DeviceKind kind) {
    std::vector<Device> list = Scan(kind);
    std::lock_guard lock(m_listsMutex);
    auto& stored = kind == DeviceKind::Input ? m_inputs : m_outputs;
    stored = std::move(list);
    // Each Count replaces the stored list, so device numbers follow the latest scan.
    return static_cast<UINT>(stored->size());
}

bool DeviceDirectory::Name(DeviceKind kind, UINT_PTR device, std::string* name) {
    auto found = Find(kind, device);
    Note(Call::Name, kind);
    if (!found) {
        return false;
    }
    *name = std::move(found->name);
    return true;
}

std::optional<bool> DeviceDirectory::IsInProcess(DeviceKind kind, UINT_PTR device) {
    const auto found = Find(kind, device);
    Note(Call::Other);
    if (!found) {
        return std::nullopt;
    }
    return found->isVirtual;
}

MMRESULT DeviceDirectory::OpenInput(UINT device, std::unique_ptr<InputStream>* stream) {
    const auto found = Find(DeviceKind::Input, device);
    Note(Call::Other);
    if (!found) {
        return MMSYSERR_BADDEVICEID;
    }
    if (found->isVirtual) {
        *stream = m_virtuals.OpenInput(found->id);
    } else {
        std::lock_guard lock(m_realMutex);
        *stream = m_real ? m_real->OpenInput(found->id) : nullptr;
    }
    // A null stream from either backend, or a real backend that is closed or never opened, gives
    // MMSYSERR_NODRIVER. An index past the list has already returned MMSYSERR_BADDEVICEID above.
    return *stream ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

MMRESULT DeviceDirectory::OpenOutput(UINT device, std::unique_ptr<OutputStream>* stream) {
    const auto found = Find(DeviceKind::Output, device);
    Note(Call::Other);
    if (!found) {
        return MMSYSERR_BADDEVICEID;
    }
    if (found->isVirtual) {
        *stream = m_virtuals.OpenOutput(found->id);
    } else {
        std::lock_guard lock(m_realMutex);
        *stream = m_real ? m_real->OpenOutput(found->id) : nullptr;
    }
    return *stream ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

bool DeviceDirectory::HasRealBackend() {
    // call_once runs the factory a single time, even when it fails. The factory runs outside
    // m_realMutex, which is taken only to store its result.
    std::call_once(m_opened, [this] {
        auto real = m_openReal();
        std::lock_guard lock(m_realMutex);
        m_real = std::move(real);
    });
    std::lock_guard lock(m_realMutex);
    return m_real != nullptr;
}

void DeviceDirectory::CloseRealBackend() {
    std::lock_guard lock(m_realMutex);
    m_real.reset();
}

PortLists DeviceDirectory::RealPorts(DeviceKind kind) {
    const bool hasReal = HasRealBackend();
    const int list = kind == DeviceKind::Input ? 0 : 1;
    std::lock_guard lock(m_enumerationMutex);
    // Traced: CountInputs then CountOutputs share one enumeration, since the last call was a Count
    // of the other kind and outputs were not yet counted from it. A second CountOutputs right
    // after that starts a fresh one. A Count after Name calls of the same kind reuses it.
    // IsInProcess and the opens note Call::Other, which always forces a new enumeration.
    const bool sameScan =
        (m_lastCall == Call::Name && m_lastKind == kind) ||
        (m_lastCall == Call::Count && m_lastKind != kind && !m_countedFromEnumeration[list]);
    m_lastCall = Call::Count;
    m_lastKind = kind;
    if (!hasReal) {
        return {};
    }
    if (!sameScan || !m_enumeration || m_now() - m_enumerated >= kEnumerationLifetime) {
        {
            std::lock_guard realLock(m_realMutex);
            m_enumeration = m_real ? m_real->Ports() : PortLists{};
        }
        // Aged from its end: a slow enumeration still serves the scan that waited for it.
        m_enumerated = m_now();
        // A fresh enumeration has not yet served either list.
        m_countedFromEnumeration[0] = m_countedFromEnumeration[1] = false;
    }
    m_countedFromEnumeration[list] = true;
    return *m_enumeration;
}

void DeviceDirectory::Note(Call call, DeviceKind kind) {
    std::lock_guard lock(m_enumerationMutex);
    m_lastCall = call;
    m_lastKind = kind;
}

std::vector<DeviceDirectory::Device> DeviceDirectory::Scan(DeviceKind kind) {
    const PortLists real = RealPorts(kind);
    const PortLists local = m_virtuals.Ports();
    const bool input = kind == DeviceKind::Input;

    std::vector<Device> list;
    std::vector<ListedPort> ports;
    std::vector<std::size_t> named;  // positions in `list` that DeviceNames names
    // Real ports are listed before virtual ones, so real devices take the low numbers.
    for (const bool isVirtual : {false, true}) {
        const PortLists& lists = isVirtual ? local : real;
        for (const auto& port : input ? lists.readable : lists.writable) {
            // A system-named port keeps its own name, cut to kDeviceNameBytes. All other ports are
            // passed together to DeviceNames below.
            if (port.systemNamed) {
                list.push_back(
                    Device{isVirtual, port.id, TruncateUtf8(port.name, kDeviceNameBytes)});
                continue;
            }
            named.push_back(list.size());
            list.push_back(Device{isVirtual, port.id, {}});
            // The two backends' keys live apart.
            std::string device =
                port.device.empty() ? std::string() : (isVirtual ? "v" : "r") + port.device;
            ports.push_back({std::move(device), port.name});
        }
    }
    std::vector<std::string> names = DeviceNames(ports, kind);
    // names[i] belongs to the i-th port passed to DeviceNames, whose place in `list` is named[i].
    for (std::size_t i = 0; i < named.size(); ++i) {
        list[named[i]].name = std::move(names[i]);
    }
    return list;
}

std::optional<DeviceDirectory::Device> DeviceDirectory::Find(DeviceKind kind, UINT_PTR index) {
    auto& stored = kind == DeviceKind::Input ? m_inputs : m_outputs;
    {
        std::lock_guard lock(m_listsMutex);
        if (stored) {
            // An index past the end gives nullopt.
            return index < stored->size() ? std::optional((*stored)[index]) : std::nullopt;
        }
    }
    // With no stored list yet, Count scans and stores one, and the lookup is repeated.
    Count(kind);
    std::lock_guard lock(m_listsMutex);
    return index < stored->size() ? std::optional((*stored)[index]) : std::nullopt;
}

namespace devices {

namespace {

MidiSystem g_system = MidiSystem::None;

DeviceDirectory& Directory() {
    // Never destroyed: ports may still be closed during static destruction.
    static auto* directory = new DeviceDirectory(
        []() -> std::unique_ptr<MidiBackend> {
            auto real = OpenSystemBackend(MidiSystemChoiceFromEnvironment(), &g_system);
            if (!real) {
                // g_system is reset to None whenever the real backend cannot be opened.
                g_system = MidiSystem::None;
                return nullptr;
            }
            // This is registered only after a successful open, to close that backend at exit while
            // the directory itself lives on.
            std::atexit([] { Directory().CloseRealBackend(); });
            return real;
        },
        VirtualBackend());
    return *directory;
}

}  // namespace

UINT CountInputs() {
    return Directory().Count(DeviceKind::Input);
}

UINT CountOutputs() {
    return Directory().Count(DeviceKind::Output);
}

bool InputName(UINT_PTR device, std::string* name) {
    return Directory().Name(DeviceKind::Input, device, name);
}

bool OutputName(UINT_PTR device, std::string* name) {
    return Directory().Name(DeviceKind::Output, device, name);
}

std::optional<bool> InputIsInProcess(UINT_PTR device) {
    return Directory().IsInProcess(DeviceKind::Input, device);
}

std::optional<bool> OutputIsInProcess(UINT_PTR device) {
    return Directory().IsInProcess(DeviceKind::Output, device);
}

MMRESULT OpenInput(UINT device, std::unique_ptr<InputStream>* stream) {
    return Directory().OpenInput(device, stream);
}

MMRESULT OpenOutput(UINT device, std::unique_ptr<OutputStream>* stream) {
    return Directory().OpenOutput(device, stream);
}

const char* RealSystemName() {
    // g_system is settled once the backend has been opened.
    Directory().HasRealBackend();
    return MidiSystemName(g_system);
}

}  // namespace devices

}  // namespace platform
