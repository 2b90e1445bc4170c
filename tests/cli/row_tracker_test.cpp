// The row tracker and the live line, driven by the engine's events through whole updates against
// the simulated unit on in-process devices: each row starts and ends once, in the plan's order,
// a failure ends its row with the window's text, every redraw of the live line shows one row's
// counter with that row's own activity, and the events sent as --all's lines make the same rows.
#include "cli/row_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/event_lines.h"
#include "cli/live_view.h"
#include "cli/row_text.h"
#include "engine/updater_engine.h"
#include "protocol/messages.h"
#include "sim/virtual_sim_unit.h"

namespace {

using rx::RunOutcome;

// Records each event as a line of text.
class RecordingView : public cli::RunView {
  public:
    // Program, device and unit notices make no row, so nothing of them is recorded and the
    // expected lists hold only row events.
    void Program(const std::string&) override {}
    void Devices(const cli::DeviceList&) override {}
    void UnitFound(const cli::UnitPorts&) override {}
    void NoDevice(const std::vector<std::string>&, const std::string&) override {}
    // The family is written in decimal, so the default 0x57 shows as "begin 87".
    void BeginUpdate(std::uint8_t family, const std::string& status) override {
        events.push_back("begin " + std::to_string(family) + " " + status);
    }
    // Each row is kept at its start and again at its finish, so `rows` holds every row twice and
    // both copies are checked against the plan.
    void RowStarted(const cli::RowState& row) override {
        events.push_back("start " + std::to_string(row.step));
        rows.push_back(row);
    }
    // A tenth of 0 is dropped, so the recorded progress of a row counts from 1, as the expected
    // lists do.
    void RowProgress(const cli::RowState& row, int tenth) override {
        if (tenth != 0) {
            events.push_back("tenth " + std::to_string(row.step) + " " + std::to_string(tenth));
        }
    }
    // Done and total are both kept: a row that finishes whole reads as "size/size", for example
    // "10/10" for a row that is not a write.
    void RowFinished(const cli::RowState& row) override {
        events.push_back("finish " + std::to_string(row.step) + " " + std::to_string(row.done) +
                         "/" + std::to_string(row.total));
        rows.push_back(row);
    }
    // Only the done bytes are kept here, as in the FailureCase strings, for example "failed 3
    // 81920 Transfer error occurred.".
    void Failed(const cli::RowState& row, const std::string& text) override {
        events.push_back("failed " + std::to_string(row.step) + " " + std::to_string(row.done) +
                         " " + text);
    }
    void Completed(const std::string& text) override { events.push_back("completed " + text); }
    // "open " marks a row left unfinished; the seconds are dropped so that the line does not
    // depend on timing.
    void Result(const cli::RowState* openRow, RunOutcome outcome, double) override {
        events.push_back(std::string("result ") + (openRow != nullptr ? "open " : "") +
                         std::to_string(static_cast<int>(outcome)));
    }
    void SimulatedUnit(const std::string&) override {}

    std::vector<std::string> events;
    std::vector<cli::RowState> rows;
};

// A clock that moves on by `step` at every look, so that rows take time and the live line never
// holds a redraw back, however fast the run goes.
std::function<std::chrono::steady_clock::time_point()> SteppingClock(
    std::chrono::milliseconds step) {
    // The counter is shared by every copy of the lambda and is atomic, so each look from any
    // thread gets the next tick: with a 60 ms step the third look returns the clock's epoch plus
    // 180 ms.
    auto ticks = std::make_shared<std::atomic<long>>(0);
    return [ticks, step] { return std::chrono::steady_clock::time_point(++*ticks * step); };
}

class RowTrackerTest : public testing::Test {
  protected:
    // This is set once for the suite, before any engine is made, so every run's devices are the
    // in-process virtual ones.
    static void SetUpTestSuite() { setenv("RX300_MIDI", "virtual", 1); }
    // The shared model byte is reset so that each test starts from the default.
    void SetUp() override { rx::g_modelByte.store(rx::kDefaultModelByte); }

