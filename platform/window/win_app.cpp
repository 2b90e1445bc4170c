/*
 * Tracks the most recently constructed application object for AfxGetApp and supplies its title,
 * falling back to the program's file name.
 */
#include "platform/window/win_app.h"

#include "platform/window/backend.h"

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
        std::string name = window_backend::ProgramFileName();
        // Only the last extension goes: "updater.exe" becomes "updater", while ".hidden" stays
        // whole because its dot is at 0.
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
