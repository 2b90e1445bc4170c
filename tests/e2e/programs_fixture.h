// A test that runs the programs themselves, rx300-sim and rx300-updater-cli, as processes of
// their own over a MIDI system that the derived fixture names (JACK, ALSA), and the table of
// whole updates that every MIDI system must carry alike: what the updater said (exit status,
// error text, TEST_LOG.txt) and what the unit says its flash holds.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/e2e_support.h"

namespace e2e {

using namespace std::chrono_literals;

// Generous: the machine may be slow and loaded (or emulated), and the sanitizer builds are
// slower still.
constexpr auto kReadyDeadline = 60s;
constexpr auto kRunDeadline = 240s;
constexpr auto kStopDeadline = 120s;  // jackd may hold every client up for a while

constexpr char kUnitName[] = "TAVO RX Series";
constexpr char kSecondUnitName[] = "TAVO RX Series (2)";
constexpr char kCompleted[] = "Version update completed.";
// rx300-sim's faults for a test that acts once the first row's writes show 20%: from block 16
// on the unit answers 100 ms late, so ten seconds of that row are still to go and the act lands
// mid-write on a loaded machine too.
constexpr char kMidWriteFaults[] = "slow=16-127:100";
constexpr char kCrcLog[] = "(CRC)Transfer error occurred.";
constexpr char kTestImagesRefused[] =
    "This program carries test images, not the unit's firmware: it will not update a real unit. "
    "Build it with -DRX300_FIRMWARE_DIR=<folder with 136.bin, 133.bin, 129.bin>, or set "
    "RX300_ALLOW_TEST_IMAGES=1 to update this device with test images.";

struct UpdateCase {
    const char* name;
    std::vector<std::string> simArgs;
    int cliExit;
    // Shown as "Error: TEXT" on stderr; null for a completed update.
    const char* error;
    std::vector<std::string> log;
    bool verified;
    // Exact counts of what the unit received; a kind not listed must not have come.
    std::map<std::string, long> received;
    // Write Blocks received: at least this many (a loaded machine may add a resend).
    long minWriteBlocks;
    std::vector<std::pair<std::string, testing::Matcher<const std::string&>>> fields;
    // RX300_ALLOW_TEST_IMAGES=1 for the updater.
    bool allowTestImages = true;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UpdateCase& c, std::ostream* out);

// Whole updates, failed ones and refusals that any MIDI system must carry the same way.
std::vector<UpdateCase> UpdateCases();

// The regions that rx300-sim --dump wrote, compared with the images this test was built with.
void ExpectDumpedRegions(const std::filesystem::path& folder, bool equal);

class CProgramsTest : public testing::Test {
  protected:
    // What selects the MIDI system, for both programs.
    virtual std::map<std::string, std::string> MidiEnv() const = 0;

    void SetUp() override { ASSERT_FALSE(folder.Path().empty()) << "no temporary folder"; }
    // Children go before the folder they run in.
    void TearDown() override { children.clear(); }

    // Started in `workDir`; null when it did not start, with the failure recorded.
    CChildProcess* Start(const std::string& program, std::vector<std::string> args,
                         const std::filesystem::path& workDir,
                         std::map<std::string, std::string> env = {});
    // rx300-sim, once it has said that its ports exist.
    CChildProcess* StartSim(std::vector<std::string> args, const std::filesystem::path& workDir);
    // The unit is outside the updater's process: test images need the variable.
    CChildProcess* StartCli(std::vector<std::string> args, const std::filesystem::path& workDir,
                            bool allowTestImages = true,
                            std::map<std::string, std::string> env = {});

    // Plays `c`: rx300-sim with `simArgs` and the case's own, the updater with `cliArgs`.
    void RunUpdateCase(const UpdateCase& c, std::vector<std::string> simArgs,
                       std::vector<std::string> cliArgs,
                       std::map<std::string, std::string> cliEnv = {});

    CTempFolder folder;
    std::vector<std::unique_ptr<CChildProcess>> children;
};

}  // namespace e2e
