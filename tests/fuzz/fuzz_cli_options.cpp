// The command line of rx300-updater-cli: the input is its words, split on NUL bytes. Every line
// either yields options the program can run with, or ends it with usage status 2 and a reason
// on stderr, or (help, version) with status 0 and text on stdout; nothing throws or exits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"rx300-updater-cli"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) {
        words.push_back(word);
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    argv.push_back(nullptr);

    const cli::ParsedCommandLine parsed =
        cli::ParseCommandLine(static_cast<int>(words.size()), argv.data());
    if (parsed.options) {
        const cli::Options& options = *parsed.options;
        if (parsed.exitCode != 0 || !parsed.out.empty() || !parsed.err.empty() ||
            options.instance < 1 || options.instance > 20 ||
            (!options.simulate && !(options.faults == sim::Faults{}))) {
            __builtin_trap();
        }
        // What was parsed reads back the same: the simulated unit runs what the user wrote.
        sim::Faults again;
        std::string error;
        if (!sim::ParseFaults(sim::FormatFaults(options.faults), &again, &error) ||
            !(again == options.faults)) {
            __builtin_trap();
        }
        return 0;
    }
    if (parsed.exitCode == cli::kExitUsage) {
        if (parsed.err.empty() || !parsed.out.empty()) {
            __builtin_trap();  // a refusal always says why, on stderr
        }
    } else if (parsed.exitCode == cli::kExitCompleted) {
        if (parsed.out.empty() || !parsed.err.empty()) {
            __builtin_trap();  // --help or --version, on stdout
        }
    } else {
        __builtin_trap();  // only an internal fault ends with another status
    }
    return 0;
}
