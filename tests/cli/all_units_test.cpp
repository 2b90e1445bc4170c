// --all without processes: which units it finds, how it reads a copy's events, and the table
// and status it ends with.
#include "cli/all_units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cli/plain_view.h"

namespace {

using testing::ElementsAre;

TEST(FindUnits, TakesEachInstanceWhoseTwoDevicesAreThere) {
    const std::vector<std::string> inputs = {"Keyboard", "TAVO RX Series", "TAVO RX Series (2)",
                                             "USB Audio Device (3)", "TAVO RX Series (4)"};
    const std::vector<std::string> outputs = {"TAVO RX Series (4)", "TAVO RX Series",
                                              "USB Audio Device (3)", "Synth"};
    const auto units = cli::FindUnits(inputs, outputs);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].instance, 1);
    EXPECT_EQ(units[0].in, 1);
    EXPECT_EQ(units[0].out, 1);
    EXPECT_EQ(units[1].instance, 3);
    EXPECT_EQ(units[1].inName, "USB Audio Device (3)");
    EXPECT_EQ(units[1].out, 2);
    EXPECT_EQ(units[2].instance, 4);
    EXPECT_EQ(units[2].in, 4);
    EXPECT_EQ(units[2].out, 0);
    EXPECT_TRUE(cli::FindUnits({"Keyboard"}, {"Keyboard"}).empty());
}

// What a copy of the program prints with --json, a line at a time.
std::vector<std::string> Events(bool fails) {
    std::vector<std::string> events = {
        R"({"event":"program","name":"rx300-updater-cli","version":"3.10.0"})",
        R"({"event":"begin-update","family":"0x57","status":"Erasing Flash memory."})",
        R"({"event":"row-started","row":1,"rows":7,"action":"erase","address":978944,"size":4096})",
        R"({"event":"row-finished","row":1,"rows":7,"action":"erase","address":978944,"size":4096,"seconds":0.031,"ok":true})",
        R"({"event":"row-started","row":2,"rows":7,"action":"erase","address":0,"size":262144})",
        R"({"event":"row-finished","row":2,"rows":7,"action":"erase","address":0,"size":262144,"seconds":0.040,"ok":true})",
        R"({"event":"row-started","row":3,"rows":7,"action":"write","address":0,"size":262144,"image":136})",
        R"({"event":"progress","row":3,"done":26624,"size":262144,"percent":10})",
    };
    if (fails) {
        events.push_back(
            R"({"event":"row-finished","row":3,"rows":7,"action":"write","address":0,"size":262144,"image":136,"done":81920,"seconds":2.5,"ok":false,"text":"Transfer error occurred."})");
        events.push_back(
            R"({"event":"result","outcome":"write-refused","text":"Transfer error occurred.","exit":20,"seconds":3.25})");
    } else {
        events.push_back(
            R"({"event":"row-finished","row":3,"rows":7,"action":"write","address":0,"size":262144,"image":136,"done":262144,"seconds":0.5,"ok":true})");
        events.push_back(
            R"({"event":"result","outcome":"completed","text":"Version update completed.","exit":0,"seconds":1.5})");
    }
    return events;
}

// The lines a unit's events make, with its prefix: those of a run of its own.
std::vector<std::string> PlainLines(const std::vector<std::string>& events,
                                    cli::UnitProgress* progress) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    std::FILE* err = std::tmpfile();
    {
        cli::PlainView view(out, err, "unit 2: ");
        for (const std::string& line : events) {
            const auto event = cli::ParseJsonObject(line);
            EXPECT_TRUE(event) << line;
            cli::ApplyEvent(*event, progress, &view);
        }
    }
    std::fclose(out);
    std::fclose(err);
    std::vector<std::string> lines;
    std::string text(buffer, size);
    std::free(buffer);
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.erase(0, end + 1);
    }
    return lines;
}

