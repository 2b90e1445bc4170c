// The updater window itself, CTarnUpdatorDlg on the real dialog resources: its surface, its
// window menu and About box, and a whole update against a simulated unit on an in-process
// virtual device pair.
#include <gtest/gtest.h>

#include "app/tarn_updator_app.h"
#include "app/tarn_updator_dlg.h"
#include "resources/dialog_templates.h"
#include "resources/embedded_resources.h"
#include "sim/virtual_sim_unit.h"
#include "tests/window_win32/win32_driver.h"

namespace {

using namespace rxtest;

// No pauses, and time-outs that a healthy unit meets even on a slow, loaded machine.
EngineTimings QuickTimings() {
    EngineTimings timings;
    timings.identityTimeoutMs = 30000;
    timings.eraseTimeoutMs = 30000;
    timings.writeTimeoutMs = 10000;
    timings.endTimeoutMs = 30000;
    timings.afterBeginPauseMs = 1;
    timings.retryPauseMs = 1;
    // Nothing here answers late: a row's proof need not wait out the long time-out.
    timings.proofWindowMs = 50;
    return timings;
}

// The first copy of the program, without taking the slot from whatever else runs here.
class UpdaterWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!CanMakeWindows()) {
            GTEST_SKIP() << "no display: Wine could not make a window";
        }
        m_app.m_instanceNumber = 1;
    }

    CTarnUpdatorApp m_app;
};

constexpr int kRunControls[] = {rx::IDC_MIDI_IN, rx::IDC_MIDI_OUT, IDOK, rx::IDC_RESCAN};

TEST_F(UpdaterWindowTest, OpensCaptionedWithItsIconAndTheAboutItemInTheSystemMenu) {
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    const INT_PTR result = RunModal(dialog, [&] {
        HWND window = dialog.GetSafeHwnd();
        EXPECT_EQ(Caption(window), "TAVO RX-300 v3.10 Updater");
        EXPECT_TRUE(IsShown(window));
        // A fixed frame with the window menu and a minimise box.
        constexpr std::uint32_t kSysMenu = 0x00080000, kMinimizeBox = 0x00020000,
                                kSizingFrame = 0x00040000;
        EXPECT_EQ(Style(window) & (kSysMenu | kMinimizeBox | kSizingFrame),
                  kSysMenu | kMinimizeBox);
        EXPECT_TRUE(HasIcon(window, true));
        EXPECT_TRUE(HasIcon(window, false));
        const std::vector<std::string> menu = SystemMenuItems(window);
        ASSERT_GE(menu.size(), 3u);
        EXPECT_EQ(menu[menu.size() - 2], "-");
        EXPECT_EQ(menu.back(),
                  std::to_string(CTarnUpdatorDlg::IDM_ABOUTBOX) + " About RX-300 Updater(&A)...");
        EXPECT_TRUE(IsEnabled(dialog.GetDlgItem(IDOK)));
        EXPECT_EQ(Focused(), dialog.GetDlgItem(IDOK)) << "the first tab stop has the focus";

        // Minimised, the window is dragged by its own icon.
        Minimise(window);
        EXPECT_TRUE(IsMinimised(window));
        EXPECT_NE(DragIcon(window), nullptr);
        EXPECT_EQ(DragIcon(window), AfxLoadIcon(rx::IDR_MAINFRAME));
    });
    ASSERT_NE(result, -1) << "the window did not come up";
}

