// The updater window with a simulated unit on a virtual device pair: whole runs, failed runs,
// the busy check and the window's surface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/tarn_updator_dlg.h"
#include "platform/instance_slot.h"
#include "resources/dialog_templates.h"
#include "resources/embedded_resources.h"
#include "sim/virtual_sim_unit.h"
#include "tests/app/window_driver.h"

namespace {

using namespace rxtest;

constexpr int kControls[] = {rx::IDC_MIDI_IN, rx::IDC_MIDI_OUT, IDOK, rx::IDC_RESCAN};

// Parses a fault description for the simulated unit; a bad description fails the test through
// EXPECT_TRUE, but the options are still returned, so the test goes on.
sim::Options WithFaults(const std::string& text) {
    sim::Options options;
    std::string error;
    EXPECT_TRUE(sim::ParseFaults(text, &options.faults, &error)) << error;
    return options;
}

QComboBox* List(CDialog& dialog, int id) {
    return qobject_cast<QComboBox*>(Item(dialog, id));
}

// Returns an empty string when the list is missing or nothing is selected (index -1), so a test
// can compare against a device name without a null check.
std::string Selected(CDialog& dialog, int id) {
    QComboBox* list = List(dialog, id);
    return list != nullptr && list->currentIndex() >= 0 ? list->currentText().toStdString() : "";
}

class UpdaterWindowTest : public AppFixture {};

TEST_F(UpdaterWindowTest, WholeUpdateRunsThroughTheWindowAndLeavesExecuteDisabled) {
    StartApp();
    // The unit is created before the dialog, so its virtual device pair already exists when the
    // dialog fills its lists.
    sim::CVirtualSimUnit unit;
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    BoxAnswerer boxes;
    std::vector<int> progress;

    RunModal(dialog, [&] {
        EXPECT_EQ(Selected(dialog, rx::IDC_MIDI_IN), "TAVO RX Series");
        EXPECT_EQ(Selected(dialog, rx::IDC_MIDI_OUT), "TAVO RX Series");
        auto* bar = qobject_cast<QProgressBar*>(Item(dialog, rx::IDC_PROGRESS));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        // Every value the bar takes is recorded; more than seven values are required below, which
        // is more than one per step.
        QObject::connect(bar, &QProgressBar::valueChanged, bar,
                         [&](int value) { progress.push_back(value); });

        // The recorders are attached before Execute is clicked, so the run's first texts, "0/7"
        // and "Erasing Flash memory.", are caught.
        TextRecorder steps(dialog, rx::IDC_STEP);
        TextRecorder status(dialog, rx::IDC_STATUS);
        Click(dialog, IDOK);
        // Checked right after the click, before the loop turns again, so the controls must be
        // disabled by the click itself.
        for (int id : kControls) {
            EXPECT_FALSE(Enabled(dialog, id)) << "control " << id << " during the run";
        }
        ASSERT_TRUE(WaitUntil([&] { return status.Contains("Version update completed."); }));
        // After completion Execute stays disabled while Rescan comes back; this second wait covers
        // the status text arriving before the controls are restored.
        ASSERT_TRUE(
            WaitUntil([&] { return !Enabled(dialog, IDOK) && Enabled(dialog, rx::IDC_RESCAN); }));

        // Eight step texts from 0/7 to 7/7: one before the first step and one after each of the
        // seven.
        EXPECT_EQ(steps.Texts(), (std::vector<std::string>{"0/7", "1/7", "2/7", "3/7", "4/7", "5/7",
                                                           "6/7", "7/7"}));
        EXPECT_EQ(status.Texts().front(), "Erasing Flash memory.");
        // Samples of the transmit counter; each expected text ends with a space, which must match
        // because Contains compares whole texts.
        EXPECT_TRUE(status.Contains("Data transmit  0 / 262144 "));
        EXPECT_TRUE(status.Contains("Data transmit  10240 / 12288 "));
        EXPECT_TRUE(status.Contains("Data transmit  718848 / 720896 "));
        EXPECT_EQ(status.Texts().back(), "Version update completed.");
        EXPECT_EQ(Text(dialog, rx::IDC_STATUS), "Version update completed.");
        EXPECT_EQ(Text(dialog, rx::IDC_STEP), "7/7");
        EXPECT_GT(progress.size(), 7u);

        EXPECT_TRUE(Enabled(dialog, rx::IDC_MIDI_IN));
        EXPECT_TRUE(Enabled(dialog, rx::IDC_MIDI_OUT));
        EXPECT_FALSE(Enabled(dialog, IDOK));
        EXPECT_FALSE(dialog.Engine().IsBusy());

        // Clearing the out selection and then rescanning shows that Rescan refills the list,
        // selects the unit again and enables Execute, while the last status text stays in place.
        List(dialog, rx::IDC_MIDI_OUT)->setCurrentIndex(-1);
        Click(dialog, rx::IDC_RESCAN);
        EXPECT_TRUE(Enabled(dialog, IDOK));
        EXPECT_EQ(Selected(dialog, rx::IDC_MIDI_OUT), "TAVO RX Series");
        EXPECT_EQ(Text(dialog, rx::IDC_STATUS), "Version update completed.");
    });

    // After the modal loop: no box came up at all, and each region the simulated unit holds must
    // equal the embedded image named for it.
    EXPECT_TRUE(boxes.Seen().empty());
    for (const sim::Region& region : sim::kRegions) {
        EXPECT_TRUE(unit.Unit().CheckRegion(region, rx::EmbeddedImage(region.imageId)).equal)
            << "region at " << region.address;
    }
}

// Each case gives a fault for the simulated unit, the exact box text it must cause and the step
// text shown when the run stops.
struct FailureCase {
    const char* faults;
    const char* box;
    const char* step;
    // The one wait that the case runs into, shortened; every other wait stays generous.
    DWORD EngineTimings::*shortened = nullptr;
};

class FailedRunTest : public AppFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRunTest, ShowsOneErrorBoxThenRestoresTheControls) {
    const FailureCase& failure = GetParam();
    StartApp();
    sim::CVirtualSimUnit unit(sim::kDefaultDeviceName, WithFaults(failure.faults));
    EngineTimings timings = QuickTimings();
    // Setting 300 ms on the one time-out the fault runs into ends that wait quickly; e.g.
    // silent=erase:0 waits 300 ms for eraseTimeoutMs instead of 30000.
    if (failure.shortened != nullptr) {
        timings.*failure.shortened = 300;
    }
    CTarnUpdatorDlg dialog(nullptr, timings);
    std::vector<bool> executeEnabledWhileBoxUp;
    // The callback runs while the box is still up, so it records Execute's state at that moment;
    // the expected {false} means exactly one box came up and Execute was still disabled while it
    // showed.
    BoxAnswerer boxes(
        [&](const SeenBox&) { executeEnabledWhileBoxUp.push_back(Enabled(dialog, IDOK)); });

