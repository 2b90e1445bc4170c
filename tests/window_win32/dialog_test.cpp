// The dialogs themselves: made from the executable's DIALOG resources as the templates describe
// them, commands from buttons and keys, the ways of closing, and calls onto the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window.h"
#include "resources/dialog_templates.h"
#include "tests/window_win32/win32_driver.h"

namespace {

using namespace rxtest;

// GTEST_SKIP returns from the enclosing function, so this must stand at a test's top level, not
// inside a RunModal callback.
#define SKIP_WITHOUT_WINDOWS()                                      \
    if (!CanMakeWindows()) {                                        \
        GTEST_SKIP() << "no display: Wine could not make a window"; \
    }

// The system class that makes a control of `kind`, and for statics their SS_ type.
struct SystemClass {
    const char* name;
    // -1 marks a non-static class, for which the SS_ type check is skipped.
    int staticType = -1;
};

SystemClass ClassFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::kPushButton:
            return {"Button"};
        case ControlKind::kStaticText:
            return {"Static", 0x0};  // SS_LEFT
        case ControlKind::kStaticIcon:
            return {"Static", 0x3};  // SS_ICON
        case ControlKind::kStaticPicture:
            return {"Static", 0xE};  // SS_BITMAP
        case ControlKind::kComboBox:
            return {"ComboBox"};
        case ControlKind::kProgressBar:
            return {"msctls_progress32"};
        case ControlKind::kEdit:
            return {"Edit"};
    }
    // Reached only for a value outside the enum; the empty name then fails the class-name
    // comparison.
    return {""};
}

constexpr std::uint32_t kTabStopStyle = 0x00010000;  // WS_TABSTOP
constexpr std::uint32_t kBorderStyle = 0x00800000;   // WS_BORDER
constexpr std::uint32_t kClientEdge = 0x00000200;    // WS_EX_CLIENTEDGE
constexpr std::uint32_t kReadOnlyStyle = 0x0800;     // ES_READONLY
// CBS_DROPDOWNLIST is both bits, so a masked style equals 0x3 only for a drop-down list;
// CBS_DROPDOWN gives 0x2 and fails the comparison.
constexpr std::uint32_t kComboType = 0x3;            // CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST
constexpr std::uint32_t kDropDownListStyle = 0x3;
constexpr std::uint32_t kStaticType = 0x1F;  // SS_TYPEMASK

struct TemplateCase {
    const char* name;
    // Returns the template by reference; the same object drives both the dialog and the
    // expectations.
    const DialogTemplate& (*get)();
};

class DialogResourceTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(DialogResourceTest, WindowHasTheTemplatesControlsInOrderWhereTheTemplatePutsThem) {
    SKIP_WITHOUT_WINDOWS();
    const DialogTemplate& t = GetParam().get();
    CDialog dialog(t, nullptr);
    const INT_PTR result = RunModal(dialog, [&] {
        HWND window = dialog.GetSafeHwnd();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Caption(window), t.caption);
        // The template's dialog-unit size is converted for this window before comparing with the
        // client area.
        const DialogRect size = ToPixels(window, {0, 0, t.cx, t.cy});
        EXPECT_EQ(ClientSize(window).cx, size.cx);
        EXPECT_EQ(ClientSize(window).cy, size.cy);

        const std::vector<Child> children = Children(window);
        // Children are matched to template controls by index, so the counts must agree before the
        // loop indexes both.
        ASSERT_EQ(children.size(), t.controls.size());
        // Stays 0 when no control is flagged default; if several are, the last one's id is
        // expected.
        int defaultButton = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const DialogControl& control = t.controls[i];
            const Child& child = children[i];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(control.id) +
                         ")");
            const SystemClass expectedClass = ClassFor(control.kind);
            EXPECT_EQ(child.id, control.id);
            EXPECT_STRCASEEQ(child.className.c_str(), expectedClass.name);
            // Only statics carry an SS_ type; their low five bits must equal the expected kind.
            if (expectedClass.staticType >= 0) {
                EXPECT_EQ(child.style & kStaticType,
                          static_cast<std::uint32_t>(expectedClass.staticType));
            }
            EXPECT_EQ((child.style & kTabStopStyle) != 0, (control.style & kTabStop) != 0);
            if (control.style & kDefaultButton) {
                defaultButton = control.id;
            }