    // A whole run told to `observer` by a unit with `faults`; its outcome.
    RunOutcome Update(const std::string& faults, rx::IRunObserver& observer) {
        sim::Options options;
        std::string error;
        // An empty string parses to a unit with no faults; a bad string fails the test, but the
        // run still goes ahead.
        EXPECT_TRUE(sim::ParseFaults(faults, &options.faults, &error)) << error;
        // The unit's name is the one FindDevice looks for below.
        sim::CVirtualSimUnit unit("TAVO RX Series", std::move(options));
        // Short waits for what never comes; a block's own stays as in production.
        EngineTimings timings;
        // 1.5 s caps each wait for an answer that a fault holds back, for example "silent=end".
        timings.identityTimeoutMs = 1500;
        timings.eraseTimeoutMs = 1500;
        timings.endTimeoutMs = 1500;
        timings.afterBeginPauseMs = 5;
        timings.retryPauseMs = 5;
        CUpdaterEngine engine(observer, timings);
        engine.Initialise();
        // Execute takes the input and then the output device. Only kStarted means the run goes on
        // in the background; any other outcome is final at once.
        RunOutcome outcome = engine.Execute(engine.FindDevice(true, "TAVO RX Series"),
                                            engine.FindDevice(false, "TAVO RX Series"));
        if (outcome == RunOutcome::kStarted) {
            EXPECT_TRUE(engine.WaitForRunEnd(120000));
            outcome = engine.LastOutcome();
        }
        // Shutdown runs whatever the outcome, so no engine outlives the test.
        engine.Shutdown();
        return outcome;
    }
};

TEST_F(RowTrackerTest, EachRowStartsAndFinishesOnceInThePlansOrder) {
    RecordingView view;
    cli::RowTracker tracker(view, SteppingClock(std::chrono::milliseconds(1)));
    ASSERT_EQ(Update("", tracker), RunOutcome::kCompleted);

    // 87 is the default family 0x57 in decimal.
    std::vector<std::string> expected = {"begin 87 Erasing Flash memory."};
    for (int row = 1; row <= rx::kPlanRows; ++row) {
        const rx::PlanRow& plan = rx::kFlashPlan[row - 1];
        expected.push_back("start " + std::to_string(row));
        const bool writes = plan.kind == rx::kPlanWrite;
        // A write of at least ten blocks reports each tenth from 1 to 9; a shorter write reports
        // only the tenths its blocks reach.
        if (writes && plan.size >= 10 * rx::kBlockSize) {
            for (int tenth = 1; tenth <= 9; ++tenth) {
                expected.push_back("tenth " + std::to_string(row) + " " + std::to_string(tenth));
            }
        } else if (writes) {
            // 2048-byte blocks of 12288: 16%, 33%, 50%, 66%, 83%.
            for (int tenth : {1, 3, 5, 6, 8}) {
                expected.push_back("tenth " + std::to_string(row) + " " + std::to_string(tenth));
            }
        }
        // A row that is not a write counts to 10.
        const std::string size = std::to_string(writes ? plan.size : 10);
        expected.push_back("finish " + std::to_string(row) + " " + size + "/" + size);
    }
    expected.push_back("completed Version update completed.");
    expected.push_back("result " + std::to_string(static_cast<int>(RunOutcome::kCompleted)));
    EXPECT_EQ(view.events, expected);

    for (const cli::RowState& row : view.rows) {
        EXPECT_EQ(row.plan.address, rx::kFlashPlan[row.step - 1].address);
        EXPECT_EQ(row.plan.imageId, rx::kFlashPlan[row.step - 1].imageId);
    }
    // The stepping clock makes every row take time, so even the last row's seconds are above 0.
    EXPECT_GT(view.rows.back().seconds, 0);
}

// One fault string, the outcome it must give, and the last row event it must leave.
struct FailureCase {
    const char* faults;
    RunOutcome outcome;
    // The last events: the failure in its row (done bytes, text), then the result.
    const char* failed;
};

TEST_F(RowTrackerTest, AFailureEndsItsRowWithTheWindowsText) {
    const FailureCase cases[] = {
        {"family=0x41", RunOutcome::kIllegalDevice, "failed 0 0 Illegal device connected."},
        {"erase-refuse=1:7", RunOutcome::kEraseRefused, "failed 2 1 Transfer error occurred."},
        {"crc=40:7", RunOutcome::kWriteRefused, "failed 3 81920 Transfer error occurred."},
        {"silent=end", RunOutcome::kEndTimeout, "failed 7 720896 Transfer error occurred."},
    };
    // Each case gets a fresh view and tracker, so no case's events leak into the next.
    for (const FailureCase& c : cases) {
        RecordingView view;
        cli::RowTracker tracker(view);
        ASSERT_EQ(Update(c.faults, tracker), c.outcome) << c.faults;
        ASSERT_GE(view.events.size(), 2u) << c.faults;
        // The last two events are the failure and then the result.
        const auto last = view.events.end() - 2;
        EXPECT_EQ(*last, c.failed) << c.faults;
        EXPECT_EQ(*(last + 1), "result " + std::to_string(static_cast<int>(c.outcome))) << c.faults;
        // The failed row is not also finished.
        const std::string row = std::string(c.failed).substr(7, 1);
        EXPECT_THAT(view.events,
                    testing::Not(testing::Contains(testing::StartsWith("finish " + row + " "))))
            << c.faults;
    }
}

// Each event goes to one tracker as it is, and to another as a copy's line read back by --all.
class LineTee : public rx::IRunObserver {
  public:
    // Both trackers are borrowed and must outlive the tee.
    LineTee(rx::IRunObserver& direct, rx::IRunObserver& read) : m_direct(direct), m_read(read) {}
    void OnRunEvent(const rx::RunEvent& event) override {
        m_direct.OnRunEvent(event);
        // --all writes one event per line, so a line with a newline in it would split when read
        // back.
        const std::string line = cli::EventLine(event);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const auto back = cli::ReadEventLine(line);
        // When a line fails to read back, this returns from OnRunEvent, and the read tracker
        // misses the event while the direct one has it.
        ASSERT_TRUE(back) << line;
        m_read.OnRunEvent(*back);
    }

