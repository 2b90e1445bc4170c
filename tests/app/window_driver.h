// Driving the real updater window from a test: the test's script runs inside the window's
// modal loop, waits for conditions while the loop keeps turning, and answers message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/tarn_updator_app.h"
#include "engine/updater_engine.h"
#include "platform/window/dialog.h"
#include "platform/window/qt/handles.h"

namespace rxtest {

using namespace std::chrono_literals;

// Generous: the machine may be slow and loaded; nothing here waits that long when it works.
constexpr auto kDeadline = 60s;

// Turns the event loop until `done` holds; false when the deadline passed first.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);

// Runs `dialog` modally and `script` inside its loop; ends the dialog afterwards if the script
// did not. Returns DoModal's result.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script);

struct SeenBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// How a box is answered, as a user would.
using Answer = std::function<void(QMessageBox&)>;
// Clicks the box's `button`.
Answer Choose(QMessageBox::StandardButton button);
// Types `key` into the box, at its focused button.
Answer Press(Qt::Key key);

// Watches for message boxes while it lives and answers each, after `onBox` has seen it up (the
// box is still showing then): a box with an OK button with OK, a Yes/No box as
// AnswerQuestions says (by default with Return, which picks its default button).
// A box that comes up inside `onBox` is seen only once `onBox` has returned: the answerer's
// own timer does not fire again inside its own call.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(std::function<void(const SeenBox&)> onBox = {});
    ~BoxAnswerer();
    const std::vector<SeenBox>& Seen() const { return m_seen; }
    // Stops answering boxes with an OK button: they stay up until answered otherwise.
    void Hold(bool hold) { m_hold = hold; }
    void AnswerQuestions(Answer answer) { m_question = std::move(answer); }

  private:
    void Poll();

    QTimer m_timer;
    std::function<void(const SeenBox&)> m_onBox;
    std::vector<SeenBox> m_seen;
    // Guarded, so that a later box at the address of a deleted one counts as new.
    std::vector<QPointer<QMessageBox>> m_reported;
    bool m_hold = false;
    Answer m_question = Press(Qt::Key_Return);
};

// The visible message box, if any; the topmost of several.
QMessageBox* OpenBox();

// Controls of a running dialog by id, and their state.
QWidget* Item(CDialog& dialog, int id);
bool Enabled(CDialog& dialog, int id);
std::string Text(CDialog& dialog, int id);
void Click(CDialog& dialog, int id);
// Types `key` into whichever widget has the keyboard focus, as a user would.
void Type(Qt::Key key);

// The ways a user closes the window.
enum class CloseBy { kExit, kEscape, kCloseBox, kWindowMenu };
std::string Name(CloseBy how);
// Asks the window to close; returns once the window has handled the request (any question it
// asked has been answered).
void RequestClose(CDialog& dialog, CloseBy how);

// Every text a control showed, in order, from now on.
class TextRecorder {
  public:
    TextRecorder(CDialog& dialog, int id);
    const std::vector<std::string>& Texts() const { return m_texts; }
    bool Contains(const std::string& text) const;

  private:
    QObject m_context;  // ends the connection with the recorder
    std::vector<std::string> m_texts;
};

// No pauses, and time-outs that a healthy unit meets even on a slow, loaded machine.
EngineTimings QuickTimings();
// Time-outs so long that only closing the window can end a wait.
EngineTimings EndlessTimings();

// A fresh runtime directory for the instance slots, and an application object that has taken
// the lowest free slot in it after the slots in `held` were taken by someone else. The slots
// that the test took, and those of application objects it hands to Keep, are given up at the
// end, which the program itself never does.
class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Takes slot `n` as another copy would.
    void Hold(int n);
    void StartApp(std::initializer_list<int> held = {});
    void Keep(const CTarnUpdatorApp& app);
    std::string RuntimeDir() const { return m_runtimeDir; }

    std::unique_ptr<CTarnUpdatorApp> m_app;

  private:
    std::string m_runtimeDir;
    std::vector<HANDLE> m_slots;
};

}  // namespace rxtest
