// Closing the window at every stage of a run, the user saying Yes to stopping it: the run ends
// quietly, no error box shows, and the window goes away at once even though every wait of the
// run is an hour long.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/tarn_updator_dlg.h"
#include "resources/dialog_templates.h"
#include "sim/virtual_sim_unit.h"
#include "tests/app/window_driver.h"

namespace {

using namespace rxtest;

// Aborts the test program when the window has not gone within the deadline: a close that
// hangs would otherwise only show as the whole suite timing out.
class Watchdog {
  public:
    explicit Watchdog(const std::string& what) : m_what(what) {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, kDeadline, [this] { return m_stopped; })) {
                std::fprintf(stderr, "closing the window hung: %s\n", m_what.c_str());
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

  private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    std::thread m_thread;
};

struct StageCase {
    const char* stage;
    const char* faults;
    // True once the run has reached the stage.
    std::function<bool(CTarnUpdatorDlg&, const sim::Record&)> reached;
    CloseBy how;
    // A failure box that is up when the window closes.
    bool boxUp = false;
    // The run is still in progress, so closing asks first.
    bool asks = true;
};

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.stage << ", closed by " << Name(c.how);
}

class ClosingTest : public AppFixture, public ::testing::WithParamInterface<StageCase> {};

TEST_P(ClosingTest, EndsTheRunQuietlyAndTheWindowAtOnce) {
    const StageCase& c = GetParam();
    StartApp();
    sim::Options options;
    std::string error;
    ASSERT_TRUE(sim::ParseFaults(c.faults, &options.faults, &error)) << error;
    sim::CVirtualSimUnit unit(sim::kDefaultDeviceName, options);
    auto dialog = std::make_unique<CTarnUpdatorDlg>(nullptr, EndlessTimings());
    std::unique_ptr<Watchdog> watchdog;
    // A box runs a loop of its own above the script, so the window is closed from inside it;
    // from a timer of its own, as the question then comes up above the failure box.
    bool closeRequested = false;
    BoxAnswerer boxes([&](const SeenBox&) {
        if (c.boxUp && !closeRequested) {
            closeRequested = true;
            QTimer::singleShot(0, [&] {
                watchdog = std::make_unique<Watchdog>(c.stage);
                RequestClose(*dialog, c.how);
            });
        }
    });
    boxes.Hold(c.boxUp);
    boxes.AnswerQuestions(Choose(QMessageBox::Yes));
    bool reached = false;

    RunModal(*dialog, [&] {
        Click(*dialog, IDOK);
        reached = WaitUntil([&] { return c.reached(*dialog, unit.Unit().GetRecord()); });
        if (!c.boxUp) {
            watchdog = std::make_unique<Watchdog>(c.stage);
            RequestClose(*dialog, c.how);
        }
    });
    dialog.reset();
    watchdog.reset();

    EXPECT_TRUE(reached) << "the run never reached " << c.stage;
    const std::size_t questions = c.asks ? 1 : 0;
    const std::size_t failures = c.boxUp ? 1 : 0;
    ASSERT_EQ(boxes.Seen().size(), failures + questions);
    if (c.asks) {
        EXPECT_EQ(boxes.Seen().back().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(OpenBox(), nullptr);
}

bool Step(CTarnUpdatorDlg& dialog, const char* text) {
    return Text(dialog, rx::IDC_STEP) == text;
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ClosingTest,
    ::testing::Values(StageCase{"right after Execute", "",
                                [](CTarnUpdatorDlg&, const sim::Record&) { return true; },
                                CloseBy::kExit},
                      StageCase{"identity wait", "silent=identity",
                                [](CTarnUpdatorDlg&, const sim::Record& r) {
                                    return r.Received(sim::Kind::kIdentityRequest) == 1;
                                },
                                CloseBy::kCloseBox},
                      StageCase{"Begin Update wait", "silent=begin",
                                [](CTarnUpdatorDlg& d, const sim::Record&) {
                                    return Text(d, rx::IDC_STATUS) == "Erasing Flash memory.";
                                },
                                CloseBy::kEscape},
                      StageCase{"erase wait", "silent=erase:1",
                                [](CTarnUpdatorDlg& d, const sim::Record& r) {
                                    return Step(d, "2/7") && r.eraseRows.size() == 2;
                                },
                                CloseBy::kExit},
                      StageCase{"write wait", "silent=write:5",
                                [](CTarnUpdatorDlg& d, const sim::Record& r) {
                                    return Step(d, "3/7") && r.blocks.size() == 6;
                                },
                                CloseBy::kCloseBox},
                      StageCase{"End Update wait", "silent=end",
                                [](CTarnUpdatorDlg&, const sim::Record& r) {
                                    return r.Received(sim::Kind::kEndUpdate) == 1;
                                },
                                CloseBy::kEscape},
                      StageCase{"completed", "",
                                [](CTarnUpdatorDlg& d, const sim::Record&) {
                                    return Text(d, rx::IDC_STATUS) == "Version update completed." &&
                                           !d.Engine().IsBusy();
                                },
                                CloseBy::kExit, false, false},
                      StageCase{"failure box up", "not-update-mode",
                                [](CTarnUpdatorDlg& d, const sim::Record&) {
                                    return !ToWidget(d.GetSafeHwnd())->isVisible();
                                },
                                CloseBy::kCloseBox, true}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.stage)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

}  // namespace