  private:
    rx::IRunObserver& m_direct;
    rx::IRunObserver& m_read;
};

TEST_F(RowTrackerTest, EventsSentAsLinesMakeTheSameRows) {
    // One case runs whole, one fails on CRC errors, and one has a message injected mid-write.
    for (const char* faults : {"", "crc=40:7", "inject-after=status0@write:100"}) {
        RecordingView direct;
        RecordingView read;
        cli::RowTracker directTracker(direct);
        cli::RowTracker readTracker(read);
        LineTee tee(directTracker, readTracker);
        // The outcome is not checked: only whether the two trackers agree.
        Update(faults, tee);
        EXPECT_EQ(read.events, direct.events) << faults;
        ASSERT_EQ(read.rows.size(), direct.rows.size()) << faults;
        for (std::size_t i = 0; i < read.rows.size(); ++i) {
            EXPECT_EQ(read.rows[i].plan.address, direct.rows[i].plan.address) << faults;
            EXPECT_EQ(read.rows[i].plan.size, direct.rows[i].plan.size) << faults;
            EXPECT_EQ(read.rows[i].plan.imageId, direct.rows[i].plan.imageId) << faults;
            EXPECT_EQ(read.rows[i].total, direct.rows[i].total) << faults;
        }
    }
    // Each of these must be refused: empty text, an empty object, text that is not JSON, an
    // unknown event, row 99, which the plan does not have, and an object without "run".
    for (const char* junk : {"", "{}", "not json", R"({"run":"no-such-event"})",
                             R"({"run":"row-started","row":99})", R"({"event":"unit"})"}) {
        EXPECT_FALSE(cli::ReadEventLine(junk)) << junk;
    }
}

// The old line redrew the new row's counter with the last row's status and bar.
TEST_F(RowTrackerTest, EveryRedrawOfTheLiveLineShowsOneRowsCounterAndActivity) {
    // The live line goes to a growing memory buffer; the error stream goes to a temporary file.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // With a 60 ms step, each look at the clock moves time on by 60 ms.
        cli::LiveView view(out, err, SteppingClock(std::chrono::milliseconds(60)));
        cli::RowTracker tracker(view);
        ASSERT_EQ(Update("", tracker), RunOutcome::kCompleted);
    }
    // Only after fclose do `buffer` and `size` hold everything written; the inner scope has
    // already closed the view and tracker, so their last output is in it.
    std::fclose(out);
    std::fclose(err);
    const std::string text(buffer, size);
    std::free(buffer);

    // A carriage return and an erase to the end of the line start each redraw; the text is split
    // on it, and anything before the first one is dropped.
    const std::string redraw = "\r\033[K";
    std::vector<std::string> draws;
    for (std::size_t at = text.find(redraw); at != std::string::npos;) {
        const std::size_t next = text.find(redraw, at + redraw.size());
        draws.push_back(text.substr(at + redraw.size(), next == std::string::npos
                                                            ? std::string::npos
                                                            : next - at - redraw.size()));
        at = next;
    }
    // Every block of every image is drawn: the clock lets no redraw be skipped.
    ASSERT_GT(draws.size(), 486u);
    // The tag is the row out of 7, with 0 for the erase before the rows.
    const std::regex tagged("\\[([0-7])/7\\] (.*)");
    int rowsSeen = 0;
    int lastRow = 0;
    for (const std::string& draw : draws) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(draw, m, tagged)) << draw;
        const int row = std::stoi(m[1]);
        const std::string rest = m[2];
        // Rows never go back: a redraw of an earlier row after a later one fails here.
        EXPECT_GE(row, lastRow) << draw;
        lastRow = row;
        if (row == 0) {
            EXPECT_EQ(rest, "Erasing Flash memory.");
            continue;
        }
        // rfind at 0 tests whether the text starts with the completion text, which is drawn on row
        // 7.
        if (rest.rfind("Version update completed.", 0) == 0) {
            EXPECT_EQ(row, 7);
            continue;
        }
        ++rowsSeen;
        const rx::PlanRow& plan = rx::kFlashPlan[row - 1];
        cli::RowState state;
        state.plan = plan;
        if (plan.kind == rx::kPlanErase) {
            // An erase row shows its own activity text and then its bar.
            EXPECT_EQ(rest.rfind(cli::Activity(state) + "  [", 0), 0u) << draw;
        } else {
            std::smatch bytes;
            ASSERT_TRUE(
                std::regex_search(rest, bytes,
                                  std::regex("^Data transmit  ([0-9]+) / ([0-9]+)   \\[[#-]+\\] +"
                                             "([0-9]+)%")))
                << draw;
            const long done = std::stol(bytes[1]);
            EXPECT_EQ(std::stol(bytes[2]), plan.size) << draw;
            EXPECT_LE(done, plan.size) << draw;
            // The percentage is rounded down: 6144 of 12288 bytes gives 50.
            EXPECT_EQ(std::stol(bytes[3]), done * 100 / plan.size) << draw;
        }
    }
    // At least one row's redraw was checked, and the last tag was row 7.
    EXPECT_GT(rowsSeen, 0);
    EXPECT_EQ(lastRow, 7);
}

}  // namespace
