// RtMidi quirks this file works around, measured on RtMidi 5.0:
// - Constructing RtMidiIn/RtMidiOut for a system that is missing prints to stderr and, for ALSA,
//   throws; the system is therefore asked directly first (midi_system.cpp) and every call here
//   sits in a try block. An error callback is set as soon as an object exists, so that later
//   errors are counted instead of printed or thrown.
// - Input drops SysEx unless ignoreTypes(false, ...) says otherwise; then ALSA and JACK both
//   deliver each complete SysEx as one message.
// - JACK's input callback runs on JACK's real-time thread. RtMidi queues what it receives, and
//   our reader polls that queue from its own thread, so nothing of ours runs on JACK's thread.
// - sendMessage returns once ALSA or JACK took the bytes; on JACK it waits while RtMidi's ring
//   is full and silently drops a message larger than the ring.
#include "platform/rtmidi_streams.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rtmidi_backend.h"
#include "platform/rtmidi_support.h"

namespace platform {

namespace {

constexpr auto kInputPollInterval = std::chrono::milliseconds(1);

class RtMidiInputStream final : public InputStream {
  public:
    bool Open(MidiSystem system, const std::string& portId, const std::string& virtualName) {
        const bool isVirtual = portId.empty();
        m_in = MakeRtMidi<RtMidiIn>(system, isVirtual ? virtualName : NextOwnClientName(), m_count);
        if (!m_in) {
            return false;
        }
        const unsigned before = m_count.Total();
        try {
            if (isVirtual) {
                m_in->openVirtualPort(virtualName);
                return m_count.Total() == before;
            }
            const unsigned count = m_in->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (m_in->getPortName(i) == portId) {
                    m_in->openPort(i, "in");
                    return m_count.Total() == before && m_in->isPortOpen();
                }
            }
        } catch (...) {
        }
        return false;
    }

    ~RtMidiInputStream() override { DestroyQuietly(m_in); }

    bool Next(std::vector<std::uint8_t>& message) override {
        while (!m_interrupted.load(std::memory_order_acquire)) {
            try {
                m_in->getMessage(&message);
            } catch (...) {
                message.clear();
            }
            if (!message.empty()) {
                return true;
            }
            std::this_thread::sleep_for(kInputPollInterval);
        }
        return false;
    }

    void Interrupt() override { m_interrupted.store(true, std::memory_order_release); }

  private:
    ErrorCount m_count;
    std::unique_ptr<RtMidiIn> m_in;
    std::atomic<bool> m_interrupted{false};
};

class RtMidiOutputStream final : public OutputStream {
  public:
    explicit RtMidiOutputStream(MidiSystem system) : m_system(system) {}

    bool Open(const std::string& portId, const std::string& virtualName) {
        const bool isVirtual = portId.empty();
        m_out =
            MakeRtMidi<RtMidiOut>(m_system, isVirtual ? virtualName : NextOwnClientName(), m_count);
        if (!m_out) {
            return false;
        }
        const unsigned before = m_count.Total();
        try {
            if (isVirtual) {
                m_out->openVirtualPort(virtualName);
                return m_count.Total() == before;
            }
            const unsigned count = m_out->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (m_out->getPortName(i) == portId) {
                    m_out->openPort(i, "out");
                    return m_count.Total() == before && m_out->isPortOpen();
                }
            }
        } catch (...) {
        }
        return false;
    }

    ~RtMidiOutputStream() override { DestroyQuietly(m_out); }

    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        if (m_system == MidiSystem::Jack && length > kJackMessageLimit) {
            return MMSYSERR_INVALPARAM;
        }
        const unsigned before = m_count.Total();
        try {
            m_out->sendMessage(data, length);
        } catch (...) {
            return MMSYSERR_ERROR;
        }
        return m_count.Total() == before ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

  private:
    MidiSystem m_system;
    ErrorCount m_count;
    std::unique_ptr<RtMidiOut> m_out;
};

}  // namespace

std::unique_ptr<InputStream> OpenRtMidiInput(MidiSystem system, const std::string& portId) {
    auto stream = std::make_unique<RtMidiInputStream>();
    if (portId.empty() || !stream->Open(system, portId, {})) {
        return nullptr;
    }
    return stream;
}

std::unique_ptr<OutputStream> OpenRtMidiOutput(MidiSystem system, const std::string& portId) {
    auto stream = std::make_unique<RtMidiOutputStream>(system);
    if (portId.empty() || !stream->Open(portId, {})) {
        return nullptr;
    }
    return stream;
}

std::unique_ptr<InputStream> OpenRtMidiVirtualInput(MidiSystem system, const std::string& name,
                                                    std::string* error) {
    PrepareMidiLibraries();
    auto stream = std::make_unique<RtMidiInputStream>();
    if (system == MidiSystem::None || !stream->Open(system, {}, name)) {
        if (error != nullptr) {
            *error =
                std::string("cannot open a virtual MIDI input port on ") + MidiSystemName(system);
        }
        return nullptr;
    }
    return stream;
}

std::unique_ptr<OutputStream> OpenRtMidiVirtualOutput(MidiSystem system, const std::string& name,
                                                      std::string* error) {
    PrepareMidiLibraries();
    auto stream = std::make_unique<RtMidiOutputStream>(system);
    if (system == MidiSystem::None || !stream->Open({}, name)) {
        if (error != nullptr) {
            *error =
                std::string("cannot open a virtual MIDI output port on ") + MidiSystemName(system);
        }
        return nullptr;
    }
    return stream;
}

}  // namespace platform

#if defined(__SANITIZE_THREAD__)
#define RX300_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RX300_TSAN 1
#endif
#endif

#ifdef RX300_TSAN
// JACK's ring buffers and RtMidi's input queue hand bytes between threads lock-free, with no
// atomics ThreadSanitizer could see; libjack's own threads live as long as its clients, and
// the device listers live as long as the process.
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_ringbuffer_\n"
           "race:MidiInApi::MidiQueue\n"
           "thread:libjack.so\n";
}
#endif
