#include "platform/window/win32/win_app.h"

// After the project's headers, which declare names that <windows.h> defines as macros: those
// declarations are parsed before the macros exist.
#include <windows.h>

// Our member carries the system's plain name, which <windows.h> maps to its A and W functions.
#undef LoadIcon

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const char* appName) : m_appName(appName != nullptr ? appName : "") {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

const char* CWinApp::AppTitle() const {
    if (m_appName.empty()) {
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string name(path, length < sizeof path ? length : 0);
        name.erase(0, name.find_last_of("\\/") + 1);
        if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
            name.erase(dot);
        }
        m_appName = name;
    }
    return m_appName.c_str();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return AfxLoadIcon(id);
}

CWinApp* AfxGetApp() {
    return g_app;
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
