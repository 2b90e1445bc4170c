/*
 * Lets a test run a script inside a real dialog's modal loop and read windows only through Win32
 * calls. RunModal puts the dialog and its script in the thread-local t_script and sets a thread
 * timer; RunScript fires from inside DoModal, re-arms itself until the dialog is visible, then
 * clears t_script and runs the script once. WaitUntil and PressKey pump messages through Handle,
 * so keys get the same dialog processing as in a modal loop. WindowWatcher and TextRecorder hook
 * in through thread timers and subclassing, so all of this works only on the thread that owns the
 * windows and only while that thread handles messages.
 */
#include "tests/window_win32/win32_driver.h"

#include <algorithm>
#include <map>
#include <utility>

// After the project's headers, which declare names that <windows.h> defines as macros (IDOK,
// IDCANCEL...): those declarations are parsed before the macros exist.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

namespace rxtest {

namespace {

// Room for the terminator; GetWindowTextA returns the count copied without it (0 on failure), so
// "OK" gives length 2, a buffer of 3, a return of 2 and a string "OK".
std::string TextOf(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        std::max(0, GetWindowTextA(window, text.data(), static_cast<int>(text.size())))));
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Handles one message as a dialog's modal loop does: keys go through the dialog first.
void Handle(MSG& message) {
    HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // "#32770" is the system dialog class. When IsDialogMessageA handles a message (Tab, Return,
    // Escape) it dispatches it itself, so it must not be translated or dispatched again.
    if (root != nullptr && ClassOf(root) == "#32770" && IsDialogMessageA(root, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

struct Script {
    CDialog* dialog;
    // Points into RunModal's frame, so it is valid only while that call's DoModal runs.
    const std::function<void()>* run;
};
// A non-null run means the script has not started yet.
thread_local Script t_script{};

// Once the dialog shows: a dialog without WS_VISIBLE is shown only when its loop first finds
// its queue empty, so a timer that is not yet due is all the while it waits.
void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer without a window gets a new id from each SetTimer, so this tick's timer is killed
    // and a retry makes a new one.
    KillTimer(nullptr, timer);
    if (t_script.run == nullptr) {
        return;
    }
    if (!IsWindowVisible(t_script.dialog->GetSafeHwnd())) {
        SetTimer(nullptr, 0, 50, RunScript);
        return;
    }
    (*std::exchange(t_script, {}).run)();
}

// Thread timers pass only their id, so this map leads from an id to its watcher; a tick for an id
// no longer mapped does nothing.
thread_local std::map<UINT_PTR, WindowWatcher*> t_watchers;

void CALLBACK PollWatcher(HWND, UINT, UINT_PTR timer, DWORD) {
    if (auto found = t_watchers.find(timer); found != t_watchers.end()) {
        found->second->Poll();
    }
}

LRESULT CALLBACK RecordText(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR recorder) {
    // The default procedure runs first, so the control's text has already changed when it is read,
    // and what is recorded is what the control now holds.
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_SETTEXT) {
        reinterpret_cast<std::vector<std::string>*>(recorder)->push_back(TextOf(window));
    }
    return result;
}

// Shown or not yet: a dialog's loop shows it only once its queue runs empty, which a busy
// machine may put off for long.
BOOL CALLBACK CollectDialog(HWND window, LPARAM found) {
    if (ClassOf(window) == "#32770") {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

}  // namespace

bool CanMakeWindows() {
    // A throwaway 1x1 popup: if even this cannot be made, no window test can run.
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // The condition is checked before the deadline, so one that already holds returns true
        // however short the deadline.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // WM_QUIT is posted again so that the enclosing modal loop still sees it and ends.
                PostQuitMessage(static_cast<int>(message.wParam));
                return done();
            }
            Handle(message);
        }
        // Sleeps at most 5 ms or until input arrives, so the loop does not spin, yet the condition
        // and the deadline are checked often.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script) {
    const std::function<void()> whole = [&] {
        script();
        // The script ran with the dialog showing; an ended dialog is hidden until its loop lets
        // it go, and its result stands.
        if (dialog.IsRunning() && IsWindowVisible(dialog.GetSafeHwnd())) {
            dialog.EndDialog(IDCANCEL);
        }
    };
    // Must be in place before DoModal, because the timer fires from inside its loop.
    t_script = {&dialog, &whole};
    // A timer without a window fires from whatever loop pumps this thread, here DoModal's own.
    const UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, RunScript);
    const INT_PTR result = dialog.DoModal();
    // If run is still set, RunScript never ran the script: DoModal returned before the window
    // showed, and a later tick must not find a dangling script.
    if (t_script.run != nullptr) {  // the window never came up
        KillTimer(nullptr, timer);
        t_script = {};
    }
    return result;
}

