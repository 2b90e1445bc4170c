// Driving the real Win32 dialogs from a test: the test's script runs inside the dialog's modal
// loop, waits for conditions while messages keep flowing, and looks at the windows through the
// system, not through the window layer it checks. No <windows.h> here, so that the tests can
// include the program's own headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/dialog.h"

namespace rxtest {

using namespace std::chrono_literals;

// Generous: the machine may be slow and loaded, Wine too; nothing waits that long when it works.
constexpr auto kDeadline = 120s;

// Whether this process can make windows: not under Wine without an X display.
bool CanMakeWindows();

// Handles messages until `done` holds; false when the deadline passed first.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);

// Runs `dialog` modally and `script` inside its loop once the dialog shows; ends the dialog
// afterwards if the script did not. Returns DoModal's result: -1 when the window could not be made.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script);

// A control of a dialog as the system has it.
struct Child {
    HWND window;
    int id;
    std::string className;
    std::string text;
    std::uint32_t style;
    std::uint32_t exStyle;
    DialogRect pixels;  // in the dialog's client area
};

// The dialog's controls in creation order, which is the template's order.
std::vector<Child> Children(HWND dialog);
// `rect` in dialog units, in pixels of `dialog`'s font.
DialogRect ToPixels(HWND dialog, const DialogRect& rect);
DialogRect ClientSize(HWND window);
// The id of the dialog's default push button, 0 for none.
int DefaultButtonId(HWND dialog);
// Whether a static icon control shows an icon.
bool ShowsIcon(HWND control);

std::string Caption(HWND window);
std::uint32_t Style(HWND window);
bool HasIcon(HWND window, bool big);
// The system menu's items as "id text", separators as "-".
std::vector<std::string> SystemMenuItems(HWND window);

bool IsEnabled(HWND window);
bool IsShown(HWND window);
bool IsMinimised(HWND window);
void Minimise(HWND window);
// What a minimised window is dragged by.
HICON DragIcon(HWND window);
// The item selected in a drop-down list, "" when none is.
std::string SelectedText(HWND combo);
int ProgressPos(HWND bar);
int ProgressUpper(HWND bar);

// Whether a message of the program's own range (WM_APP and up) waits in this thread's queue;
// it stays there.
bool AppMessageWaiting();

// A click on a button, as the button reports it to its dialog.
void Click(HWND dialog, int id);
// The close box, the Escape key and the Return key, as the system delivers them.
void PressCloseBox(HWND dialog);
// Sends a WM_SYSCOMMAND as the system menu or the keyboard does.
void SystemCommand(HWND dialog, unsigned command, char key = 0);
// Posts a key press to `window` and handles messages until the press has been handled.
void PressKey(HWND window, int virtualKey);
constexpr int kReturnKey = 0x0D;
constexpr int kEscapeKey = 0x1B;
// Gives a control of a dialog the focus, as Tab or a click does.
void Focus(HWND window);
HWND Focused();

// Every text a control was given from now on, as the control received them.
class TextRecorder {
  public:
    explicit TextRecorder(HWND control);
    ~TextRecorder();
    TextRecorder(const TextRecorder&) = delete;
    TextRecorder& operator=(const TextRecorder&) = delete;
    const std::vector<std::string>& Texts() const { return m_texts; }
    bool Contains(const std::string& text) const;

  private:
    HWND m_control;
    std::vector<std::string> m_texts;
};

// A dialog window of the system's class, other than the given ones, as it came up.
struct SeenWindow {
    HWND window;
    std::string caption;
    std::vector<std::string> texts;  // of its static and edit controls that show any
};

// Looks out, while it lives, for dialog windows that come up on this thread (message boxes, the
// About box) besides `known`, and calls `onWindow` once for each while it is up; `onWindow`
// may end it (EndWindow).
class WindowWatcher {
  public:
    WindowWatcher(std::vector<HWND> known, std::function<void(const SeenWindow&)> onWindow);
    ~WindowWatcher();
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;
    const std::vector<SeenWindow>& Seen() const { return m_seen; }

    void Poll();

  private:
    std::vector<HWND> m_known;
    std::function<void(const SeenWindow&)> m_onWindow;
    std::vector<SeenWindow> m_seen;
    std::uintptr_t m_timer = 0;
    bool m_polling = false;
};

// Ends a system dialog (a message box, a dialog of ours) with `result`, as its buttons do.
void EndWindow(HWND dialog, int result);

// String `id` of the module's string table, "" when it has none.
std::string ModuleString(unsigned id);
// Whether the program's activation context, made from its manifest, redirects comctl32.dll to
// the side-by-side version 6.
bool CommonControlsRedirected();

// A program run to its end: its exit status (-1 when it did not end within the deadline and
// was stopped) and what it wrote to standard error, with its lines ending in "\n".
struct ProgramRun {
    int exitCode;
    std::string errors;
};
// Runs the program at `path` (a path of the build machine, "/..." under Wine) with this
// process's environment.
ProgramRun RunProgram(const std::string& path);

// Named mutexes made and held by this process, as other copies of the program hold their slots.
class HeldMutexes {
  public:
    explicit HeldMutexes(const std::vector<std::string>& names);
    ~HeldMutexes();
    HeldMutexes(const HeldMutexes&) = delete;
    HeldMutexes& operator=(const HeldMutexes&) = delete;
    std::size_t Count() const { return m_handles.size(); }

  private:
    std::vector<void*> m_handles;
};

}  // namespace rxtest
