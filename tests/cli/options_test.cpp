// The command line as parsed, without running the program: which lines run with which options,
// and which end at once with which status and where the text goes.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds argv as main gets it: program name, the words, then a terminating null; argc counts the
// name but not the null. The pointers point into words, which lives through the call.
cli::ParsedCommandLine Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "rx300-updater-cli");
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    return cli::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// Joins with single spaces for failure messages; no words gives empty text.
std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

struct GoodLine {
    std::vector<std::string> words;
    cli::Options expected;
};

// The default options with what `set` changes.
template <typename Set>
cli::Options With(Set set) {
    // Starts from default Options, so each expected value states only what its line changes.
    cli::Options options;
    set(options);
    return options;
}

// Values may follow an equals sign or come as the next word, and options in any order:
// --simulate=crc=40:3 and --simulate crc=40:3 both give crcErrors {{40, 3}}.
TEST(CommandLine, GoodLinesGiveTheirOptions) {
    sim::Faults crc;
    crc.crcErrors = {{40, 3}};
    const auto simulateCrcTimed = With([&](cli::Options& o) {
        o.simulate = true;
        o.faults = crc;
        o.timing = true;
    });
    const GoodLine lines[] = {
        {{}, {}},
        {{"--list"}, With([](cli::Options& o) { o.list = true; })},
        {{"--in", "2", "--out", "TAVO RX Series", "--instance", "20"}, With([](cli::Options& o) {
             o.inPort = "2";
             o.outPort = "TAVO RX Series";
             o.instance = 20;
         })},
        {{"--in=USB Audio Device (3)", "--instance=3"}, With([](cli::Options& o) {
             o.inPort = "USB Audio Device (3)";
             o.instance = 3;
         })},
        {{"--simulate"}, With([](cli::Options& o) { o.simulate = true; })},
        {{"--simulate=crc=40:3", "--timing"}, simulateCrcTimed},
        {{"--timing", "--simulate", "crc=40:3"}, simulateCrcTimed},
        {{"--simulate", "--json"}, With([](cli::Options& o) {
             o.simulate = true;
             o.json = true;
         })},
        {{"--all", "--json"}, With([](cli::Options& o) {
             o.all = true;
             o.json = true;
         })},
    };
    for (const GoodLine& line : lines) {
        const auto parsed = Parse(line.words);
        const std::string context = Joined(line.words) + "\n" + parsed.err;
        ASSERT_TRUE(parsed.options) << context;
        EXPECT_EQ(parsed.exitCode, 0) << context;
        // A line that parses prints nothing on either stream.
        EXPECT_EQ(parsed.out + parsed.err, "") << context;
        const cli::Options& o = *parsed.options;
        EXPECT_EQ(o.inPort, line.expected.inPort) << context;
        EXPECT_EQ(o.outPort, line.expected.outPort) << context;
        EXPECT_EQ(o.instance, line.expected.instance) << context;
        EXPECT_EQ(o.list, line.expected.list) << context;
        EXPECT_EQ(o.simulate, line.expected.simulate) << context;
        EXPECT_TRUE(o.faults == line.expected.faults) << context;
        EXPECT_EQ(o.timing, line.expected.timing) << context;
        EXPECT_EQ(o.json, line.expected.json) << context;
        EXPECT_EQ(o.all, line.expected.all) << context;
    }
}

struct EndingLine {
    std::vector<std::string> words;
    int exitCode;
    // Part of what goes to stdout (status 0) or stderr (any other).
    const char* text;
};

TEST(CommandLine, HelpVersionAndBadLinesEndWithTheirStatusAndText) {
    // --instance refuses 0, 21, a word and a missing value; flags refuse any =value; duplicate
    // fault keys are refused; --all refuses any option that picks ports, an instance, a simulated
    // unit or a listing.
    const EndingLine lines[] = {
        {{"--help"}, 0, "--timing"},
        {{"--help"}, 0, "99th percentile"},
        {{"--version"}, 0, "rx300-updater-cli"},
        {{"--instance", "0"}, 2, "--instance"},
        {{"--instance", "21"}, 2, "--instance"},
        {{"--instance", "two"}, 2, "--instance"},
        {{"--instance"}, 2, "--instance"},
        {{"--in"}, 2, "--in"},
        {{"--bogus"}, 2, "--bogus"},
        {{"stray"}, 2, "stray"},
        // A flag's value could turn a listing into an update.
        {{"--list=off"}, 2, "list was given"},
        {{"--list=-1"}, 2, "list was given"},
        {{"--timing=0"}, 2, "timing was given"},
        {{"--simulate=crc=oops"}, 2, "--simulate: "},
        {{"--simulate=drop=1:2,drop=1:3"}, 2, "--simulate: "},
        {{"--json=0"}, 2, "json was given"},
        // --all picks every unit's ports itself, and has no simulated unit to find.
        {{"--all", "--in", "0"}, 2, "--all"},
        {{"--all", "--instance", "2"}, 2, "--all"},
        {{"--all", "--simulate"}, 2, "--all"},
        {{"--all", "--list"}, 2, "--all"},
    };
    for (const EndingLine& line : lines) {
        const auto parsed = Parse(line.words);
        const std::string context = Joined(line.words);
        EXPECT_FALSE(parsed.options) << context;
        EXPECT_EQ(parsed.exitCode, line.exitCode) << context;
        // Status 0 texts go to stdout and any other to stderr; the other stream must stay empty.
        const std::string& shown = line.exitCode == 0 ? parsed.out : parsed.err;
        const std::string& silent = line.exitCode == 0 ? parsed.err : parsed.out;
        EXPECT_NE(shown.find(line.text), std::string::npos) << context << "\n" << shown;
        EXPECT_EQ(silent, "") << context;
    }
}

// execve allows an empty argv; the line is then as if no option was given.
TEST(CommandLine, NoProgramNameIsAnEmptyLine) {
    // argc is 0 and argv holds only the terminating null.
    const char* argv[] = {nullptr};
    const auto parsed = cli::ParseCommandLine(0, argv);
    ASSERT_TRUE(parsed.options) << parsed.err;
    // instance defaults to 1.
    EXPECT_EQ(parsed.options->instance, 1);
}

}  // namespace
