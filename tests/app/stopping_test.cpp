// Stopping a run from the window only on purpose: Return never presses anything but Execute,
// and Exit, Escape, the close box and the window menu ask before they end a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <condition_variable>
#include <mutex>

#include "app/tarn_updator_dlg.h"
#include "resources/dialog_templates.h"
#include "resources/embedded_resources.h"
#include "sim/virtual_sim_unit.h"
#include "tests/app/window_driver.h"

namespace {

using namespace rxtest;

// Compared character for character with the box text, so any wording change in the dialog must be
// mirrored here.
constexpr char kQuestion[] =
    "A firmware update is in progress.\n\n"
    "Stopping now leaves the unit's firmware incomplete; the unit must then be updated again."
    "\n\nStop the update anyway?";
constexpr char kCompleted[] = "Version update completed.";
// Block 0's answer waits for the gate: a run that stays in progress until the test lets it go.
constexpr char kHeldAtFirstBlock[] = "late-ack=0:600000";

// Every close path the window offers; OutsideARunTest crosses all of them with each starting
// state.
constexpr CloseBy kEveryWay[] = {CloseBy::kExit, CloseBy::kEscape, CloseBy::kCloseBox,
                                 CloseBy::kWindowMenu};

// Holds the unit's late answers until the test opens it.
class Gate : public sim::Clock {
  public:
    // The requested duration is ignored: the unit's answer is held until Open() or a stop.
    // m_waiting is raised and announced before blocking so SomeoneWaits() sees the run is stuck
    // here.
    void Pause(std::chrono::milliseconds, const sim::StopSignal& stop) override {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        // The stop does not notify this condition: look at it between short waits.
        while (!m_open && !stop.Requested()) {
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    // m_waiting is never lowered, so this stays true once any Pause has started, even after the
    // gate opens.
    bool SomeoneWaits() {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    // The gate stays open; any later Pause returns at once.
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// A unit on the default device name with `faults`, its late answers held by `gate` if given.
std::unique_ptr<sim::CVirtualSimUnit> Unit(const std::string& faults, Gate* gate = nullptr) {
    sim::Options options;
    std::string error;
    // A bad fault string fails the test but still builds a unit with whatever options were parsed.
    EXPECT_TRUE(sim::ParseFaults(faults, &options.faults, &error)) << error;
    options.clock = gate;
    return std::make_unique<sim::CVirtualSimUnit>(sim::kDefaultDeviceName, options);
}

void ExpectTheStopQuestion(const SeenBox& box) {
    EXPECT_EQ(box.text, kQuestion);
    EXPECT_EQ(box.caption, "TAVO RX-300 v3.10 Updater");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.defaultButton, QMessageBox::No);
}

// True only when every region in kRegions reads back equal to its embedded image; stops at the
// first mismatch.
bool Verified(sim::CVirtualSimUnit& unit) {
    for (const sim::Region& region : sim::kRegions) {
        if (!unit.Unit().CheckRegion(region, rx::EmbeddedImage(region.imageId)).equal) {
            return false;
        }
    }
    return true;
}

struct KeepGoingCase {
    CloseBy how;
    const char* answerName;
    // How the stop question is declined, by key or by click.
    Answer answer;
};

void PrintTo(const KeepGoingCase& c, std::ostream* os) {
    *os << Name(c.how) << ", answered with " << c.answerName;
}

class KeepGoingTest : public AppFixture, public ::testing::WithParamInterface<KeepGoingCase> {};

// A double Return lands the second press on Exit, which has the focus once Execute is
// disabled; then the user asks to stop and thinks better of it.
TEST_P(KeepGoingTest, SecondReturnDoesNothingAndNoKeepsTheRunToItsEnd) {
    const KeepGoingCase& c = GetParam();
    StartApp();
    Gate gate;
    auto unit = Unit(kHeldAtFirstBlock, &gate);
    CTarnUpdatorDlg dialog(nullptr, EndlessTimings());
    BoxAnswerer boxes;
    boxes.AnswerQuestions(c.answer);

    RunModal(dialog, [&] {
        QWidget* window = ToWidget(dialog.GetSafeHwnd());
        auto* execute = qobject_cast<QPushButton*>(Item(dialog, IDOK));
        // Return is typed only once Execute has the focus, so the first press starts the run.
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == execute; }));
        Type(Qt::Key_Return);
        ASSERT_TRUE(dialog.Engine().IsBusy());
        // Starting the run moves the focus to Exit, so the second Return below would press Exit if
        // Return reached it.
        ASSERT_EQ(QApplication::focusWidget(), Item(dialog, IDCANCEL));
        Type(Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(boxes.Seen().empty());
        // Execute stays the default button while disabled.
        EXPECT_TRUE(execute->isDefault());
        // Closing is requested only while block 0's answer is held, so the run is certainly in
        // progress when asked.
        ASSERT_TRUE(WaitUntil([&] { return gate.SomeoneWaits(); }));
        EXPECT_TRUE(dialog.Engine().IsBusy());

        RequestClose(dialog, c.how);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        ExpectTheStopQuestion(boxes.Seen()[0]);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(dialog.Engine().IsBusy());

        // Releasing the held answer lets the declined run finish on its own.
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return !dialog.Engine().IsBusy(); }));
        EXPECT_EQ(Text(dialog, rx::IDC_STATUS), kCompleted);
        EXPECT_TRUE(window->isVisible());
    });

    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(dialog.Engine().LastOutcome(), rx::RunOutcome::kCompleted);
    // The declined stop left the flash complete and equal to the embedded images.
    EXPECT_TRUE(Verified(*unit));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KeepGoingTest,
    ::testing::Values(KeepGoingCase{CloseBy::kEscape, "Return", Press(Qt::Key_Return)},
                      KeepGoingCase{CloseBy::kExit, "Escape", Press(Qt::Key_Escape)},
                      KeepGoingCase{CloseBy::kCloseBox, "ClickNo", Choose(QMessageBox::No)},
                      KeepGoingCase{CloseBy::kWindowMenu, "Return", Press(Qt::Key_Return)}),
    [](const auto& info) { return Name(info.param.how) + "_" + info.param.answerName; });

