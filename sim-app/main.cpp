// rx300-sim: the simulated RX-300 as a program of its own, on a virtual MIDI port pair of ALSA or
// JACK, so that the updater can be run against it across processes and over a real MIDI system.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/midi_system.h"
#include "resources/build_info.h"
#include "sim-app/port_sim_unit.h"
#include "sim-app/report.h"
#include "sim/faults.h"
#include "sim/virtual_sim_unit.h"

namespace {

// The values are the exit statuses listed in kFooter, and main returns them unchanged.
enum ExitCode : int {
    kExitOk = 0,
    kExitNotVerified = 1,
    kExitUsage = 2,
    kExitMidi = 3,
    kExitDump = 4,
};

// CLI11 prints this under the --help text. The exit statuses it lists are those of ExitCode.
constexpr const char* kFooter =
    "The unit answers as the RX-300 does in its firmware update mode, keeps a 4 MiB flash and,\n"
    "after each End Update and when stopped, prints what it received and whether each region\n"
    "equals the image built into this program. It serves updates until SIGINT or SIGTERM.\n"
    "RX300_MIDI=alsa|jack picks the MIDI system (default: ALSA, else JACK). With --rawmidi the\n"
    "unit speaks bytes through a raw MIDI device instead, as a unit behind a MIDI interface\n"
    "does; snd-virmidi's /dev/snd/midiCxDy shows on the sequencer as \"Virtual Raw MIDI x-y\".\n"
    "\n"
    "Faults (comma-separated; N = block, R = erase row, both counted from 0):\n"
    "  family=F  not-update-mode  begin-status=S  end-status=S  silent=STAGE\n"
    "  drop=N:K  late-ack=N:MS  crc=N:K  flash-error=N:K  lose=N:K  dup=N:K  slow=N-M:MS\n"
    "  erase-refuse=R:K  dup-erase=R:K  inject=MESSAGE@STAGE  inject-after=MESSAGE@STAGE\n"
    "  STAGE: identity | begin | erase:R | write:N | end\n"
    "  MESSAGE: identity-request | begin-update | end-update | unknown-command | wrong-model\n"
    "           | truncated | oversize | no-f0 | status0 | status1 | status8 | identity-reply\n"
    "           | note | clock\n"
    "  (sim/README.md tells each one)\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by a signal; with --once: the update verified\n"
    "  1  with --once: the flash does not hold the three images\n"
    "  2  bad command line or fault text\n"
    "  3  no MIDI system answers, or the ports cannot be made\n"
    "  4  --dump could not write the flash\n";

// Decimal or 0x-hex, as in the fault text.
bool ParseFamily(std::string_view text, std::uint8_t* family) {
    // A 0x or 0X prefix switches to hex only when digits follow it. So "0x" alone stays decimal,
    // parses as 0 with "x" left over, and is rejected by the end check.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Every character must be consumed and the value must fit a 7-bit MIDI data byte. "0x58" gives
    // 88, while "128", "0x80", "" and "57h" all fail.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value > 0x7F) {
        return false;
    }
    *family = static_cast<std::uint8_t>(value);
    return true;
}

// Printing comes from the unit's thread (at each End Update) and from the main thread.
class CReporter {
  public:
    // Keeps only a reference to `unit`. In Serve the unit is declared before the reporter, so the
    // unit outlives it.
    CReporter(const CPortSimUnit& unit, std::string dumpFolder)
        : m_unit(unit), m_dumpFolder(std::move(dumpFolder)) {}

