// Modal dialogs from a DialogTemplate: Qt builds the window from the template itself, Win32
// from the DIALOG resource of the program's module whose id is the template's, which describes
// the same window. DoModal creates the window and its controls, calls OnInitDialog, runs the
// dialog until EndDialog, calls OnDestroy and destroys the window; the CDialog object itself
// lives on.
//
// Commands: a push button's click, and the Enter key for the template's default button, call
// OnCommand with the button's id. Enter never presses another button, not even the focused
// one, and does nothing while the default button is disabled. IDOK and IDCANCEL end the dialog
// unless OnCommand is overridden for them; the Escape key and the window's close box are
// IDCANCEL. The window menu is the system menu on Win32 and the dialog's context menu on Qt,
// where the window manager owns the title bar. It starts with Close; its commands call
// OnSysCommand, whose default closes the window for SC_CLOSE (on Win32 it hands every command
// to the system: SC_MOVE...), and an item that the program added with a mnemonic ("&A") also
// answers to Alt and that key. On Win32 a minimised window shows its icon.
#pragma once

#include <vector>

#include "platform/window/dialog_template.h"
#include "platform/window/wnd.h"

class CDialog;

// Binds dialog controls to CWnd members, in the order of the DDX_Control calls.
class CDataExchange {
  public:
    explicit CDataExchange(CDialog& dialog) : m_dialog(dialog) {}
    CDialog& Dialog() const { return m_dialog; }

  private:
    CDialog& m_dialog;
};

void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    CDialog(const DialogTemplate& dialogTemplate, CWnd* parent);
    ~CDialog() override = default;

    // The dialog's result: the value given to EndDialog, or -1 when the window failed to come up.
    INT_PTR DoModal();
    void EndDialog(int result);

    // A command or window-menu command as if it came from a control or the menu, whatever
    // state the control is in.
    void SendCommand(UINT id) { OnCommand(id); }
    void SendSysCommand(UINT id) { OnSysCommand(id); }

    HWND GetDlgItem(int id) const;
    // The window menu; null while the window is not up. `revert` is the system's (Win32).
    CMenu* GetSystemMenu(BOOL revert);
    CWnd* GetParent() const { return m_parent; }

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* exchange);
    virtual void OnCommand(UINT id);
    virtual void OnSysCommand(UINT id);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnDestroy() {}

    // True from DoModal's start until the window has been destroyed.
    bool IsRunning() const { return m_window != nullptr; }

  private:
    // The toolkit's side of the running dialog, in the backend's dialog.cpp.
    class Window;
    friend void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

    // The toolkit's part of EndDialog, once the window's message boxes are gone.
    void EndWindow(int result);
    // Lets go of the bound controls and the menu of a window that is going.
    void Unbind();

    const DialogTemplate& m_template;
    CWnd* m_parent;
    Window* m_window = nullptr;
    CMenu m_systemMenu;
    std::vector<CWnd*> m_bound;
};
