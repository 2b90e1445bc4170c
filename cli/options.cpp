/*
 * Parses the command line with CLI11 into Options and turns every outcome into a
 * ParsedCommandLine, without printing or exiting. Parse binds each option straight to an Options
 * field and parses argv's words in reverse order. It captures the help, version and error texts in
 * strings, then parses the --simulate faults once parsing succeeded. ParseCommandLine keeps the
 * options only on success and turns any other exception into status 1.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "resources/build_info.h"

namespace cli {

namespace {

// Parses into `options`; false with the texts and status in `result` when the program ends here.
bool Parse(int argc, const char* const* argv, Options* options, ParsedCommandLine* result) {
    // The description and program name are what --help prints.
    CLI::App app{
        "Rewrites the flash memory of a TAVO RX-300 with the firmware built into this program.\n"
        "Connect the unit in its firmware update mode. Without --in/--out the unit's ports are\n"
        "pre-selected by name, as the window does (\"TAVO RX Series\", \"USB Audio Device\", ...;\n"
        "for --instance N from 2 on, the names followed by \" (N)\").",
        "rx300-updater-cli"};
    // Receives --simulate's optional value; it stays empty when the option is given bare.
    std::string faults;
    auto* inOption = app.add_option("--in", options->inPort,
                                    "MIDI IN device: a number or an exact name, as --list prints");
    auto* outOption =
        app.add_option("--out", options->outPort, "MIDI OUT device: a number or an exact name");
    // Values outside 1 to 20 fail the range check and raise a ParseError, so they end with
    // kExitUsage.
    auto* instance = app.add_option("--instance", options->instance,
                                    "instance number whose device names to pre-select")
                         ->check(CLI::Range(1, 20));
    // A flag takes no value: "--list=off" would otherwise start an update instead of listing.
    auto* list = app.add_flag("--list", options->list,
                              "list the MIDI system and the MIDI IN and MIDI OUT devices and exit")
                     ->disable_flag_override();
    // expected(0, 1) allows --simulate alone or with one value; whether it was given is read from
    // its count after parsing.
    auto* simulate =
        app.add_option("--simulate", faults,
                       "update a simulated unit inside this program (no MIDI system needed); "
                       "FAULTS switches on the simulated unit's faults, e.g. crc=40:3")
            ->expected(0, 1)
            ->type_name("[=FAULTS]");
    auto* timing =
        app.add_flag(
               "--timing", options->timing,
               "at the end, print the round trip per Write Block (sent until answered: median "
               "and 99th percentile) on stderr")
            ->disable_flag_override();
    app.add_flag("--json", options->json,
                 "print the run as newline-delimited JSON events instead of text: program, "
                 "unit, begin-update, row-started, progress (every tenth), row-finished, result "
                 "(its text and exit status), simulated-unit; errors still go to stderr")
        ->disable_flag_override();
    // Not for people: what --all gives the copies it starts. No group, so --help leaves it out.
    auto* events = app.add_flag("--events", options->events,
                                "the run's events as JSON lines; stop when stdin ends")
                       ->disable_flag_override()
                       ->group("")
                       ->excludes(list);
    // Combining --all with any option it excludes is a parse error; --json is not among them.
    app.add_flag("--all", options->all,
                 "update every unit that instances 1 to 20 pre-select, all at once, each by a "
                 "copy of this program of its own; a line per unit, a table at the end; exit "
                 "status 0 only when every unit completed, else the highest of their statuses")
        ->disable_flag_override()
        ->excludes(inOption, outOption, instance, list, simulate, timing, events);
    app.set_version_flag("--version", rx::VersionText("rx300-updater-cli"));
    app.footer(ExitCodeHelp());

    // Without argv[0] (argc 0 is allowed by execve), CLI11's own argv overload would misbehave;
    // it takes the words reversed.
    std::vector<std::string> words;
    // CLI11's vector overload takes the words last first, so the loop walks from the end down to
    // index 1. For example, {prog, --in, 2} gives {"2", "--in"}, and argc 0 or 1 gives an empty
    // vector.
    for (int i = argc - 1; i > 0; --i) {
        words.emplace_back(argv[i]);
    }
    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(std::move(words));
    } catch (const CLI::Success& e) {  // --help, --version
        // app.exit writes the help or version text into the streams and returns the status the
        // program ends with.
        result->exitCode = app.exit(e, out, err);
        result->out = out.str();
        result->err = err.str();
        return false;
    } catch (const CLI::ParseError& e) {
        // exit's own status is dropped: every parse error ends with kExitUsage, its message kept
        // from the stream.
        app.exit(e, out, err);
        result->exitCode = kExitUsage;
        result->out = out.str();
        result->err = err.str();
        return false;
    }

    // The count is above 0 even when --simulate has no value, so the flag alone switches
    // simulation on.
    options->simulate = simulate->count() > 0;
    if (options->simulate) {
        std::string error;
        // The faults are parsed only with --simulate; a bad FAULTS text ends with a usage status
        // and the parser's message.
        if (!sim::ParseFaults(faults, &options->faults, &error)) {
            result->exitCode = kExitUsage;
            result->err = "rx300-updater-cli: --simulate: " + error + "\n";
            return false;
        }
    }
    // True means `options` is filled and the program goes on.
    return true;
}

}  // namespace

// The optional is set only when Parse returns true; otherwise exitCode, out and err describe how
// the program ends.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine result;
    Options options;
    try {
        if (Parse(argc, argv, &options, &result)) {
            result.options = std::move(options);
        }
    } catch (const std::exception& e) {
        // Not a refusal of the command line but a fault of this program (out of memory, ...).
        result = {};
        // The whole result is reset first, so no partial text from Parse is printed with this
        // message.
        result.exitCode = 1;
        result.err = std::string("rx300-updater-cli: ") + e.what() + "\n";
    }
    return result;
}

}  // namespace cli
