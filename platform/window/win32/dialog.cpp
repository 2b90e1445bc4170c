#include "platform/window/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/window/backend.h"

// After the project's headers, which declare names that <windows.h> defines as macros (IDOK,
// SC_CLOSE...): those declarations are parsed before the macros exist.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

namespace {

// The dialogs running on this thread, innermost last, and the filter that gives their Enter
// key to the default button while any of them runs.
thread_local std::vector<CDialog*> t_running;
thread_local HHOOK t_keyboardFilter = nullptr;

void InitCommonControlsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    });
}

bool IsComboWithOpenList(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return std::strcmp(name, WC_COMBOBOXA) == 0 &&
           SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// The command of the system-menu item that the program added (the system's own are SC_
// commands, from 0xF000 up) whose mnemonic is `key`; 0 when none has it.
UINT ProgramMenuCommand(HWND window, char key) {
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    key = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        const UINT id = GetMenuItemID(menu, i);
        if (id != 0 && id < 0xF000 &&
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION) > 0 &&
            window_backend::Mnemonic(text) == key) {
            return id;
        }
    }
    return 0;
}

// The classic painting of a minimised dialog: its icon, centred.
void PaintIcon(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SendMessageA(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(window, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    if (auto icon = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0))) {
        DrawIcon(dc, x, y, icon);
    }
    EndPaint(window, &paint);
}

}  // namespace

// The dialog procedure and the keyboard filter, and what they keep while the dialog runs.
class CDialog::Window {
  public:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK KeyboardFilter(int code, WPARAM wParam, LPARAM lParam);

    // The lParam of the WM_SYSCOMMAND being handled, for the system's own handling of it; 0
    // for SendSysCommand.
    LPARAM sysCommandParam = 0;

  private:
    static void Command(CDialog& dialog, WPARAM wParam, LPARAM lParam);
    static void SysCommand(CDialog& dialog, WPARAM wParam, LPARAM lParam);
    static void PressDefaultButton(CDialog& dialog);
    static void Destroy(CDialog& dialog);
};

INT_PTR CALLBACK CDialog::Window::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            Command(*dialog, wParam, lParam);
            return TRUE;
        case WM_CLOSE:
            // The close box at once, not through the posted IDCANCEL of the default handling.
            dialog->OnCommand(IDCANCEL);
            return TRUE;
        case WM_SYSCOMMAND:
            SysCommand(*dialog, wParam, lParam);
            SetWindowLongPtrA(window, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_PAINT:
            if (IsIconic(window)) {
                PaintIcon(window);
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            // The dialog's icon is what a minimised window is dragged by.
            return static_cast<INT_PTR>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
        case WM_DESTROY:
            Destroy(*dialog);
            return FALSE;
        default:
            return FALSE;
    }
}

// Button clicks, menu items and accelerators, and the IDOK and IDCANCEL that the dialog's own
// keyboard handling sends; other controls' notifications are not commands.
void CDialog::Window::Command(CDialog& dialog, WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (lParam != 0 ? code != BN_CLICKED : code > 1) {
        return;
    }
    // A disabled button cannot be clicked; only the keyboard sends its id then.
    if (id != IDCANCEL) {
        HWND item = ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id));
        if (item != nullptr && !::IsWindowEnabled(item)) {
            return;
        }
    }
    dialog.OnCommand(id);
}

void CDialog::Window::SysCommand(CDialog& dialog, WPARAM wParam, LPARAM lParam) {
    UINT id = static_cast<UINT>(wParam);
    if ((id & 0xFFF0) == SC_KEYMENU && lParam > ' ' && lParam < 0x100) {
        if (const UINT command = ProgramMenuCommand(dialog.m_hWnd, static_cast<char>(lParam))) {
            dialog.OnSysCommand(command);
            return;
        }
    }
    dialog.m_window->sysCommandParam = lParam;
    dialog.OnSysCommand(id);
    dialog.m_window->sysCommandParam = 0;
}

void CDialog::Window::PressDefaultButton(CDialog& dialog) {
    for (const DialogControl& control : dialog.m_template.controls) {
        if ((control.style & kDefaultButton) == 0) {
            continue;
        }
        HWND button = ::GetDlgItem(dialog.m_hWnd, control.id);
        if (button != nullptr && ::IsWindowEnabled(button)) {
            SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(control.id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        }
        return;
    }
}

// The system gives Enter to the focused push button, if any; ours goes to the template's
// default button alone, so that a second Return after Execute has been disabled (and the focus
// moved on) never presses a neighbour. An open drop-down list keeps Enter to pick its item.
LRESULT CALLBACK CDialog::Window::KeyboardFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        HWND root = GetAncestor(msg->hwnd, GA_ROOT);
        for (CDialog* dialog : t_running) {
            if (root == nullptr || dialog->m_hWnd != root) {
                continue;
            }
            HWND focus = GetFocus();
            if (focus != nullptr && IsComboWithOpenList(focus)) {
                break;
            }
            PressDefaultButton(*dialog);
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CDialog::Window::Destroy(CDialog& dialog) {
    dialog.OnDestroy();
    dialog.Unbind();
    SetWindowLongPtrA(dialog.m_hWnd, DWLP_USER, 0);
    dialog.m_hWnd = nullptr;
    dialog.m_window = nullptr;
}

HWND CDialog::GetDlgItem(int id) const {
    return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr;
}

CMenu* CDialog::GetSystemMenu(BOOL revert) {
    HMENU menu = m_hWnd != nullptr ? ::GetSystemMenu(m_hWnd, revert) : nullptr;
    if (menu == nullptr) {
        return nullptr;
    }
    m_systemMenu.Attach(menu);
    return &m_systemMenu;
}

// What the system does with the command: SC_CLOSE comes back as WM_CLOSE, and so as IDCANCEL.
void CDialog::OnSysCommand(UINT id) {
    if (m_hWnd != nullptr) {
        DefWindowProcA(m_hWnd, WM_SYSCOMMAND, id, m_window->sysCommandParam);
    }
}

void CDialog::EndWindow(int result) {
    ::EndDialog(m_hWnd, result);
}

INT_PTR CDialog::DoModal() {
    if (m_window != nullptr) {
        return -1;
    }
    InitCommonControlsOnce();
    Window window;
    m_window = &window;
    if (t_running.empty()) {
        t_keyboardFilter =
            SetWindowsHookExA(WH_MSGFILTER, &Window::KeyboardFilter, nullptr, GetCurrentThreadId());
    }
    t_running.push_back(this);

    HWND owner = m_parent != nullptr ? m_parent->GetSafeHwnd() : nullptr;
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_template.id), owner,
                        &Window::Proc, reinterpret_cast<LPARAM>(this));

    t_running.erase(std::find(t_running.begin(), t_running.end(), this));
    if (t_running.empty() && t_keyboardFilter != nullptr) {
        UnhookWindowsHookEx(t_keyboardFilter);
        t_keyboardFilter = nullptr;
    }
    // A window that never came up was never destroyed with this object attached.
    Unbind();
    m_hWnd = nullptr;
    m_window = nullptr;
    return result;
}
