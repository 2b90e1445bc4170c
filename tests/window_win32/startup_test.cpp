// Start-up with every instance slot taken: 20 named mutexes that other copies would hold are
// held here, and the application object's InitInstance must refuse with the box and no window.
// Also the module's string table, which must say what the program's own table says.
#include <gtest/gtest.h>

#include "app/tarn_updator_app.h"
#include "resources/string_table.h"
#include "tests/support/scoped_env.h"
#include "tests/window_win32/win32_driver.h"

namespace {

using namespace rxtest;

constexpr char kRefusal[] = "It is forbidden to launch more than 20 instance of this application.";
// The executable's name without its extension, which titles the box.
constexpr char kAppTitle[] = "window_win32_test";

std::vector<std::string> AllSlotNames() {
    std::vector<std::string> names;
    for (int n = 1; n <= CTarnUpdatorApp::kMaxInstances; ++n) {
        names.push_back(InstanceTitle(n));
    }
    return names;
}

TEST(StartupTest, TwentyFirstCopyShowsTheRefusalBoxAndNoWindow) {
    if (!CanMakeWindows()) {
        GTEST_SKIP() << "no display: Wine could not make a window";
    }
    HeldMutexes others(AllSlotNames());
    ASSERT_EQ(others.Count(), 20u);
    CTarnUpdatorApp app;
    WindowWatcher boxes({}, [&](const SeenWindow& box) { EndWindow(box.window, IDOK); });

    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.Seen().size(), 1u) << "no box, or a window besides it";
    EXPECT_EQ(boxes.Seen()[0].caption, kAppTitle);
    EXPECT_EQ(boxes.Seen()[0].texts, std::vector<std::string>{kRefusal});
    EXPECT_EQ(app.m_instanceNumber, 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

// The box as tests that run the program see it: on standard error, answered at once.
TEST(StartupTest, TwentyFirstCopyWithBoxesDismissedPrintsTheRefusal) {
    HeldMutexes others(AllSlotNames());
    ASSERT_EQ(others.Count(), 20u);
    ScopedEnv dismiss("RX300_TEST_DISMISS_BOXES", "1");
    CTarnUpdatorApp app;

    ::testing::internal::CaptureStderr();
    const BOOL result = app.InitInstance();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_EQ(errors, std::string(kAppTitle) + ": " + kRefusal + "\n");
    EXPECT_EQ(app.m_instanceNumber, 0);
}

// The program itself, as a 21st copy started beside 20 others: the box goes to standard error
// and the program ends at once, with status 0.
TEST(StartupTest, TwentyFirstCopyOfTheProgramEndsAfterTheRefusal) {
    HeldMutexes others(AllSlotNames());
    ASSERT_EQ(others.Count(), 20u);
    ScopedEnv dismiss("RX300_TEST_DISMISS_BOXES", "1");
    const ProgramRun run = RunProgram(RX300_UPDATER_PROGRAM);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, std::string("rx300-updater: ") + kRefusal + "\n");
}

TEST(ResourceTest, StringTableSaysWhatTheProgramsTableSays) {
    for (UINT id = rx::IDS_ABOUTBOX; id <= rx::IDS_TEST_IMAGES_REFUSED; ++id) {
        EXPECT_EQ(ModuleString(id), rx::LoadStringText(id)) << "string " << id;
    }
}

// The manifest's dependency is what makes the system load the version 6 controls.
TEST(ResourceTest, ManifestRedirectsTheCommonControlsToVersionSix) {
    EXPECT_TRUE(CommonControlsRedirected());
}

}  // namespace