    RunModal(dialog, [&] {
        Click(dialog, IDOK);
        // Both conditions are awaited because either the box or the idle engine can come first.
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Seen().empty() && !dialog.Engine().IsBusy(); }));
        for (int id : kControls) {
            EXPECT_TRUE(Enabled(dialog, id)) << "control " << id << " after the failure";
        }
        EXPECT_EQ(Text(dialog, rx::IDC_STEP), failure.step);
    });

    // Checked after RunModal, so a second box raised during the rest of the loop would also be
    // counted.
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, failure.box);
    EXPECT_EQ(boxes.Seen()[0].caption, "Error");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(executeEnabledWhileBoxUp, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRunTest,
    ::testing::Values(
        FailureCase{"not-update-mode", "Please use the firmware update mode.", "0/7"},
        FailureCase{"family=0x41", "Illegal device connected.", "0/7"},
        FailureCase{"begin-status=1", "Transfer error occurred.", "0/7"},
        FailureCase{"silent=identity", "Time out error(1)", "0/7",
                    &EngineTimings::identityTimeoutMs},
        FailureCase{"silent=erase:0", "Time out error(3)", "1/7", &EngineTimings::eraseTimeoutMs},
        FailureCase{"silent=write:2", "Time out error(2)", "3/7", &EngineTimings::writeTimeoutMs}),
    [](const auto& info) {
        // Each character that is not a letter or digit becomes an underscore, since gtest
        // parameter names allow only those; e.g. "silent=erase:0" becomes "silent_erase_0". The
        // unsigned char cast keeps std::isalnum defined for bytes above 127.
        std::string name;
        for (char ch : std::string(info.param.faults)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(UpdaterWindowTest, ExecuteDuringARunSaysInProgressAndLeavesTheRunAlone) {
    StartApp();
    // With this fault and endless time-outs, the run stays in progress after showing "Erasing
    // Flash memory.", so it is still busy when the second Execute arrives.
    sim::CVirtualSimUnit unit(sim::kDefaultDeviceName, WithFaults("silent=begin"));
    CTarnUpdatorDlg dialog(nullptr, EndlessTimings());
    BoxAnswerer boxes;

    RunModal(dialog, [&] {
        Click(dialog, IDOK);
        ASSERT_TRUE(
            WaitUntil([&] { return Text(dialog, rx::IDC_STATUS) == "Erasing Flash memory."; }));
        // SendCommand bypasses the disabled button, where a click would do nothing; the box is
        // counted right after this call returns, so it must have come up and been answered within
        // the call.
        dialog.SendCommand(IDOK);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, "In Progress.");
        EXPECT_EQ(boxes.Seen()[0].caption, "Error");
        EXPECT_TRUE(dialog.Engine().IsBusy());
        for (int id : kControls) {
            EXPECT_FALSE(Enabled(dialog, id)) << "control " << id;
        }
        // Only one Identity Request reached the unit, so the second Execute started nothing.
        EXPECT_EQ(unit.Unit().GetRecord().Received(sim::Kind::kIdentityRequest), 1);
    });
    // Checked again after the loop ends, so ending the dialog with EndDialog must raise no further
    // box.
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

TEST_F(UpdaterWindowTest, PortThatDoesNotOpenIsReportedAndChangesNothing) {
    StartApp();
    // No simulated unit is created here, so the out list starts with nothing selected, and Execute
    // must report that the port cannot be opened.
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    BoxAnswerer boxes;

    RunModal(dialog, [&] {
        EXPECT_EQ(List(dialog, rx::IDC_MIDI_OUT)->currentIndex(), -1);
        Click(dialog, IDOK);
        for (int id : kControls) {
            EXPECT_TRUE(Enabled(dialog, id)) << "control " << id;
        }
        EXPECT_FALSE(dialog.Engine().IsBusy());
    });
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Can't open MIDI Out device.");
}

TEST_F(UpdaterWindowTest, SurfaceIsLaidOutFromTheTemplate) {
    StartApp();
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());

    RunModal(dialog, [&] {
        QWidget* window = ToWidget(dialog.GetSafeHwnd());
        EXPECT_EQ(window->windowTitle().toStdString(), "TAVO RX-300 v3.10 Updater");
        EXPECT_FALSE(window->windowIcon().isNull());
        auto* execute = qobject_cast<QPushButton*>(Item(dialog, IDOK));
        ASSERT_NE(execute, nullptr);
        EXPECT_TRUE(execute->isDefault());
        EXPECT_EQ(execute->text().toStdString(), "Execute");
        // Return stays with Execute wherever the focus is.
        for (auto* button : window->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
            EXPECT_EQ(button->isDefault(), button == execute) << button->text().toStdString();
        }
        // Focus reaches Execute only after the loop has turned, hence the wait.
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == execute; }));

        // Tab order is template order over the controls that take focus.
        std::vector<int> order;
        const int ids[] = {IDOK,           IDCANCEL,       rx::IDC_MIDI_IN, rx::IDC_MIDI_OUT,
                           rx::IDC_STATUS, rx::IDC_RESCAN, rx::IDC_STEP};
        // The walk starts at Execute and makes one stop per id, skipping widgets with Qt::NoFocus;
        // at each stop it records the id that matches, so a stop matching no id leaves a gap and
        // the comparison fails.
        QWidget* widget = execute;
        for (std::size_t i = 0; i < std::size(ids); ++i) {
            for (int id : ids) {
                if (Item(dialog, id) == widget) {
                    order.push_back(id);
                }
            }
            widget = widget->nextInFocusChain();
            while (widget->focusPolicy() == Qt::NoFocus) {
                widget = widget->nextInFocusChain();
            }
        }
        EXPECT_EQ(order, std::vector<int>(std::begin(ids), std::end(ids)));

        for (int id : {rx::IDC_STATUS, rx::IDC_STEP}) {
            auto* edit = qobject_cast<QLineEdit*>(Item(dialog, id));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_FALSE(edit->hasFrame());
        }
        // Positions follow the template's dialog units: Exit right of Execute on one line,
        // the lists one above the other at the same left edge.
        QWidget* exit = Item(dialog, IDCANCEL);
        // Exit shares Execute's y and starts past Execute's right edge; the last two checks keep
        // Exit inside the window.
        EXPECT_EQ(exit->y(), execute->y());
        EXPECT_GT(exit->x(), execute->x() + execute->width());
        EXPECT_EQ(Item(dialog, rx::IDC_MIDI_IN)->x(), Item(dialog, rx::IDC_MIDI_OUT)->x());
        EXPECT_LT(Item(dialog, rx::IDC_MIDI_IN)->y(), Item(dialog, rx::IDC_MIDI_OUT)->y());
        EXPECT_LE(exit->x() + exit->width(), window->width());
        EXPECT_LE(exit->y() + exit->height(), window->height());
    });
}