std::vector<Child> Children(HWND dialog) {
    std::vector<Child> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        // Converts both corners of the rectangle from screen to dialog-client coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        children.push_back({child,
                            GetDlgCtrlID(child),
                            ClassOf(child),
                            TextOf(child),
                            static_cast<std::uint32_t>(GetWindowLongA(child, GWL_STYLE)),
                            static_cast<std::uint32_t>(GetWindowLongA(child, GWL_EXSTYLE)),
                            {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}});
    }
    return children;
}

DialogRect ToPixels(HWND dialog, const DialogRect& units) {
    // Each measure on its own, as the dialog manager places controls.
    RECT rect{units.x, units.y, units.cx, units.cy};
    MapDialogRect(dialog, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

DialogRect ClientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return {0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

int DefaultButtonId(HWND dialog) {
    const LRESULT answer = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    // When a default button exists, the high word is DC_HASDEFID and the low word holds its id.
    return HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
}

bool ShowsIcon(HWND control) {
    return SendMessageA(control, STM_GETICON, 0, 0) != 0;
}

std::string Caption(HWND window) {
    return TextOf(window);
}

std::uint32_t Style(HWND window) {
    return static_cast<std::uint32_t>(GetWindowLongA(window, GWL_STYLE));
}

bool HasIcon(HWND window, bool big) {
    return SendMessageA(window, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0) != 0;
}

std::vector<std::string> SystemMenuItems(HWND window) {
    std::vector<std::string> items;
    // FALSE reads the current system menu and leaves it as it is.
    HMENU menu = GetSystemMenu(window, FALSE);
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        // The type is needed for the separator flag. cch counts characters, so longer texts are
        // cut at 255.
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        // The text keeps its mnemonic ampersand, e.g. "About RX-300 Updater(&A)...".
        items.push_back((info.fType & MFT_SEPARATOR) != 0
                            ? std::string("-")
                            : std::to_string(info.wID) + " " + std::string(text));
    }
    return items;
}

bool IsEnabled(HWND window) {
    return window != nullptr && IsWindowEnabled(window);
}

bool IsShown(HWND window) {
    return window != nullptr && IsWindowVisible(window);
}

bool IsMinimised(HWND window) {
    return IsIconic(window) != FALSE;
}

void Minimise(HWND window) {
    ShowWindow(window, SW_MINIMIZE);
}

HICON DragIcon(HWND window) {
    return reinterpret_cast<HICON>(SendMessageA(window, WM_QUERYDRAGICON, 0, 0));
}

std::string SelectedText(HWND combo) {
    // CB_ERR is -1, so any negative answer means nothing is selected.
    const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (selected < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(SendMessageA(combo, CB_GETLBTEXTLEN, selected, 0)),
                     '\0');
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(
        0, SendMessageA(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data())))));
    return text;
}

int ProgressPos(HWND bar) {
    return static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
}

int ProgressUpper(HWND bar) {
    // With FALSE, PBM_GETRANGE returns the high limit of the range.
    return static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
}

bool AppMessageWaiting() {
    MSG message;
    // Looks from WM_APP through 0xBFFF and leaves the message queued.
    return PeekMessageA(&message, nullptr, WM_APP, 0xBFFF, PM_NOREMOVE) != FALSE;
}

void Click(HWND dialog, int id) {
    // The notification code goes in the high word and the button's handle in lParam. The message
    // is sent, so the dialog's handler has finished when Click returns.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PressCloseBox(HWND dialog) {
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void SystemCommand(HWND dialog, unsigned command, char key) {
    // For SC_KEYMENU the key character rides in lParam. It goes through unsigned char so that no
    // character sign-extends: 'a' becomes 0x61, and the menu item passes 0.
    SendMessageA(dialog, WM_SYSCOMMAND, command, static_cast<unsigned char>(key));
}

void PressKey(HWND window, int virtualKey) {
    // A repeat count no keyboard sends tells our press from any other.
    constexpr LPARAM kMarked = 0x7FFF;
    // Posted rather than sent, so the key goes through the queue and Handle's dialog processing as
    // a typed key would.
    PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), kMarked);
    for (bool handled = false; !handled;) {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            continue;
        }
        // Other messages are handled along the way; the loop ends only after the marked press
        // itself was handled, and it has no deadline.
        handled = message.message == WM_KEYDOWN && message.lParam == kMarked;
        Handle(message);
    }
}

// As the dialog's own keyboard handling moves the focus: a push button that gets it becomes the
// default one, as with Tab or a click.
void Focus(HWND window) {
    // TRUE in lParam says wParam is the control's handle, not a direction.
    SendMessageA(GetAncestor(window, GA_ROOT), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window),
                 TRUE);
}

HWND Focused() {
    return GetFocus();
}

TextRecorder::TextRecorder(HWND control) : m_control(control) {
    // Subclass id 1, with the address of m_texts as its data: this is why the recorder cannot be
    // copied.
    SetWindowSubclass(control, RecordText, 1, reinterpret_cast<DWORD_PTR>(&m_texts));
}

