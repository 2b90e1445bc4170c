/*
 * Helpers that let a test script run inside a dialog's modal loop. RunModal queues the script on a
 * zero timer so that it starts once DoModal's loop turns, and WaitUntil keeps that loop turning
 * while it polls a condition. BoxAnswerer polls for message boxes on its own 2 ms timer, records
 * each box once and answers it, so a script that raises a box goes on without a person at the
 * keyboard. AppFixture gives each test a fresh XDG_RUNTIME_DIR for the named instance-slot
 * mutexes, collects slot handles and closes them all at tear-down. Two timing presets set the
 * engine's time-outs for quick runs or endless waits.
 */
#include "tests/app/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "platform/instance_slot.h"

namespace rxtest {

// Polls between rounds of up to 5 ms of event processing; the deadline is checked only after a
// false poll, so a condition that already holds returns true at once, even with a zero deadline.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script) {
    // Captures dialog and script by reference, which holds because DoModal returns only after the
    // loop running this lambda ends; EndDialog is called only if the dialog is still running, so a
    // script that closed it keeps its own result.
    QTimer::singleShot(0, [&] {
        script();
        if (dialog.IsRunning()) {
            dialog.EndDialog(IDCANCEL);
        }
    });
    return dialog.DoModal();
}

// Prefers the active modal widget when it is a visible box, since it is the topmost; otherwise it
// falls back to any visible top-level box.
QMessageBox* OpenBox() {
    if (auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        top != nullptr && top->isVisible()) {
        return top;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

Answer Choose(QMessageBox::StandardButton button) {
    return [button](QMessageBox& box) {
        if (QAbstractButton* chosen = box.button(button)) {
            chosen->click();
        }
    };
}

Answer Press(Qt::Key key) {
    return [key](QMessageBox& box) {
        QWidget* focus = box.focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &box, key);
    };
}

BoxAnswerer::BoxAnswerer(std::function<void(const SeenBox&)> onBox) : m_onBox(std::move(onBox)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(2);
}

BoxAnswerer::~BoxAnswerer() {
    m_timer.stop();
}

void BoxAnswerer::Poll() {
    QMessageBox* box = OpenBox();
    if (box == nullptr) {
        return;
    }
    // m_reported holds QPointers, so a deleted box becomes null there; a new box at the same
    // address is then not found and counts as new.
    if (std::find(m_reported.begin(), m_reported.end(), box) == m_reported.end()) {
        m_reported.push_back(box);
        QPushButton* byDefault = box->defaultButton();
        SeenBox seen{box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                     box->standardButtons(),
                     byDefault != nullptr ? box->standardButton(byDefault) : QMessageBox::NoButton};
        m_seen.push_back(seen);
        if (m_onBox) {
            m_onBox(seen);
        }
    }
    // `onBox` may have closed the box's owner, and the box with it.
    box = OpenBox();
    if (box == nullptr) {
        return;
    }
    // Yes/No boxes go to m_question even when Hold is set; only boxes with an OK button wait under
    // Hold, and a box with neither is left up.
    if (box->button(QMessageBox::Yes) != nullptr && box->button(QMessageBox::No) != nullptr) {
        m_question(*box);
    } else if (!m_hold) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        }
    }
}

QWidget* Item(CDialog& dialog, int id) {
    return ToWidget(dialog.GetDlgItem(id));
}

bool Enabled(CDialog& dialog, int id) {
    QWidget* item = Item(dialog, id);
    return item != nullptr && item->isEnabled();
}

std::string Text(CDialog& dialog, int id) {
    if (auto* edit = qobject_cast<QLineEdit*>(Item(dialog, id))) {
        return edit->text().toStdString();
    }
    return {};
}

void Click(CDialog& dialog, int id) {
    auto* button = qobject_cast<QPushButton*>(Item(dialog, id));
    // ASSERT_NE in a void helper returns only from this helper; the calling test goes on after a
    // failed click.
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->click();
}