// Start-up with slots 1 and 2 held elsewhere: the real InitInstance takes slot 3 and shows
// the window with that number in its caption.
TEST_F(UpdaterWindowTest, ThirdInstanceShowsItsNumberInTheCaption) {
    // This test builds its own app object instead of calling StartApp, because InitInstance itself
    // must take the slot.
    Hold(1);
    Hold(2);
    CTarnUpdatorApp app;
    std::optional<std::string> caption;
    // The timer fires inside InitInstance's modal loop; it waits for the window, reads its caption
    // and closes it so that InitInstance returns.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* window = QApplication::activeModalWidget();
        caption = window->windowTitle().toStdString();
        window->close();
    });
    EXPECT_FALSE(app.InitInstance());
    // Keep gives the app's slot mutex to the fixture, so TearDown closes it together with the held
    // slots 1 and 2.
    Keep(app);
    EXPECT_EQ(app.m_instanceNumber, 3);
    EXPECT_EQ(caption, "TAVO RX-300 v3.10 Updater (3)");
}

// The window menu lives in the dialog's context menu; Alt+A opens the About box too, and so
// does every command id from 0x10 to 0x1F.
TEST_F(UpdaterWindowTest, AboutBoxOpensFromTheContextMenuAndAltA) {
    // Slot 1 is held elsewhere before the app takes its slot.
    StartApp({1});
    CTarnUpdatorDlg dialog(nullptr, QuickTimings());
    std::vector<std::string> menuTexts;
    std::vector<std::string> aboutTexts;

    // Menus and About boxes run loops of their own, so they are answered from a timer.
    QTimer answerer;
    // Each tick handles one thing. For an open popup menu it records the items and clicks the one
    // starting with "About", or closes the menu if there is none. Otherwise it looks for a visible
    // modal other than the updater window, records its title and the text of its last line edit,
    // then clicks its first push button.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* about = nullptr;
            for (QAction* action : menu->actions()) {
                menuTexts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
                if (action->text().startsWith("About")) {
                    about = action;
                }
            }
            if (about != nullptr) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
            } else {
                menu->close();
            }
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == ToWidget(dialog.GetSafeHwnd()) || !modal->isVisible()) {
            return;
        }
        std::string product;
        for (auto* edit : modal->findChildren<QLineEdit*>()) {
            product = edit->text().toStdString();
        }
        aboutTexts.push_back(modal->windowTitle().toStdString() + " | " + product);
        if (auto* ok = modal->findChild<QPushButton*>()) {
            ok->click();
        }
    });
    answerer.start(2);

    RunModal(dialog, [&] {
        QWidget* window = ToWidget(dialog.GetSafeHwnd());
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));

        // sendEvent runs the menu and the About box it opens before it returns, so the count can
        // be checked right away.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window, &event);
        EXPECT_EQ(aboutTexts.size(), 1u) << "context menu";

        QApplication::setActiveWindow(window);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
        QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(aboutTexts.size(), 2u) << "Alt+A";

        // 0x1F is the top of the command range that opens the About box.
        dialog.SendSysCommand(0x1F);
        EXPECT_EQ(aboutTexts.size(), 3u) << "command 0x1F";
    });

    // The menu is recorded only once, from the context menu; Alt+A and command 0x1F open the About
    // box without a menu.
    EXPECT_EQ(menuTexts, (std::vector<std::string>{"Close", "-", "About RX-300 Updater(&A)..."}));
    // All three About boxes must show the same title and product text.
    EXPECT_EQ(aboutTexts,
              std::vector<std::string>(3, "About RX-910 Updater | TAVO RX-300 v3.10 Updater"));
}

}  // namespace