TEST_F(UpdaterWindowTest, WholeUpdateRunsThroughTheWindowToTheEnd) {
    sim::CVirtualSimUnit unit;
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    std::vector<SeenWindow> boxes;

    const INT_PTR result = RunModal(dialog, [&] {
        HWND window = dialog.GetSafeHwnd();
        WindowWatcher watcher({window}, [&](const SeenWindow& box) {
            boxes.push_back(box);
            EndWindow(box.window, IDOK);
        });
        EXPECT_EQ(SelectedText(dialog.GetDlgItem(rx::IDC_MIDI_IN)), unit.Name());
        EXPECT_EQ(SelectedText(dialog.GetDlgItem(rx::IDC_MIDI_OUT)), unit.Name());
        TextRecorder steps(dialog.GetDlgItem(rx::IDC_STEP));
        TextRecorder status(dialog.GetDlgItem(rx::IDC_STATUS));

        Click(window, IDOK);
        for (int id : kRunControls) {
            EXPECT_FALSE(IsEnabled(dialog.GetDlgItem(id))) << "control " << id << " during the run";
        }
        ASSERT_TRUE(WaitUntil([&] { return status.Contains("Version update completed."); }));
        // The controls come back, then Execute goes off until a rescan.
        ASSERT_TRUE(WaitUntil([&] {
            return IsEnabled(dialog.GetDlgItem(rx::IDC_RESCAN)) &&
                   !IsEnabled(dialog.GetDlgItem(IDOK));
        }));

        EXPECT_EQ(steps.Texts(), (std::vector<std::string>{"0/7", "1/7", "2/7", "3/7", "4/7", "5/7",
                                                           "6/7", "7/7"}));
        ASSERT_FALSE(status.Texts().empty());
        EXPECT_EQ(status.Texts().front(), "Erasing Flash memory.");
        EXPECT_EQ(status.Texts().back(), "Version update completed.");
        EXPECT_EQ(Caption(dialog.GetDlgItem(rx::IDC_STATUS)), "Version update completed.");
        HWND bar = dialog.GetDlgItem(rx::IDC_PROGRESS);
        EXPECT_GT(ProgressUpper(bar), 0);
        EXPECT_EQ(ProgressPos(bar), ProgressUpper(bar)) << "the bar stops short of its end";

        EXPECT_TRUE(IsEnabled(dialog.GetDlgItem(rx::IDC_MIDI_IN)));
        EXPECT_TRUE(IsEnabled(dialog.GetDlgItem(rx::IDC_MIDI_OUT)));
        EXPECT_FALSE(IsEnabled(dialog.GetDlgItem(IDOK)));
        EXPECT_FALSE(dialog.Engine().IsBusy());
    });
    ASSERT_NE(result, -1) << "the window did not come up";

    for (const SeenWindow& box : boxes) {
        ADD_FAILURE() << "box " << box.caption << ": " << ::testing::PrintToString(box.texts);
    }
    for (const sim::Region& region : sim::kRegions) {
        EXPECT_TRUE(unit.Unit().CheckRegion(region, rx::EmbeddedImage(region.imageId)).equal)
            << "region at " << region.address;
    }
}

struct AboutCase {
    const char* name;
    unsigned command;
    char key;
};

class AboutBoxTest : public UpdaterWindowTest, public ::testing::WithParamInterface<AboutCase> {};

// The About item as the system menu sends it, and Alt+A as the system turns it into a window-
// menu key.
TEST_P(AboutBoxTest, OpensOverTheWindowWithTheProductText) {
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    std::vector<SeenWindow> seen;
    bool ownerDisabled = false;
    const INT_PTR result = RunModal(dialog, [&] {
        HWND window = dialog.GetSafeHwnd();
        WindowWatcher about({window}, [&](const SeenWindow& box) {
            seen.push_back(box);
            ownerDisabled = !IsEnabled(window);
            EndWindow(box.window, IDOK);
        });
        SystemCommand(window, GetParam().command, GetParam().key);
        EXPECT_TRUE(IsEnabled(window)) << "the window stays disabled after the About box";
        EXPECT_TRUE(dialog.IsRunning());
    });
    ASSERT_NE(result, -1) << "the window did not come up";

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "About RX-910 Updater");
    EXPECT_EQ(seen[0].texts.size(), 3u) << ::testing::PrintToString(seen[0].texts);
    EXPECT_NE(std::find(seen[0].texts.begin(), seen[0].texts.end(), "TAVO RX-300 v3.10 Updater"),
              seen[0].texts.end());
    EXPECT_TRUE(ownerDisabled) << "the About box is not modal to the window";
}

INSTANTIATE_TEST_SUITE_P(Commands, AboutBoxTest,
                         ::testing::Values(AboutCase{"MenuItem", CTarnUpdatorDlg::IDM_ABOUTBOX, 0},
                                           AboutCase{"AltA", 0xF100 /* SC_KEYMENU */, 'a'}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