TEST(ApplyEvent, AUnitsEventsMakeThePlainLinesOfARunOfItsOwn) {
    cli::UnitProgress progress;
    EXPECT_THAT(
        PlainLines(Events(true), &progress),
        ElementsAre("unit 2: [0/7] Begin Update to unit family 0x57: Erasing Flash memory.",
                    "unit 2: [1/7] Erasing Flash memory.  0x0EF000 +0x001000",
                    "unit 2: [1/7] erased 0x0EF000 +0x001000 in 0.03 s",
                    "unit 2: [2/7] Erasing Flash memory.  0x000000 +0x040000",
                    "unit 2: [2/7] erased 0x000000 +0x040000 in 0.04 s",
                    "unit 2: [3/7] Data transmit  0 / 262144   image 136 to 0x000000 +0x040000",
                    "unit 2: [3/7] Data transmit  26624 / 262144   10%",
                    "unit 2: [3/7] failed at 81920 / 262144 after 2.50 s: Transfer error "
                    "occurred."));
    EXPECT_TRUE(progress.ended);
    EXPECT_EQ(progress.text, "Transfer error occurred.");
    EXPECT_EQ(progress.exitStatus, 20);
    EXPECT_EQ(progress.line, "Transfer error occurred. (exit 20)");
}

TEST(ApplyEvent, AFailureBeforeAnyRowIsShownWithTheResult) {
    cli::UnitProgress progress;
    EXPECT_THAT(
        PlainLines(
            {R"({"event":"result","outcome":"test-images-refused","text":"This program carries test images","exit":23,"seconds":0})"},
            &progress),
        ElementsAre("unit 2: failed: This program carries test images"));
    EXPECT_EQ(progress.exitStatus, 23);
}

cli::UnitProgress Ended(int instance, bool fails, int waitStatus) {
    cli::UnitProgress progress;
    progress.unit = {instance, instance - 1, "TAVO RX Series", instance - 1, "TAVO RX Series"};
    if (instance > 1) {
        progress.unit.inName = progress.unit.outName =
            "TAVO RX Series (" + std::to_string(instance) + ")";
    }
    for (const std::string& line : Events(fails)) {
        cli::ApplyEvent(*cli::ParseJsonObject(line), &progress, nullptr);
    }
    cli::ApplyEnd(waitStatus, &progress);
    return progress;
}

constexpr int Exited(int status) {
    return status << 8;  // as waitpid reports a normal exit
}

TEST(SummaryTable, OneLinePerUnitWithItsPortsResultStatusAndTime) {
    const std::vector<cli::UnitProgress> units = {Ended(1, false, Exited(0)),
                                                  Ended(2, true, Exited(20))};
    EXPECT_EQ(cli::SummaryTable(units),
              "unit  ports                 result                     exit  time\n"
              "   1  \"TAVO RX Series\"      Version update completed.     0  1.50 s\n"
              "   2  \"TAVO RX Series (2)\"  Transfer error occurred.     20  3.25 s\n");
}

struct StatusCase {
    std::vector<int> waitStatuses;  // one unit each; odd units fail with status 20
    int status;
};

TEST(AllExitStatus, ZeroOnlyWhenEveryUnitCompletedElseTheHighest) {
    const StatusCase cases[] = {
        {{Exited(0), Exited(0), Exited(0)}, 0},
        {{Exited(0), Exited(20), Exited(0)}, 20},
        // Ctrl-C: the copies end with 130.
        {{Exited(130), Exited(20), Exited(130)}, 130},
        // A copy that died without a result is a failure even with status 0.
        {{Exited(0), Exited(0), SIGKILL}, 128 + SIGKILL},
    };
    for (const StatusCase& c : cases) {
        std::vector<cli::UnitProgress> units;
        for (std::size_t i = 0; i < c.waitStatuses.size(); ++i) {
            const int status = c.waitStatuses[i];
            units.push_back(status == SIGKILL
                                ? cli::UnitProgress{}
                                : Ended(static_cast<int>(i) + 1, status == Exited(20), status));
            if (status == SIGKILL) {
                cli::ApplyEnd(status, &units.back());
            }
        }
        EXPECT_EQ(cli::AllExitStatus(units), c.status);
    }
    cli::UnitProgress silent;
    cli::ApplyEnd(Exited(0), &silent);
    EXPECT_EQ(silent.exitStatus, 1);
    EXPECT_EQ(silent.text, "no result (exit status 0)");
}

}  // namespace
