// What every user of RtMidi here shares: errors counted instead of printed or thrown, objects
// made and destroyed without letting an exception out.
#pragma once

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/midi_system.h"

namespace platform {

// RtMidi's own input queue, in messages.
constexpr unsigned kRtMidiInputQueue = 1024;

// Counts what RtMidi reports. For inputs this may run on JACK's thread: no lock, no allocation.
struct ErrorCount {
    std::atomic<unsigned> errors{0};

    static void Record(RtMidiError::Type type, const std::string&, void* self) {
        if (type != RtMidiError::DEBUG_WARNING) {
            static_cast<ErrorCount*>(self)->errors.fetch_add(1, std::memory_order_relaxed);
        }
    }
    unsigned Total() const { return errors.load(std::memory_order_relaxed); }
};

inline RtMidi::Api ApiOf(MidiSystem system) {
    return system == MidiSystem::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

template <typename T>
inline std::unique_ptr<T> MakeRtMidi(MidiSystem system, const std::string& clientName,
                                     ErrorCount& count) {
    if (system == MidiSystem::None) {
        return nullptr;
    }
    try {
        std::unique_ptr<T> midi;
        if constexpr (std::is_same_v<T, RtMidiIn>) {
            midi = std::make_unique<RtMidiIn>(ApiOf(system), clientName, kRtMidiInputQueue);
        } else {
            midi = std::make_unique<RtMidiOut>(ApiOf(system), clientName);
        }
        midi->setErrorCallback(&ErrorCount::Record, &count);
        if constexpr (std::is_same_v<T, RtMidiIn>) {
            midi->ignoreTypes(false, true, true);
        }
        return midi;
    } catch (...) {
        return nullptr;
    }
}

// An object whose closing threw is left as it is rather than closed twice.
template <typename T>
void DestroyQuietly(std::unique_ptr<T>& midi) {
    try {
        midi.reset();
    } catch (...) {
        (void)midi.release();
    }
}

}  // namespace platform
