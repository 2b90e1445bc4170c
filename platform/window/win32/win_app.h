// The application object: one static CWinApp-derived object per program, whose InitInstance
// AfxWinMain calls. Returning false from it ends the program.
#pragma once

#include <string>

#include "platform/window/win32/wnd.h"

class CWinApp {
  public:
    // No name: the title is the executable's file name without its extension.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return 1; }

    HICON LoadIcon(UINT id) const;
    const char* AppTitle() const;

    CWnd* m_pMainWnd = nullptr;

  private:
    mutable std::string m_appName;  // filled in on first use when no name was given
};

// The application object constructed last, null when there is none.
CWinApp* AfxGetApp();

// ICON resource `id` of the program's module at the system's icon size; null when there is no
// such resource. Shared: it lives as long as the program.
HICON AfxLoadIcon(UINT id);

// Runs the application object's InitInstance; when that returns true, runs the program's
// message loop while its main window (m_pMainWnd) is up. Returns the exit status.
int AfxWinMain(int argc, char** argv);