TextRecorder::~TextRecorder() {
    // A destroyed control took its subclass with it.
    if (IsWindow(m_control)) {
        RemoveWindowSubclass(m_control, RecordText, 1);
    }
}

bool TextRecorder::Contains(const std::string& text) const {
    return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
}

WindowWatcher::WindowWatcher(std::vector<HWND> known,
                             std::function<void(const SeenWindow&)> onWindow)
    : m_known(std::move(known)), m_onWindow(std::move(onWindow)) {
    // Ticks arrive only while this thread pumps messages, for example in WaitUntil or a modal
    // loop.
    m_timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, PollWatcher);
    t_watchers[m_timer] = this;
}

WindowWatcher::~WindowWatcher() {
    KillTimer(nullptr, m_timer);
    t_watchers.erase(m_timer);
}

void WindowWatcher::Poll() {
    // The callback may end a window or start a nested loop, which can deliver another tick while
    // Poll is still running.
    if (m_polling) {
        return;
    }
    m_polling = true;
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        // A window already given or already reported is skipped, so each one is reported once.
        const bool known = std::find(m_known.begin(), m_known.end(), window) != m_known.end() ||
                           std::any_of(m_seen.begin(), m_seen.end(), [&](const SeenWindow& seen) {
                               return seen.window == window;
                           });
        if (known) {
            continue;
        }
        std::vector<std::string> texts;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            const std::string name = ClassOf(child);
            // An icon or picture control's text names its image.
            const bool image = name == "Static" && (GetWindowLongA(child, GWL_STYLE) & 0x1F) >= 3;
            if ((name == "Static" || name == "Edit") && !image && GetWindowTextLengthA(child) > 0) {
                texts.push_back(TextOf(child));
            }
        }
        // Recorded before the callback, so the callback also finds the window in Seen().
        m_seen.push_back({window, TextOf(window), texts});
        if (m_onWindow) {
            m_onWindow(m_seen.back());
        }
    }
    m_polling = false;
}

void EndWindow(HWND dialog, int result) {
    EndDialog(dialog, result);
}

std::string ModuleString(unsigned id) {
    char text[1024] = {};
    // LoadStringA returns the length without the terminator and 0 for a missing id; texts longer
    // than 1023 characters are cut.
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

bool CommonControlsRedirected() {
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    return FindActCtxSectionStringA(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                    "comctl32.dll", &data) != FALSE;
}

ProgramRun RunProgram(const std::string& path) {
    // Wine shows the build machine's root as drive Z:.
    std::string program = path;
    // Only paths that start with '/' are rewritten: "/build/rx.exe" becomes "Z:\build\rx.exe".
    if (!program.empty() && program[0] == '/') {
        std::replace(program.begin(), program.end(), '/', '\\');
        program = "Z:" + program;
    }
    char folder[MAX_PATH] = {};
    char errorsFile[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // Makes an empty file with a unique name starting with "rxe" in the temporary folder.
    GetTempFileNameA(folder, "rxe", 0, errorsFile);
    // Inheritable, so that the child, started with handle inheritance on, writes its standard
    // error into this file.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE errors = CreateFileA(errorsFile, GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command-line buffer, so it gets a mutable string.
    std::string commandLine = "\"" + program + "\"";
    ProgramRun run{-1, {}};
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline);
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) ==
            WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            run.exitCode = static_cast<int>(code);
        } else {
            // Stopped at the deadline; the exit code stays -1.
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Our write handle is closed before the file is opened again for reading.
    CloseHandle(errors);

    HANDLE written = CreateFileA(errorsFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    char buffer[4096];
    DWORD got = 0;
    while (written != INVALID_HANDLE_VALUE &&
           ReadFile(written, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.errors.append(buffer, got);
    }
    if (written != INVALID_HANDLE_VALUE) {
        CloseHandle(written);
    }
    DeleteFileA(errorsFile);
    // The program's standard error is a text stream, which ends its lines with CR LF here.
    for (std::size_t at = run.errors.find("\r\n"); at != std::string::npos;
         at = run.errors.find("\r\n", at)) {
        // Drops the CR, and the search goes on from the same place, where the LF now is:
        // "a\r\nb\r\n" becomes "a\nb\n".
        run.errors.erase(at, 1);
    }
    return run;
}

HeldMutexes::HeldMutexes(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // If the name already exists, CreateMutexA returns a handle to that mutex without owning
        // it; the handle is kept and counted all the same.
        if (HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str())) {
            m_handles.push_back(mutex);
        }
    }
}

HeldMutexes::~HeldMutexes() {
    // Once the last handle to a name anywhere is closed, the named mutex is gone.
    for (void* handle : m_handles) {
        CloseHandle(handle);
    }
}

}  // namespace rxtest