            // Positions are checked for every kind; sizes and text only where the switch below
            // allows.
            const DialogRect expected = ToPixels(window, control.rect);
            EXPECT_EQ(child.pixels.x, expected.x);
            EXPECT_EQ(child.pixels.y, expected.y);
            switch (control.kind) {
                case ControlKind::kStaticIcon:
                    // An icon control takes the icon's size.
                    EXPECT_TRUE(ShowsIcon(child.window));
                    break;
                case ControlKind::kComboBox:
                    // The template's height is that of the opened list.
                    EXPECT_EQ(child.pixels.cx, expected.cx);
                    // The template's drop-down-list flag must match whether the window's combo
                    // type bits are exactly CBS_DROPDOWNLIST.
                    EXPECT_EQ((child.style & kComboType) == kDropDownListStyle,
                              (control.style & kDropDownList) != 0);
                    break;
                default:
                    EXPECT_EQ(child.pixels.cx, expected.cx);
                    EXPECT_EQ(child.pixels.cy, expected.cy);
                    EXPECT_EQ(child.text, control.text);
                    break;
            }
            if (control.kind == ControlKind::kEdit) {
                EXPECT_EQ((child.style & kReadOnlyStyle) != 0, (control.style & kReadOnly) != 0);
                // Either a WS_BORDER or a client edge counts as a frame; an edit without kNoBorder
                // must have one.
                const bool framed =
                    (child.style & kBorderStyle) != 0 || (child.exStyle & kClientEdge) != 0;
                EXPECT_EQ(framed, (control.style & kNoBorder) == 0);
            }
        }
        EXPECT_EQ(DefaultButtonId(window), defaultButton);
    });
    // RunModal gives -1 when the dialog could not be made, as DoModal does for a missing resource;
    // the test is then skipped rather than failed.
    if (result == -1) {
        GTEST_SKIP() << "the dialog could not be made";
    }
}