struct StopCase {
    CloseBy how;
    const char* faults;
    // The run is waiting, in vain, for the unit's answer.
    std::function<bool(CDialog&, const sim::Record&)> stuck;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << Name(c.how) << " with \"" << c.faults << '"';
}

class StopTest : public AppFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, YesEndsTheRunQuietlyAndSendsNothingMore) {
    const StopCase& c = GetParam();
    StartApp();
    auto unit = Unit(c.faults);
    CTarnUpdatorDlg dialog(nullptr, EndlessTimings());
    sim::Record whenAsked;
    BoxAnswerer boxes([&](const SeenBox&) {
        // Runs when the question shows: once the unit has gone idle, the record is snapshotted so
        // the check at the end proves nothing was received after the question.
        EXPECT_TRUE(unit->Unit().WaitIdle(kDeadline));
        whenAsked = unit->Unit().GetRecord();
    });
    boxes.AnswerQuestions(Choose(QMessageBox::Yes));
    bool closedAtOnce = false;

    RunModal(dialog, [&] {
        Click(dialog, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return c.stuck(dialog, unit->Unit().GetRecord()); }));
        RequestClose(dialog, c.how);
        // Read right after RequestClose returns, still inside the script, so a window that hides
        // only later counts as not closed at once.
        closedAtOnce = !ToWidget(dialog.GetSafeHwnd())->isVisible();
    });

    EXPECT_TRUE(closedAtOnce);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    ExpectTheStopQuestion(boxes.Seen()[0]);
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_EQ(dialog.Engine().LastOutcome(), rx::RunOutcome::kClosed);
    EXPECT_TRUE(unit->Unit().WaitIdle(kDeadline));
    EXPECT_EQ(unit->Unit().GetRecord().received, whenAsked.received);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StopTest,
    ::testing::Values(StopCase{CloseBy::kExit, "silent=begin",
                               [](CDialog& d, const sim::Record&) {
                                   return Text(d, rx::IDC_STATUS) == "Erasing Flash memory.";
                               }},
                      StopCase{
                          CloseBy::kEscape, "silent=erase:1",
                          [](CDialog&, const sim::Record& r) { return r.eraseRows.size() == 2; }},
                      StopCase{CloseBy::kCloseBox, "silent=write:5",
                               [](CDialog&, const sim::Record& r) { return r.blocks.size() == 6; }},
                      StopCase{CloseBy::kWindowMenu, "silent=end",
                               [](CDialog&, const sim::Record& r) {
                                   return r.Received(sim::Kind::kEndUpdate) == 1;
                               }}),
    [](const auto& info) { return Name(info.param.how); });

struct EndsMeanwhileCase {
    const char* name;
    const char* faults;
    rx::RunOutcome outcome;
    // Error boxes expected on top of the stop question.
    std::size_t errorBoxes;
};

void PrintTo(const EndsMeanwhileCase& c, std::ostream* os) {
    *os << c.name;
}

class EndsMeanwhileTest : public AppFixture,
                          public ::testing::WithParamInterface<EndsMeanwhileCase> {};