void Type(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClick(focus, key);
}

std::string Name(CloseBy how) {
    switch (how) {
        case CloseBy::kExit:
            return "Exit";
        case CloseBy::kEscape:
            return "Escape";
        case CloseBy::kCloseBox:
            return "CloseBox";
        case CloseBy::kWindowMenu:
            return "WindowMenu";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

void RequestClose(CDialog& dialog, CloseBy how) {
    QWidget* window = ToWidget(dialog.GetSafeHwnd());
    ASSERT_NE(window, nullptr) << "the window is not up";
    switch (how) {
        case CloseBy::kExit:
            Click(dialog, IDCANCEL);
            break;
        case CloseBy::kEscape: {
            // Into the window's own focused control, even when a box has the keyboard.
            QWidget* focus = window->focusWidget();
            QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Escape);
            break;
        }
        case CloseBy::kCloseBox:
            window->close();
            break;
        case CloseBy::kWindowMenu:
            dialog.SendSysCommand(SC_CLOSE);
            break;
    }
}

// When the edit control is missing, the test fails but the recorder stays usable, with an empty
// text list.
TextRecorder::TextRecorder(CDialog& dialog, int id) {
    auto* edit = qobject_cast<QLineEdit*>(Item(dialog, id));
    if (edit == nullptr) {
        ADD_FAILURE() << "no edit control " << id;
        return;
    }
    QObject::connect(edit, &QLineEdit::textChanged, &m_context,
                     [this](const QString& text) { m_texts.push_back(text.toStdString()); });
}

bool TextRecorder::Contains(const std::string& text) const {
    return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
}

// The write time-out is 10000 ms while the other three are 30000 ms; tests that shorten a single
// wait override one field afterwards.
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

EngineTimings EndlessTimings() {
    EngineTimings timings;
    timings.identityTimeoutMs = 3600000;
    timings.eraseTimeoutMs = 3600000;
    timings.writeTimeoutMs = 3600000;
    timings.endTimeoutMs = 3600000;
    timings.afterBeginPauseMs = 1;
    timings.retryPauseMs = 1;
    // Nothing here answers late: a row's proof need not wait out the long time-out.
    timings.proofWindowMs = 50;
    return timings;
}

void AppFixture::SetUp() {
    // mkdtemp replaces the six X's in place, so pattern then holds the created path; setenv with
    // overwrite 1 points this test's instance slots at that directory.
    char pattern[] = "/tmp/rx300-app-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_runtimeDir = pattern;
    setenv("XDG_RUNTIME_DIR", pattern, 1);
}

void AppFixture::TearDown() {
    // Passing the app to Keep here adds its own slot to m_slots before all the slots are closed.
    if (m_app != nullptr) {
        Keep(*m_app);
    }
    for (HANDLE slot : m_slots) {
        CloseHandle(slot);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_runtimeDir, ignored);
}

void AppFixture::Hold(int n) {
    // The handle is stored before the ownership check, so TearDown still closes it when that check
    // fails.
    HANDLE slot = CreateMutexA(nullptr, 1, InstanceTitle(n).c_str());
    ASSERT_NE(slot, nullptr);
    m_slots.push_back(slot);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS) << "slot " << n << " was already held";
}

void AppFixture::StartApp(std::initializer_list<int> held) {
    for (int n : held) {
        Hold(n);
    }
    m_app = std::make_unique<CTarnUpdatorApp>();
    // If taking the slot fails, m_app still exists and TearDown still hands it to Keep.
    ASSERT_TRUE(m_app->TakeInstanceSlot());
}

void AppFixture::Keep(const CTarnUpdatorApp& app) {
    // An instance number of 0 means no slot was taken, so there is no mutex to give up.
    if (app.m_instanceNumber != 0) {
        m_slots.push_back(app.m_hSlotMutex);
    }
}

}  // namespace rxtest
