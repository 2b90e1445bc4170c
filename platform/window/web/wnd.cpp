/*
 * Implements the window classes in a page by turning each call into page::Set, GetInt or GetText
 * on the handle's dialog and control; the page holds all state, so every getter asks it again.
 * Each method first checks for a null handle and then gives 0, CB_ERR or an empty string. Results
 * that these calls return are rebuilt from extra queries: EnableWindow reads the enabled state
 * before changing it, SetPos reads the old position, and AddString counts after adding.
 */
#include "platform/window/wnd.h"

#include <algorithm>

#include "platform/window/web/page_calls.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    if (m_hMenu == nullptr) {
        return 0;
    }
    const bool separator = (flags & MF_SEPARATOR) != 0;
    // Menu items go to the dialog's own window, control 0; a separator is an item with empty text
    // that still carries its id.
    page::Set(m_hMenu->dialog, 0, page::kMenuItem, static_cast<int>(id),
              separator || text == nullptr ? "" : text);
    return 1;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    // Returns 1 when the window was disabled before the call, read before the new state is set.
    const BOOL wasDisabled =
        page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kEnabled) != 0 ? 0 : 1;
    page::Set(m_hWnd->dialog, m_hWnd->control, page::kEnabled, enable != 0 ? 1 : 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd != nullptr && page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kEnabled) != 0
               ? 1
               : 0;
}

void CWnd::SetWindowText(const char* text) {
    if (m_hWnd != nullptr) {
        page::Set(m_hWnd->dialog, m_hWnd->control, page::kText, 0, text != nullptr ? text : "");
    }
}

std::string CWnd::GetWindowText() const {
    return m_hWnd != nullptr ? page::GetText(m_hWnd->dialog, m_hWnd->control, page::kText)
                             : std::string();
}

// The page shows the program's icon itself.
void CWnd::SetIcon(HICON, BOOL) {}

void CComboBox::ResetContent() {
    if (m_hWnd != nullptr) {
        page::Set(m_hWnd->dialog, m_hWnd->control, page::kComboReset);
    }
}

// A list starts without a selection, and adding an item keeps it as it is.
int CComboBox::AddString(const char* text) {
    if (m_hWnd == nullptr) {
        return CB_ERR;
    }
    page::Set(m_hWnd->dialog, m_hWnd->control, page::kComboAdd, 0, text != nullptr ? text : "");
    // The new item is taken to be the last: with 3 items, adding one gives a count of 4 and the
    // index 3.
    return GetCount() - 1;
}

int CComboBox::GetCount() const {
    return m_hWnd != nullptr ? page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kCount) : 0;
}

// The page keeps each item's bytes as it was given them.
std::string CComboBox::GetLBText(int index) const {
    // Asking the page for the count first keeps an index out of range from reaching it; such an
    // index gives an empty string.
    if (m_hWnd == nullptr || index < 0 || index >= GetCount()) {
        return {};
    }
    return page::GetText(m_hWnd->dialog, m_hWnd->control, page::kItemText, index);
}

int CComboBox::SetCurSel(int index) {
    // -1 passes the check and clears the selection, as the page reads -1 as none.
    if (m_hWnd == nullptr || index < -1 || index >= GetCount()) {
        return CB_ERR;
    }
    page::Set(m_hWnd->dialog, m_hWnd->control, page::kSelection, index);
    return index;
}

int CComboBox::GetCurSel() const {
    if (m_hWnd == nullptr) {
        return CB_ERR;
    }
    const int selected = page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kSelection);
    // The page's -1 for no selection becomes CB_ERR.
    return selected >= 0 ? selected : CB_ERR;
}

// The page keeps the position inside the range, as the position it shows.
void CProgressCtrl::SetRange32(int lower, int upper) {
    if (m_hWnd != nullptr) {
        page::Set(m_hWnd->dialog, m_hWnd->control, page::kRange, lower, nullptr, upper);
    }
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    // The bounds come from two separate queries: kRange gives the lower and kUpper the upper.
    lower = m_hWnd != nullptr ? page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kRange) : 0;
    upper = m_hWnd != nullptr ? page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kUpper) : 0;
}

int CProgressCtrl::SetPos(int position) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    // Read before the new position is set, so this is the one shown until now.
    const int previous = GetPos();
    page::Set(m_hWnd->dialog, m_hWnd->control, page::kPosition, position);
    return previous;
}

int CProgressCtrl::GetPos() const {
    return m_hWnd != nullptr ? page::GetInt(m_hWnd->dialog, m_hWnd->control, page::kPosition) : 0;
}
