// The window with test images built in: over devices outside the process (the recording
// platform fake's, as a real unit's would be) Execute shows the refusal in the error box and
// opens nothing, unless RX300_ALLOW_TEST_IMAGES=1; the About box says which images it carries.
#include <gtest/gtest.h>

#include <QLabel>
#include <ostream>
#include <string>

#include "app/about_dlg.h"
#include "app/tarn_updator_dlg.h"
#include "resources/build_info.h"
#include "resources/dialog_templates.h"
#include "tests/app/window_driver.h"
#include "tests/support/fake_mmsystem.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace rxtest;

// The controls that a refused Execute must leave enabled; each is checked after the error box has
// gone.
constexpr int kControls[] = {rx::IDC_MIDI_IN, rx::IDC_MIDI_OUT, IDOK, rx::IDC_RESCAN};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One value of RX300_ALLOW_TEST_IMAGES and whether Execute must be refused under it: the unset and
// "0" cases are refusals, and only "1" lets the run go on.
struct VariableCase {
    const char* name;
    const char* value;  // null: not set
    bool refused;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << c.name;
}

class TestImagesWindowTest : public AppFixture, public ::testing::WithParamInterface<VariableCase> {
  protected:
    // Both lists offer a device of the same name, so the window has an in/out pair to select
    // without any simulated unit; m_guard is built from m_fake, so m_fake must stay declared
    // before it.
    TestImagesWindowTest() : m_guard(m_fake) {
        m_fake.SetInputDevices({"TAVO RX Series"});
        m_fake.SetOutputDevices({"TAVO RX Series"});
    }
    // The skip comes after AppFixture::SetUp, so the runtime directory it made is still removed by
    // TearDown, which gtest runs for skipped tests too.
    void SetUp() override {
        AppFixture::SetUp();
        if (!rx::CarriesTestImages()) {
            GTEST_SKIP() << "this build carries the unit's firmware: nothing is refused";
        }
    }

    FakeMmSystem m_fake;
    ScopedMmSystem m_guard;
};

TEST_P(TestImagesWindowTest, ExecuteOnADeviceOutsideTheProcess) {
    const VariableCase& c = GetParam();
    // The variable is set before the app starts and the dialog is built, so anything that reads it
    // at start-up or at Execute sees the case's value.
    ScopedEnv env("RX300_ALLOW_TEST_IMAGES", c.value);
    StartApp();
    // With endless time-outs, a run that wrongly starts cannot end by itself while the test looks,
    // so it shows up as a busy engine.
    CTarnUpdatorDlg dialog(nullptr, EndlessTimings());
    BoxAnswerer boxes;

    RunModal(dialog, [&] {
        Click(dialog, IDOK);
        if (c.refused) {
            // Waiting for the box to be gone as well as seen means the answerer has clicked OK, so
            // the checks below see the window as it is after the box is dismissed.
            ASSERT_TRUE(WaitUntil([&] { return !boxes.Seen().empty() && OpenBox() == nullptr; }));
            ASSERT_EQ(boxes.Seen().size(), 1u);
            const SeenBox& box = boxes.Seen().front();
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            for (const char* part : {"carries test images", "not the unit's firmware",
                                     "-DRX300_FIRMWARE_DIR=", "136.bin, 133.bin, 129.bin",
                                     "RX300_ALLOW_TEST_IMAGES=1"}) {
                EXPECT_TRUE(Contains(box.text, part)) << part << " in: " << box.text;
            }
            for (int id : kControls) {
                EXPECT_TRUE(Enabled(dialog, id)) << "control " << id;
            }
            EXPECT_FALSE(dialog.Engine().IsBusy());
            // A refusal must come before any MIDI port is opened or written, so none of these four
            // calls may reach the fake.
            for (Fn fn :
                 {Fn::midiOutOpen, Fn::midiOutLongMsg, Fn::midiOutShortMsg, Fn::midiInOpen}) {
                EXPECT_EQ(m_fake.CountOf(fn), 0) << fn;
            }
        } else {
            // The run goes on: the Identity Request reaches the device.
            ASSERT_TRUE(WaitUntil([&] { return !m_fake.SentLong().empty(); }));
            // The run now waits on the endless identity time-out, so the engine stays busy,
            // Execute stays disabled and no box has come up.
            EXPECT_TRUE(dialog.Engine().IsBusy());
            EXPECT_FALSE(Enabled(dialog, IDOK));
            EXPECT_TRUE(boxes.Seen().empty());
        }
    });
}

// The third argument names each instance after its case, e.g.
// Variable/TestImagesWindowTest.ExecuteOnADeviceOutsideTheProcess/Zero.
INSTANTIATE_TEST_SUITE_P(Variable, TestImagesWindowTest,
                         ::testing::Values(VariableCase{"Unset", nullptr, true},
                                           VariableCase{"Zero", "0", true},
                                           VariableCase{"One", "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class AboutBoxTest : public AppFixture {};

TEST_F(AboutBoxTest, SaysWhichFirmwareImagesAreBuiltIn) {
    StartApp();
    CAboutDlg about(nullptr);
    std::string line;
    RunModal(about, [&] {
        auto* label = qobject_cast<QLabel*>(Item(about, rx::IDC_FIRMWARE_IMAGES));
        ASSERT_NE(label, nullptr);
        line = label->text().toStdString();
    });
    // The label must match FirmwareImagesLine in every build; the fixed wording is checked only in
    // builds that carry test images.
    EXPECT_EQ(line, rx::FirmwareImagesLine());
    if (rx::CarriesTestImages()) {
        EXPECT_EQ(line, "Firmware images: test images (not the unit's firmware)");
    }
}

}  // namespace
