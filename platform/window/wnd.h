// Windows and controls as the dialogs use them: a CWnd is bound to a control that its dialog
// owns, and does nothing once the dialog has destroyed that control. UI thread only.
#pragma once

#include <cstdint>
#include <string>

// Windows' own handle and integer types, declared exactly as <windows.h> declares them (STRICT
// handles), so that the Win32 backend can include <windows.h> after this header while the rest
// of the program never sees it; the Qt backend's handles are its widgets, icons and menus
// (qt/handles.h). The integer types agree with platform/mmsystem.h's.
struct HWND__;
struct HICON__;
struct HMENU__;
using HWND = HWND__*;
// An icon that the program loaded; shared, it lives as long as the program.
using HICON = HICON__*;
using HMENU = HMENU__*;
using HANDLE = void*;
using UINT = unsigned int;
using BOOL = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A window's menu, as the window owns it: the CMenu only refers to it.
class CMenu {
  public:
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    void Attach(HMENU menu) { m_hMenu = menu; }

  private:
    HMENU m_hMenu = nullptr;
};

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT SC_CLOSE = 0xF060;

class CWnd {
  public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    void Attach(HWND window) { m_hWnd = window; }
    void Detach() { m_hWnd = nullptr; }

    BOOL EnableWindow(BOOL enable = 1);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    // A null icon leaves the window's icon as it is.
    void SetIcon(HICON icon, BOOL big);

  protected:
    HWND m_hWnd = nullptr;
};

class CButton : public CWnd {};
class CEdit : public CWnd {};
class CStatic : public CWnd {};

constexpr int CB_ERR = -1;

// A drop-down list. What GetLBText returns compares equal byte for byte to what AddString was
// given, the device names' UTF-8: Qt keeps the bytes, Win32 passes them through the process's
// code page, which the manifest makes UTF-8 (Windows 10 1903 on).
class CComboBox : public CWnd {
  public:
    void ResetContent();
    int AddString(const char* text);
    int GetCount() const;
    std::string GetLBText(int index) const;
    // -1 clears the selection; returns the index set, CB_ERR for one outside the list.
    int SetCurSel(int index);
    // The selected item's position, CB_ERR when none is selected.
    int GetCurSel() const;
};

class CProgressCtrl : public CWnd {
  public:
    // The position is kept inside the new range.
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const;
};