    // The lock covers both the text and the dump. So the report from the unit's thread at End
    // Update and the stop report from the main thread never interleave or write the folder at the
    // same time.
    void Print(const std::string& heading) {
        std::lock_guard lock(m_outputLock);
        std::string text = heading + ":\n" + Report(m_unit.Unit());
        // The refusal line appears only when the MIDI system turned down at least one message.
        if (m_unit.RefusedSends() > 0) {
            text +=
                "messages the MIDI system refused: " + std::to_string(m_unit.RefusedSends()) + "\n";
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        // Without --dump the report is all there is; otherwise the flash is written after every
        // report.
        if (m_dumpFolder.empty()) {
            return;
        }
        std::string error;
        if (m_unit.Unit().DumpFlash(m_dumpFolder, &error)) {
            std::printf("flash written to %s\n", m_dumpFolder.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "rx300-sim: --dump: %s\n", error.c_str());
            // Sticky: a later successful dump does not clear it, so one failure is enough for exit
            // status 4.
            m_dumpFailed = true;
        }
    }

    // Atomic because Print can set it on the unit's thread while the main thread reads it without
    // the lock.
    bool DumpFailed() const { return m_dumpFailed.load(); }

  private:
    const CPortSimUnit& m_unit;
    const std::string m_dumpFolder;
    std::mutex m_outputLock;
    std::atomic<bool> m_dumpFailed{false};
};

// Filled by ParseCommandLine. `options` is moved into the unit when Serve opens it, so anything
// needed from it must be read before that.
struct Settings {
    std::string name = sim::kDefaultDeviceName;
    sim::Options options;
    std::string dumpFolder;
    bool once = false;
    std::string rawMidi;
    bool wire = false;
    std::string client;
};

// -1 when the settings are complete, otherwise the status to exit with.
int ParseCommandLine(int argc, char** argv, Settings* settings) {
    CLI::App app{
        "Plays a TAVO RX-300 in its firmware update mode on a virtual MIDI port pair (ALSA or\n"
        "JACK), for rx300-updater-cli and the window to update across processes.",
        "rx300-sim"};
    std::string familyText;
    std::string faultText;
    app.add_option("--name", settings->name, "name of the port pair, as the host lists it")
        ->capture_default_str();
    app.add_option("--family", familyText, "the unit's family code, e.g. 0x57, 0x58 (default 0x57)")
        ->type_name("F");
    app.add_option("--faults", faultText, "faults of the unit, e.g. crc=40:3,late-ack=17:1200")
        ->type_name("TEXT");
    app.add_flag("--once", settings->once,
                 "serve one update: exit after the first End Update has been answered");
    app.add_option("--dump", settings->dumpFolder,
                   "write the flash (flash.bin, 136.bin, 133.bin, 129.bin) into DIR after each "
                   "End Update and when stopped")
        ->type_name("DIR");
    app.add_option("--client", settings->client,
                   "name of the ports' client, when it is not the ports' own name (a USB device's "
                   "client carries the product's name, its ports \"NAME MIDI 1\")")
        ->type_name("TEXT");
    auto* rawMidi =
        app.add_option("--rawmidi", settings->rawMidi,
                       "speak through the raw MIDI device DEV (e.g. /dev/snd/midiC0D0) instead of "
                       "ports of its own")
            ->type_name("DEV");
    // needs() makes CLI11 reject --wire given without --rawmidi as a parse error, which ends in
    // exit status 2.
    app.add_flag("--wire", settings->wire,
                 "with --rawmidi: send at a DIN wire's pace, 3,125 bytes a second")
        ->needs(rawMidi);
    app.set_version_flag("--version", rx::VersionText("rx300-sim"));
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the message, but the status is always kExitUsage, whatever code CLI11
        // would give.
        app.exit(e);
        return kExitUsage;
    }

    sim::Options& options = settings->options;
    std::string error;
    // Runs even without --faults, because an empty text parses to no faults.
    if (!sim::ParseFaults(faultText, &options.faults, &error)) {
        std::fprintf(stderr, "rx300-sim: --faults: %s\n", error.c_str());
        return kExitUsage;
    }
    // The faults are parsed first so that a family= among them can be detected. --family then
    // fills options.family directly.
    if (!familyText.empty()) {
        if (!ParseFamily(familyText, &options.family)) {
            std::fprintf(stderr, "rx300-sim: --family \"%s\": expected 0..0x7F\n",
                         familyText.c_str());
            return kExitUsage;
        }
        if (options.faults.family) {
            std::fprintf(stderr,
                         "rx300-sim: give the family by --family or family= in --faults, "
                         "not both\n");
            return kExitUsage;
        }
    }
    // Checked whatever the transport, so an empty --name fails even with --rawmidi.
    if (settings->name.empty()) {
        std::fprintf(stderr, "rx300-sim: --name must not be empty\n");
        return kExitUsage;
    }
    return -1;
}

