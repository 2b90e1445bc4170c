#include "platform/window/win_app.h"

#include <map>
#include <memory>

#include "platform/resource.h"
#include "platform/window/backend.h"
#include "platform/window/web/page_calls.h"
#include "platform/window/web/ui_loop.h"

// A page has no executable; its program is the updater.
std::string window_backend::ProgramFileName() {
    return "rx300-updater";
}

// The page draws the icon from its own image file; the handle only says which icon.
HICON AfxLoadIcon(UINT id) {
    static auto* icons = new std::map<UINT, std::unique_ptr<HICON__>>;
    auto& icon = (*icons)[id];
    if (!icon) {
        icon = std::make_unique<HICON__>(HICON__{id});
    }
    return icon.get();
}

int AfxWinMain(int, char**) {
    web_ui::BecomeUiThread();
    CWinApp* app = AfxGetApp();
    if (app == nullptr || !app->InitInstance()) {
        return 0;
    }
    // The dialogs are modal and have all ended when InitInstance returns.
    return 0;
}
