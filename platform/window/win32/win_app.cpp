/*
 * Starts the program from its application object; on Windows it then pumps messages while the main
 * window exists.
 */
#include "platform/window/win_app.h"

#include "platform/window/backend.h"

// After the project's headers, which declare names that <windows.h> defines as macros: those
// declarations are parsed before the macros exist.
#include <windows.h>

std::string window_backend::ProgramFileName() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that filled the whole buffer may be cut short, so it gives an empty name.
    std::string name(path, length < sizeof path ? length : 0);
    // Without a separator, find_last_of gives npos, and npos + 1 wraps to 0, so nothing is erased.
    name.erase(0, name.find_last_of("\\/") + 1);
    return name;
}

HICON AfxLoadIcon(UINT id) {
    return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
}

int AfxWinMain(int, char**) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr || !app->InitInstance()) {
        return 0;
    }
    MSG message;
    // The loop ends with 0 once the main window is gone, with WM_QUIT's wParam when GetMessage
    // returns 0, and with 0 on its error value -1.
    while (app->m_pMainWnd != nullptr && IsWindow(app->m_pMainWnd->GetSafeHwnd())) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got < 0) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