// Serves until a signal in `stops` comes or, with --once, the first End Update has been
// answered.
int Serve(Settings& settings, const sigset_t& stops) {
    // A None choice can work only when --rawmidi supplies the device, since then no MIDI system is
    // needed.
    const platform::MidiSystemChoice choice = platform::MidiSystemChoiceFromEnvironment();
    if (choice == platform::MidiSystemChoice::None && settings.rawMidi.empty()) {
        std::fprintf(stderr,
                     "rx300-sim: RX300_MIDI=virtual leaves no MIDI system for the ports; "
                     "use alsa or jack\n");
        return kExitMidi;
    }
    // Formatted here because the Open call below moves settings.options into the unit, and the
    // faults can no longer be reached through it afterwards.
    const std::string faults = sim::FormatFaults(settings.options.faults);
    CPortSimUnit unit;
    CReporter reporter(unit, settings.dumpFolder);
    std::atomic<bool> finished{false};
    // Runs on the unit's thread after each End Update is answered. It captures locals by
    // reference, which holds because unit.Close() below stops the unit before they leave scope. It
    // must be set before the options are moved into the unit.
    settings.options.onEndUpdate = [&] {
        reporter.Print("End Update " + std::to_string(unit.Unit().GetRecord().endUpdates) +
                       " answered");
        if (settings.once) {
            // Only sets the flag. The main loop sees it at its next tick and leaves.
            finished.store(true);
        }
    };
    std::string error;
    const bool opened =
        settings.rawMidi.empty()
            ? unit.Open(settings.name, std::move(settings.options), choice, &error, settings.client)
            : unit.OpenRawMidi(settings.rawMidi, settings.wire, std::move(settings.options),
                               &error);
    if (!opened) {
        std::fprintf(stderr, "rx300-sim: cannot open \"%s\": %s\n",
                     settings.rawMidi.empty() ? settings.name.c_str() : settings.rawMidi.c_str(),
                     error.c_str());
        return kExitMidi;
    }

    // "0x" plus two hex digits and the terminator fit in 8 bytes.
    char family[8];
    std::snprintf(family, sizeof family, "0x%02X", unit.Unit().Family());
    std::printf("ready: \"%s\" on %s, family %s%s%s%s\n",
                settings.rawMidi.empty() ? settings.name.c_str() : settings.rawMidi.c_str(),
                unit.Where(), family, faults.empty() ? "" : ", faults \"", faults.c_str(),
                faults.empty() ? "" : "\"");
    std::fflush(stdout);

    int stoppedBy = 0;
    // The tick is 100 ms. sigtimedwait returns -1 when the tick passes with no signal, so the loop
    // checks `finished` about ten times a second. A positive result is the blocked SIGINT or
    // SIGTERM taken off the queue.
    const timespec tick{0, 100'000'000};
    while (!finished.load()) {
        const int signal = sigtimedwait(&stops, nullptr, &tick);
        if (signal > 0) {
            stoppedBy = signal;
            break;
        }
    }
    // With --once and no signal, the End Update callback has already printed the report, so only a
    // stop by signal prints a final one.
    if (stoppedBy != 0) {
        unit.Unit().Stop();
        reporter.Print(stoppedBy == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
    }
    // Taken before Close, because Close destroys the unit and Unit() would then dereference an
    // empty pointer.
    const bool verified = FlashVerified(unit.Unit());
    unit.Close();
    // A failed dump outranks the verdict, even with --once and a verified flash.
    if (reporter.DumpFailed()) {
        return kExitDump;
    }
    if (settings.once) {
        return verified ? kExitOk : kExitNotVerified;
    }
    // Without --once, the flash verdict does not affect the status.
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // -1 means carry on. Any other value, including 0 after --help or --version, is the status to
    // exit with.
    if (const int status = ParseCommandLine(argc, argv, &settings); status >= 0) {
        return status;
    }
    // Blocked before any thread exists, so every thread inherits the mask and the signals wait
    // for sigtimedwait instead of interrupting a MIDI library's calls.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return Serve(settings, stops);
}
