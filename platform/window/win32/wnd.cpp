/*
 * Implements the window classes with Win32 calls on the held handle; without one, each method
 * gives 0, CB_ERR or an empty string. Combo box calls become CB_ messages and progress calls
 * become PBM_ messages, with negative error results turned into CB_ERR or 0. The progress control
 * keeps its position inside its range: SetPos clamps to the range it reads back, and SetRange32
 * sets the old position again so that it is clamped to the new range.
 */
#include "platform/window/wnd.h"

#include <algorithm>
#include <vector>

// After the project's headers, which declare names that <windows.h> defines as macros (MF_STRING,
// CB_ERR...): those declarations are parsed before the macros exist.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

// Our members carry the system's plain names, which <windows.h> maps to its A and W functions.
#undef AppendMenu
#undef GetWindowText
#undef SetWindowText

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    if (m_hMenu == nullptr) {
        return 0;
    }
    return AppendMenuA(m_hMenu, flags, id, text) ? 1 : 0;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    // The system's EnableWindow returns nonzero when the window was disabled before, so this gives
    // the previous disabled state.
    return ::EnableWindow(m_hWnd, enable) ? 1 : 0;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd != nullptr && ::IsWindowEnabled(m_hWnd) ? 1 : 0;
}

void CWnd::SetWindowText(const char* text) {
    if (m_hWnd != nullptr) {
        SetWindowTextA(m_hWnd, text != nullptr ? text : "");
    }
}

std::string CWnd::GetWindowText() const {
    if (m_hWnd == nullptr) {
        return {};
    }
    // The buffer holds the reported length plus the terminator; the string then takes the count
    // actually copied, not the reported length.
    std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(m_hWnd)) + 1);
    const int length = GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

void CWnd::SetIcon(HICON icon, BOOL big) {
    if (m_hWnd != nullptr && icon != nullptr) {
        SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                     reinterpret_cast<LPARAM>(icon));
    }
}

void CComboBox::ResetContent() {
    if (m_hWnd != nullptr) {
        SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0);
    }
}

int CComboBox::AddString(const char* text) {
    if (m_hWnd == nullptr) {
        return CB_ERR;
    }
    const LRESULT index = SendMessageA(m_hWnd, CB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
    // Both negative failures, CB_ERR and CB_ERRSPACE, come back as CB_ERR.
    return index >= 0 ? static_cast<int>(index) : CB_ERR;
}

int CComboBox::GetCount() const {
    if (m_hWnd == nullptr) {
        return 0;
    }
    // A CB_ERR answer counts as zero items, so the range checks in GetLBText and SetCurSel reject
    // every index but -1.
    return std::max(0, static_cast<int>(SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)));
}

std::string CComboBox::GetLBText(int index) const {
    if (m_hWnd == nullptr || index < 0 || index >= GetCount()) {
        return {};
    }
    const LRESULT length = SendMessageA(m_hWnd, CB_GETLBTEXTLEN, index, 0);
    if (length < 0) {
        return {};
    }
    // One more byte than the length, for the terminator that CB_GETLBTEXT writes.
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    const LRESULT copied =
        SendMessageA(m_hWnd, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return copied >= 0 ? std::string(text.data(), static_cast<std::size_t>(copied)) : std::string();
}

// The system answers CB_ERR for -1 too, which clears the selection all the same.
int CComboBox::SetCurSel(int index) {
    if (m_hWnd == nullptr || index < -1 || index >= GetCount()) {
        return CB_ERR;
    }
    SendMessageA(m_hWnd, CB_SETCURSEL, index, 0);
    return index;
}

int CComboBox::GetCurSel() const {
    if (m_hWnd == nullptr) {
        return CB_ERR;
    }
    return static_cast<int>(SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    if (m_hWnd == nullptr) {
        return;
    }
    // Position 80 under a new range 0 to 50 is set again as 50 by SetPos.
    const int position = GetPos();
    SendMessageA(m_hWnd, PBM_SETRANGE32, lower, upper);
    SetPos(position);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    // With no window, both bounds read as 0.
    PBRANGE range{0, 0};
    if (m_hWnd != nullptr) {
        SendMessageA(m_hWnd, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    }
    lower = range.iLow;
    upper = range.iHigh;
}

int CProgressCtrl::SetPos(int position) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    int lower = 0;
    int upper = 0;
    GetRange(lower, upper);
    // Read before the change, so the caller gets the position shown until now.
    const int previous = GetPos();
    // The upper bound is never below the lower one, since std::clamp needs that order; with lower
    // 10 and upper 5, every position becomes 10.
    SendMessageA(m_hWnd, PBM_SETPOS, std::clamp(position, lower, std::max(lower, upper)), 0);
    return previous;
}

int CProgressCtrl::GetPos() const {
    return m_hWnd != nullptr ? static_cast<int>(SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)) : 0;
}
