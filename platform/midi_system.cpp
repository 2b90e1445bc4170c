/*
 * Builds and recognises the names this layer gives its MIDI clients, and settles which MIDI system
 * to use. A choice stored by SetMidiSystemChoice in a process-wide atomic overrides the RX300_MIDI
 * variable, which is otherwise read anew on every call. MidiSystemName turns a system into a
 * display name.
 */
#include "platform/midi_system.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process_info.h"

namespace platform {

// The process id keeps the prefix apart between running copies; NextOwnClientName appends a serial
// to it.
std::string OwnClientPrefix() {
    return "rx300-updater-" + std::to_string(ProcessId()) + "-";
}

namespace {

// -1: none made.
std::atomic<int> g_choiceMade{-1};

}  // namespace

void SetMidiSystemChoice(MidiSystemChoice choice) {
    g_choiceMade.store(static_cast<int>(choice));
}

MidiSystemChoice MidiSystemChoiceFromEnvironment() {
    // Holds the enum's value once set and -1 until then. Auto is 0, so setting Auto still
    // overrides the variable.
    if (const int made = g_choiceMade.load(); made >= 0) {
        return static_cast<MidiSystemChoice>(made);
    }
    const char* value = std::getenv("RX300_MIDI");
    if (value == nullptr) {
        return MidiSystemChoice::Auto;
    }
    if (std::strcmp(value, "alsa") == 0) {
        return MidiSystemChoice::Alsa;
    }
    if (std::strcmp(value, "jack") == 0) {
        return MidiSystemChoice::Jack;
    }
    if (std::strcmp(value, "virtual") == 0) {
        return MidiSystemChoice::None;
    }
    return MidiSystemChoice::Auto;
}

const char* MidiSystemName(MidiSystem system) {
    switch (system) {
        case MidiSystem::Alsa:
            return "ALSA";
        case MidiSystem::Jack:
            return "JACK";
        case MidiSystem::Winmm:
            return "Windows MIDI (winmm)";
        case MidiSystem::WebMidi:
            return "Web MIDI";
        case MidiSystem::None:
            break;
    }
    return "none";
}

std::string NextOwnClientName() {
    // Shared by all threads; the atomic post-increment gives each call its own serial: prefix +
    // "1", then prefix + "2".
    static std::atomic<unsigned> next{1};
    return OwnClientPrefix() + std::to_string(next++);
}

// Needs the prefix, a non-empty decimal PID, a dash, then a non-empty decimal serial or "probe". A
// PID and serial of "1234-7" pass, "1234-" and "12a-3" fail. The PID is not compared with this
// process's, so other copies' clients match too.
bool IsUpdaterClientName(const std::string& clientName) {
    constexpr std::string_view kPrefix = "rx300-updater-";
    std::string_view rest = clientName;
    if (rest.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    rest.remove_prefix(kPrefix.size());
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash))) {
        return false;
    }
    const std::string_view serial = rest.substr(dash + 1);
    return digits(serial) || serial == "probe";
}

}  // namespace platform