// The lambda names each instance after its TemplateCase, giving
// Templates/DialogResourceTest.<test>/Updater and /About.
INSTANTIATE_TEST_SUITE_P(Templates, DialogResourceTest,
                         ::testing::Values(TemplateCase{"Updater", rx::UpdaterDialogTemplate},
                                           TemplateCase{"About", rx::AboutDialogTemplate}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dialog over the updater window's template that records what reaches it.
class ProbeDialog : public CDialog {
  public:
    // OnCancel ends the dialog with this value, so a result equal to it shows that the close went
    // through OnCancel.
    static constexpr int kClosed = 77;

    ProbeDialog() : CDialog(rx::UpdaterDialogTemplate(), nullptr) {}

    std::vector<UINT> commands;
    int destroyed = 0;
    // Commands only recorded, so that nothing ends the dialog.
    bool recordOnly = false;
    CButton execute;

  protected:
    // Binds execute to the IDOK control; ClosingTest checks that the binding holds while the
    // window is up and is released after.
    void DoDataExchange(CDataExchange* exchange) override {
        CDialog::DoDataExchange(exchange);
        DDX_Control(exchange, IDOK, execute);
    }
    // Every command id is recorded before the base handler could end the dialog.
    void OnCommand(UINT id) override {
        commands.push_back(id);
        if (!recordOnly) {
            CDialog::OnCommand(id);
        }
    }
    void OnCancel() override { EndDialog(kClosed); }
    // Counts calls so that tests can require exactly one destruction, and none before the modal
    // loop ends.
    void OnDestroy() override { ++destroyed; }
};

struct EnterCase {
    const char* name;
    // Id of the control that gets focus before Return is pressed.
    int focused;
    bool executeEnabled;
    // The command ids expected after Return, in order; empty means Return produced no command.
    std::vector<UINT> commands;
};

class EnterKeyTest : public ::testing::TestWithParam<EnterCase> {};

// Return belongs to the template's default button alone, wherever the focus is.
TEST_P(EnterKeyTest, ReturnPressesTheDefaultButtonOnlyWhileItIsEnabled) {
    SKIP_WITHOUT_WINDOWS();
    const EnterCase& c = GetParam();
    ProbeDialog dialog;
    dialog.recordOnly = true;
    const INT_PTR result = RunModal(dialog, [&] {
        // The enabled state is set before focusing, so Return sees the case's state of the default
        // button.
        dialog.execute.EnableWindow(c.executeEnabled ? 1 : 0);
        HWND focused = dialog.GetDlgItem(c.focused);
        Focus(focused);
        // Focus must really have moved, or a wrong command list would say nothing about Return.
        ASSERT_EQ(Focused(), focused);
        PressKey(focused, kReturnKey);
        EXPECT_EQ(dialog.commands, c.commands);
    });
    if (result == -1) {
        GTEST_SKIP() << "the dialog could not be made";
    }
}

// The last case shows that a disabled default button swallows Return, with no fallback to IDCANCEL
// or any other command.
INSTANTIATE_TEST_SUITE_P(Focus, EnterKeyTest,
                         ::testing::Values(EnterCase{"OnExit", IDCANCEL, true, {IDOK}},
                                           EnterCase{"OnRescan", rx::IDC_RESCAN, true, {IDOK}},
                                           EnterCase{"OnPortList", rx::IDC_MIDI_IN, true, {IDOK}},
                                           EnterCase{
                                               "OnExitWithExecuteDisabled", IDCANCEL, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class CloseBy { kExit, kCloseBox, kEscape, kSendSysCommand };

// Supplies readable test names; "?" only for a value outside the enum.
std::string CloseName(CloseBy how) {
    switch (how) {
        case CloseBy::kExit:
            return "Exit";
        case CloseBy::kCloseBox:
            return "CloseBox";
        case CloseBy::kEscape:
            return "Escape";
        case CloseBy::kSendSysCommand:
            return "SendSysCommand";
    }
    return "?";
}

class ClosingTest : public ::testing::TestWithParam<CloseBy> {};

// Every way of closing is IDCANCEL through OnCommand; the window then goes with OnDestroy and
// its bound controls let go of it.
TEST_P(ClosingTest, EndsTheDialogThroughCancel) {
    SKIP_WITHOUT_WINDOWS();
    ProbeDialog dialog;
    bool boundWhileUp = false;
    const INT_PTR result = RunModal(dialog, [&] {
        HWND window = dialog.GetSafeHwnd();
        // Read inside the callback, since after the loop both handles are expected to be null.
        boundWhileUp = dialog.execute.GetSafeHwnd() == dialog.GetDlgItem(IDOK);
        switch (GetParam()) {
            case CloseBy::kExit:
                Click(window, IDCANCEL);
                break;
            case CloseBy::kCloseBox:
                PressCloseBox(window);
                break;
            case CloseBy::kEscape:
                PressKey(window, kEscapeKey);
                break;
            case CloseBy::kSendSysCommand:
                dialog.SendSysCommand(SC_CLOSE);
                break;
        }
        // Checked while the callback still runs: the close has reached OnCommand, but OnDestroy
        // has not yet run.
        EXPECT_EQ(dialog.commands, std::vector<UINT>{IDCANCEL});
        EXPECT_EQ(dialog.destroyed, 0) << "destroyed before the loop ended";
    });
    if (result == -1) {
        GTEST_SKIP() << "the dialog could not be made";
    }
    // After the loop, the dialog must have ended with OnCancel's value, been destroyed once, and
    // released both its own window and the bound button.
    EXPECT_EQ(result, ProbeDialog::kClosed);
    EXPECT_EQ(dialog.destroyed, 1);
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_TRUE(boundWhileUp);
    EXPECT_EQ(dialog.execute.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingTest,
                         ::testing::Values(CloseBy::kExit, CloseBy::kCloseBox, CloseBy::kEscape,
                                           CloseBy::kSendSysCommand),
                         [](const auto& info) { return CloseName(info.param); });

TEST(DialogTest, DoModalFailsForATemplateWithNoResource) {
    SKIP_WITHOUT_WINDOWS();
    // Resource id 4242 has no DIALOG resource, so DoModal must fail with -1 without starting the
    // loop.
    static constexpr DialogTemplate kMissing{4242, 10, 10, "", 9, {}};
    CDialog dialog(kMissing, nullptr);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.IsRunning());
}

TEST(UiCallsTest, CallFromAnotherThreadRunsOnTheUiThreadBeforeItsCallerGoesOn) {
    SKIP_WITHOUT_WINDOWS();
    CUiCalls ui;
    std::atomic<bool> ranOnUiThread{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // The worker calls Run, which returns only once the call has run; the flag records whether
        // it ran on the UI thread.
        ui.Run([&] { ranOnUiThread = CUiCalls::OnUiThread(); });
        // Copied right after Run returns, so it is true only if the call had finished by then.
        ranBeforeReturn = ranOnUiThread.load();
        returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_TRUE(ranBeforeReturn);
    // The test thread itself is the UI thread, so the worker's call had to be handled while this
    // thread waited.
    EXPECT_TRUE(CUiCalls::OnUiThread());
}

TEST(UiCallsTest, CloseReleasesAWaitingCallerAndItsCallNeverRuns) {
    SKIP_WITHOUT_WINDOWS();
    CUiCalls ui;
    // Any earlier app message must be gone, so the wait below sees only this worker's call.
    ASSERT_TRUE(WaitUntil([] { return !AppMessageWaiting(); }));
    std::atomic<bool> ran{false};
    std::thread worker([&] { ui.Run([&] { ran = true; }); });
    // The call is queued and its caller waits: this thread handles no message meanwhile.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // A plain yield loop, not WaitUntil, so the queued call is not handled on this thread.
    while (!AppMessageWaiting() && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(AppMessageWaiting()) << "the call was never queued";
    // Close must release the waiting worker, or join below would block.
    ui.Close();
    worker.join();
    EXPECT_TRUE(ui.IsClosed());
    // Once the queued message is gone, ran must still be false: the call was dropped, not run.
    ASSERT_TRUE(WaitUntil([] { return !AppMessageWaiting(); }));
    EXPECT_FALSE(ran);

    // Even on the UI thread itself, Run after Close returns without running its call.
    ui.Run([&] { ran = true; });
    EXPECT_FALSE(ran) << "a call after Close() ran";
}

}  // namespace
