/*
 * Decides which MIDI system to use by probing: first ALSA when the choice allows it, by opening
 * and closing a sequencer client, then JACK, by opening a probe client within a time bound.
 * PrepareMidiLibraries runs once per process before either, silencing both libraries' messages and
 * telling libjack never to start a server. OpenSystemBackend then builds the RtMidi backend for
 * what was found and reports None when that fails.
 */
#include "platform/midi_system.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/bounded_call.h"
#include "platform/midi/rtmidi/rtmidi_backend.h"

namespace platform {

namespace {

// Handlers that discard every message, with the signatures the libraries' setters take.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

bool AlsaAnswers() {
    snd_seq_t* seq = nullptr;
    // A blocking duplex open, closed at once: only whether it succeeds matters.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return false;
    }
    snd_seq_close(seq);
    return true;
}

// A stalled server would hold the open for ever; one that does not answer in time counts as
// not there.
bool JackAnswers() {
    // Shared and captured by value, so the probe never refers to variables of this call.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const std::string name = OwnClientPrefix() + "probe";
    return RunBounded(kMidiSystemOpenLimit,
                      [answered, name] {
                          jack_status_t status{};
                          jack_client_t* client =
                              jack_client_open(name.c_str(), JackNoStartServer, &status);
                          if (client != nullptr) {
                              answered->store(true);
                              jack_client_close(client);
                          }
                      }) &&
           answered->load();
}

}  // namespace

MidiSystem FindMidiSystem(MidiSystemChoice choice) {
    PrepareMidiLibraries();
    // Under Auto, ALSA wins whenever its sequencer opens; JACK is tried only after it fails.
    if ((choice == MidiSystemChoice::Auto || choice == MidiSystemChoice::Alsa) && AlsaAnswers()) {
        return MidiSystem::Alsa;
    }
    if ((choice == MidiSystemChoice::Auto || choice == MidiSystemChoice::Jack) && JackAnswers()) {
        return MidiSystem::Jack;
    }
    return MidiSystem::None;
}

void PrepareMidiLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A missing /dev/snd/seq or JACK server is normal here; the libraries would still
        // print about it on every attempt.
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    });
}

std::unique_ptr<MidiBackend> OpenSystemBackend(MidiSystemChoice choice, MidiSystem* found) {
    *found = FindMidiSystem(choice);
    auto backend = CreateRtMidiBackend(*found);
    // A backend that cannot be made turns the result into None, so the caller never holds a system
    // without a backend.
    if (!backend) {
        *found = MidiSystem::None;
    }
    return backend;
}

}  // namespace platform