// The run ends, well or badly, while the question is up; Yes then closes the window as any
// close outside a run does.
TEST_P(EndsMeanwhileTest, YesAfterTheRunEndedClosesTheWindow) {
    const EndsMeanwhileCase& c = GetParam();
    StartApp();
    Gate gate;
    auto unit = Unit(c.faults, &gate);
    CTarnUpdatorDlg dialog(nullptr, EndlessTimings());
    BoxAnswerer boxes;
    // Called at every poll while the question is up; an error box goes over it and is
    // answered first.
    boxes.AnswerQuestions([&](QMessageBox& box) {
        // The gate opens on the first poll, and Yes is chosen only after the engine is idle, so
        // the run always ends, completed or failed, while the question is still up.
        gate.Open();
        if (!dialog.Engine().IsBusy()) {
            Choose(QMessageBox::Yes)(box);
        }
    });
    bool closedAtOnce = false;

    RunModal(dialog, [&] {
        Click(dialog, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return gate.SomeoneWaits(); }));
        RequestClose(dialog, CloseBy::kEscape);
        closedAtOnce = !ToWidget(dialog.GetSafeHwnd())->isVisible();
    });

    EXPECT_TRUE(closedAtOnce);
    // The question comes first, and each later box is an error box; with "Failed" that is 1 + 1 =
    // 2 boxes.
    ASSERT_EQ(boxes.Seen().size(), 1 + c.errorBoxes);
    ExpectTheStopQuestion(boxes.Seen()[0]);
    for (std::size_t i = 1; i < boxes.Seen().size(); ++i) {
        EXPECT_EQ(boxes.Seen()[i].caption, "Error");
    }
    EXPECT_EQ(dialog.Engine().LastOutcome(), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndsMeanwhileTest,
                         ::testing::Values(EndsMeanwhileCase{"Completed", kHeldAtFirstBlock,
                                                             rx::RunOutcome::kCompleted, 0},
                                           EndsMeanwhileCase{"Failed",
                                                             "late-ack=0:600000,flash-error=0:100",
                                                             rx::RunOutcome::kWriteRefused, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The state the window is in when it is closed: untouched, or after a run that ended.
enum class Before { kNoRun, kCompletedRun, kFailedRun };

std::string Name(Before before) {
    switch (before) {
        case Before::kNoRun:
            return "NoRun";
        case Before::kCompletedRun:
            return "AfterCompletedRun";
        case Before::kFailedRun:
            return "AfterFailedRun";
    }
    // Reached only for a value outside the enum.
    return "?";
}

class OutsideARunTest : public AppFixture,
                        public ::testing::WithParamInterface<std::tuple<Before, CloseBy>> {};

TEST_P(OutsideARunTest, ClosesAtOnceWithoutAsking) {
    const auto [before, how] = GetParam();
    StartApp();
    std::unique_ptr<sim::CVirtualSimUnit> unit;
    if (before != Before::kNoRun) {
        // "not-update-mode" makes the run fail with one error box (checked below); an empty fault
        // string lets it complete. Without a run, no unit is built.
        unit = Unit(before == Before::kFailedRun ? "not-update-mode" : "");
    }
    // QuickTimings keeps the runs short enough to wait for their end.
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    BoxAnswerer boxes;
    std::size_t boxesBefore = 0;
    bool closedAtOnce = false;

    RunModal(dialog, [&] {
        if (before != Before::kNoRun) {
            Click(dialog, IDOK);
            ASSERT_TRUE(WaitUntil([&] { return !dialog.Engine().IsBusy(); }));
        }
        if (before == Before::kCompletedRun) {
            ASSERT_EQ(Text(dialog, rx::IDC_STATUS), kCompleted);
        }
        // Boxes shown by the run itself are counted here, so the check after the run catches only
        // a box raised by closing.
        boxesBefore = boxes.Seen().size();
        RequestClose(dialog, how);
        closedAtOnce = !ToWidget(dialog.GetSafeHwnd())->isVisible();
    });

    EXPECT_TRUE(closedAtOnce);
    EXPECT_EQ(boxesBefore, before == Before::kFailedRun ? 1u : 0u);
    EXPECT_EQ(boxes.Seen().size(), boxesBefore) << "a box came up on closing";
}

// Three states times four close paths give twelve cases, each named like "AfterFailedRun_"
// followed by the close path's name.
INSTANTIATE_TEST_SUITE_P(States, OutsideARunTest,
                         ::testing::Combine(::testing::Values(Before::kNoRun, Before::kCompletedRun,
                                                              Before::kFailedRun),
                                            ::testing::ValuesIn(kEveryWay)),
                         [](const auto& info) {
                             return Name(std::get<0>(info.param)) + "_" +
                                    Name(std::get<1>(info.param));
                         });

}  // namespace
